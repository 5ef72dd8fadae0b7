// The audio device's fill callback: one sample from each enabled chip per output frame, summed,
// scaled by the integer gain and handed to the device at the final volume.
#include "machine/settings.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"

#include <algorithm>
#include <cstring>

namespace {

// One device buffer of interleaved stereo frames, written only here. Longer requests are served
// slice by slice so a device that grants more than it was asked for never overruns it.
int16_t mix_buffer[SND_BUFFER_FRAMES * 2];

// `n` frames of the chips into mix_buffer. Instantiated per set of rendered chips, so the loop
// asks nothing per frame that cannot change within the callback.
template <bool WithPsg, bool WithScc, bool WithOpll, bool WithAudio>
void fill_frames(int n, int32_t gain, PsgChip* psg, SccChip* scc, OpllChip* opll, MsxAudioChip* msxaudio) {
    int16_t* out = mix_buffer;
    for (int i = 0; i < n; ++i) {
        // Always in the order PSG, SCC, OPLL, MSX-AUDIO.
        const int32_t p = WithPsg ? psg_render_sample(psg) : 0;
        const int32_t s = WithScc ? scc_render_sample(scc) : 0;
        const int32_t o = WithOpll ? opll_render_sample(opll) : 0;
        const int32_t a = WithAudio ? msxaudio_render_sample(msxaudio) : 0;
        // No saturation here: large gains wrap around, as the handheld's mix does.
        const auto m = static_cast<int16_t>(static_cast<uint32_t>((s + p + o + a) * gain));
        out[0] = m;
        out[1] = m;
        out += 2;
    }
}

using FillFrames = void (*)(int, int32_t, PsgChip*, SccChip*, OpllChip*, MsxAudioChip*);

template <int Chips>
constexpr FillFrames fill_for = fill_frames<(Chips & 1) != 0, (Chips & 2) != 0, (Chips & 4) != 0, (Chips & 8) != 0>;

// Indexed by the rendered chips: bit 0 PSG, bit 1 SCC, bit 2 OPLL, bit 3 MSX-AUDIO.
constexpr FillFrames FILL[16] = {
    fill_for<0>, fill_for<1>, fill_for<2>,  fill_for<3>,  fill_for<4>,  fill_for<5>,  fill_for<6>,  fill_for<7>,
    fill_for<8>, fill_for<9>, fill_for<10>, fill_for<11>, fill_for<12>, fill_for<13>, fill_for<14>, fill_for<15>,
};

} // namespace

void snd_audio_callback(void*, int16_t* stream, int frames) {
    if (!stream || frames <= 0) return;
    if (!settings.msx_snd_enable) {
        // No chip is rendered: their time stands still while sound is off.
        std::memset(stream, 0, size_t(frames) * 2 * sizeof(int16_t));
        return;
    }
    // Settings files are not range-checked; the menu offers 1..10.
    const int32_t gain = std::clamp<int32_t>(settings.kiv_sound_volume, 1, 10);
    PsgChip* const psg = snd_chips.psg;
    SccChip* const scc = snd_chips.scc;
    OpllChip* const opll = settings.msx_use_2413 ? snd_chips.opll : nullptr;
    MsxAudioChip* const msxaudio = settings.msx_use_8950 ? snd_chips.msxaudio : nullptr;

    const FillFrames fill = FILL[(psg ? 1 : 0) | (scc ? 2 : 0) | (opll ? 4 : 0) | (msxaudio ? 8 : 0)];

    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, SND_BUFFER_FRAMES);
        fill(n, gain, psg, scc, opll, msxaudio);
        // 70 gives 89, 100 gives 128.
        const int volume = std::clamp(snd_mixer_level, 0, 100) * 128 / 100;
        plat_mix_audio(stream + size_t(done) * 2, mix_buffer, n * 2, volume);
        done += n;
    }
}
