// The mix of the chips (rendered on the emulation thread, see snd_hub.cpp) and the audio
// device's fill callback, which plays the ring of mixed samples at the final volume.
#include "machine/settings.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"

#include <algorithm>
#include <atomic>
#include <cstring>

uint64_t snd_ring_dropped = 0;

namespace {

// ---- the mix -------------------------------------------------------------------------------------

// `n` samples of the chips. Instantiated per set of rendered chips, so the loop asks nothing per
// sample that cannot change within a call.
template <bool WithPsg, bool WithScc, bool WithOpll, bool WithAudio>
void fill_frames(int16_t* out, int n, int32_t gain, PsgChip* psg, SccChip* scc, OpllChip* opll,
                 MsxAudioChip* msxaudio) {
    for (int i = 0; i < n; ++i) {
        // Always in the order PSG, SCC, OPLL, MSX-AUDIO.
        const int32_t p = WithPsg ? psg_render_sample(psg) : 0;
        const int32_t s = WithScc ? scc_render_sample(scc) : 0;
        const int32_t o = WithOpll ? opll_render_sample(opll) : 0;
        const int32_t a = WithAudio ? msxaudio_render_sample(msxaudio) : 0;
        // Loud sums clip at the 16-bit limits; they never wrap to the other sign.
        out[i] = int16_t(std::clamp<int32_t>((s + p + o + a) * gain, -32768, 32767));
    }
}

using FillFrames = void (*)(int16_t*, int, int32_t, PsgChip*, SccChip*, OpllChip*, MsxAudioChip*);

template <int Chips>
constexpr FillFrames fill_for = fill_frames<(Chips & 1) != 0, (Chips & 2) != 0, (Chips & 4) != 0, (Chips & 8) != 0>;

// Indexed by the rendered chips: bit 0 PSG, bit 1 SCC, bit 2 OPLL, bit 3 MSX-AUDIO.
constexpr FillFrames FILL[16] = {
    fill_for<0>, fill_for<1>, fill_for<2>,  fill_for<3>,  fill_for<4>,  fill_for<5>,  fill_for<6>,  fill_for<7>,
    fill_for<8>, fill_for<9>, fill_for<10>, fill_for<11>, fill_for<12>, fill_for<13>, fill_for<14>, fill_for<15>,
};

// ---- the ring ------------------------------------------------------------------------------------

// One producer (the emulation thread moves head), one consumer (the callback moves tail).
constexpr uint32_t RING_MASK = SND_RING_FRAMES - 1;
static_assert((SND_RING_FRAMES & RING_MASK) == 0);
int16_t ring[SND_RING_FRAMES];
std::atomic<uint32_t> ring_head{0};
std::atomic<uint32_t> ring_tail{0};

// The callback's own state: whether it is playing, its read position between two samples (16-bit
// fraction) and the last sample given out.
struct Reader {
    bool primed = false;
    uint32_t frac = 0;
    int16_t last = 0;
};
Reader reader;

// Set while a pause waits for the fade to play out: the output then plays whatever is left.
std::atomic<bool> draining{false};

// The reading step (16.16) for a fill: exactly one sample per frame inside [LOW, HIGH], so a
// stream produced in time is played sample for sample; outside, up to 1/8 slower or faster in
// proportion to the distance, a resampling that follows an emulation running slow or fast
// without gaps (its pitch follows, as the emulation's speed does).
uint32_t read_step(uint32_t fill) {
    constexpr uint32_t ONE = 65536, MOST = ONE / 8;
    if (fill < uint32_t(SND_RING_LOW)) return ONE - (uint32_t(SND_RING_LOW) - fill) * MOST / uint32_t(SND_RING_LOW);
    if (fill > uint32_t(SND_RING_HIGH))
        return ONE + std::min(fill - uint32_t(SND_RING_HIGH), uint32_t(SND_RING_HIGH)) * MOST / uint32_t(SND_RING_HIGH);
    return ONE;
}

// One device buffer of interleaved stereo frames, written only by the callback.
int16_t mix_buffer[SND_BUFFER_FRAMES * 2];

// `n` frames from the ring into mix_buffer.
void take(int n) {
    int16_t* out = mix_buffer;
    const uint32_t head = ring_head.load(std::memory_order_acquire);
    uint32_t tail = ring_tail.load(std::memory_order_relaxed);
    const uint32_t fill = head - tail;
    Reader& r = reader;
    int i = 0;
    if (!r.primed && (fill >= uint32_t(SND_PRIME_FRAMES + n) || (fill && draining.load(std::memory_order_acquire))))
        r.primed = true;
    if (r.primed) {
        const uint32_t step = read_step(fill);
        if (step == 65536 && r.frac == 0 && fill >= uint32_t(n)) {
            // In time: sample for sample, in at most two runs of the ring.
            while (i < n) {
                const int16_t* src = ring + (tail & RING_MASK);
                const int k = std::min(n - i, int(SND_RING_FRAMES - (tail & RING_MASK)));
                for (int j = 0; j < k; ++j) out[2 * j] = out[2 * j + 1] = src[j];
                out += 2 * k;
                tail += uint32_t(k);
                i += k;
            }
            r.last = out[-1];
        }
        for (; i < n; ++i) {
            const uint32_t avail = head - tail;
            if (avail == 0 || (r.frac && avail < 2)) {
                r.primed = false; // dry: hold until a new lead is rendered
                break;
            }
            int32_t s = ring[tail & RING_MASK];
            if (r.frac) s += int32_t((int64_t(ring[(tail + 1) & RING_MASK] - s) * r.frac) >> 16);
            r.last = int16_t(s);
            out[0] = out[1] = r.last;
            out += 2;
            r.frac += step;
            tail += r.frac >> 16;
            r.frac &= 0xFFFF;
        }
        ring_tail.store(tail, std::memory_order_release);
    }
    for (; i < n; ++i) {
        out[0] = out[1] = reader.last;
        out += 2;
    }
}

} // namespace

void snd_mix_samples(int16_t* out, int n) {
    // Settings files are not range-checked; the menu offers 1..10.
    const int32_t gain = std::clamp<int32_t>(settings.kiv_sound_volume, 1, 10);
    PsgChip* const psg = snd_chips.psg;
    SccChip* const scc = snd_chips.scc;
    OpllChip* const opll = settings.msx_use_2413 ? snd_chips.opll : nullptr;
    MsxAudioChip* const msxaudio = settings.msx_use_8950 ? snd_chips.msxaudio : nullptr;
    FILL[(psg ? 1 : 0) | (scc ? 2 : 0) | (opll ? 4 : 0) | (msxaudio ? 8 : 0)](out, n, gain, psg, scc, opll, msxaudio);
}

void snd_ring_push(const int16_t* samples, int n) {
    const uint32_t head = ring_head.load(std::memory_order_relaxed);
    const uint32_t room = SND_RING_FRAMES - (head - ring_tail.load(std::memory_order_acquire));
    const uint32_t k = std::min<uint32_t>(uint32_t(n), room);
    const uint32_t at = head & RING_MASK;
    const uint32_t first = std::min<uint32_t>(k, SND_RING_FRAMES - at);
    std::memcpy(ring + at, samples, first * sizeof(int16_t));
    std::memcpy(ring, samples + first, (k - first) * sizeof(int16_t));
    ring_head.store(head + k, std::memory_order_release);
    snd_ring_dropped += uint32_t(n) - k;
}

void snd_ring_drain(bool on) { draining.store(on, std::memory_order_release); }

void snd_ring_clear() {
    ring_tail.store(ring_head.load(std::memory_order_relaxed), std::memory_order_relaxed);
    reader = Reader{};
}

int snd_ring_fill() {
    return int(ring_head.load(std::memory_order_acquire) - ring_tail.load(std::memory_order_acquire));
}

void snd_audio_callback(void*, int16_t* stream, int frames) {
    if (!stream || frames <= 0) return;
    if (!settings.msx_snd_enable) {
        // Nothing is rendered while sound is off; whatever was left is dropped.
        std::memset(stream, 0, size_t(frames) * 2 * sizeof(int16_t));
        ring_tail.store(ring_head.load(std::memory_order_acquire), std::memory_order_release);
        reader = Reader{};
        return;
    }
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, SND_BUFFER_FRAMES);
        take(n);
        // 70 gives 89, 100 gives 128.
        const int volume = std::clamp(snd_mixer_level, 0, 100) * 128 / 100;
        plat_mix_audio(stream + size_t(done) * 2, mix_buffer, n * 2, volume);
        done += n;
    }
}
