// The chip set: creation with the audio device, reset, and one entry per chip port. Each write
// first renders the chips up to its emulated time, then reaches the model: the output follows
// every write at its own sample. The fades of the menus are rendered here too.
#include "sound/snd_hub.h"

#include "machine/settings.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

SndChipSet snd_chips;

namespace {

// ---- hub state ------------------------------------------------------------------------------

int snd_log_level = 0;
bool hub_open = false;

// Register cells used only while no PSG model exists (before snd_open, or when its creation
// failed), so that programs still read back what they wrote.
uint8_t psg_fallback_regs[16];

void diag(const char* text) {
    if (snd_log_level) std::fputs(text, stdout);
}

// Emulated time against rendered samples. The sample of cycle c is c * rate / clock + offset;
// the offset takes up the samples rendered ahead of the clock (the menus' fades) and is set on
// the first sync, so the ring starts where the clock stands.
struct Timeline {
    SndClock clock = nullptr;
    uint32_t rate = SND_DEFAULT_RATE;
    bool aligned = false;
    uint64_t last_cycles = 0; // the clock never steps back for the renderer
    int64_t offset = 0;
    int64_t rendered = 0;     // samples pushed so far
};
Timeline tl;

// The gain ramp of the fades: level 0..SND_FADE_FRAMES, moving by `dir` each sample.
int fade_level = SND_FADE_FRAMES;
int fade_dir = 0;
bool muted = false;

constexpr int RENDER_BLOCK = 256;
int16_t render_block[RENDER_BLOCK];

void apply_fade(int16_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        s[i] = int16_t(int32_t(s[i]) * fade_level / SND_FADE_FRAMES);
        fade_level = std::clamp(fade_level + fade_dir, 0, SND_FADE_FRAMES);
    }
    if (fade_level == SND_FADE_FRAMES || fade_level == 0) fade_dir = 0;
}

// `n` more samples of the chips into the ring. With sound off nothing is rendered: the chips'
// time stands still, as the device's output does.
void render(int64_t n) {
    if (n <= 0) return;
    tl.rendered += n;
    if (!settings.msx_snd_enable || muted) return;
    // A span longer than the ring (a clock that jumped) keeps only its end.
    n = std::min<int64_t>(n, SND_RING_FRAMES);
    while (n > 0) {
        const int k = int(std::min<int64_t>(n, RENDER_BLOCK));
        snd_mix_samples(render_block, k);
        if (fade_dir != 0 || fade_level != SND_FADE_FRAMES) apply_fade(render_block, k);
        snd_ring_push(render_block, k);
        n -= k;
    }
}

int64_t clock_sample() {
    uint64_t c = tl.clock();
    if (c < tl.last_cycles) c = tl.last_cycles;
    tl.last_cycles = c;
    const int64_t at = int64_t(c / SND_CHIP_CLOCK * tl.rate + c % SND_CHIP_CLOCK * tl.rate / SND_CHIP_CLOCK);
    if (!tl.aligned) {
        tl.aligned = true;
        tl.offset = tl.rendered - at;
    }
    return at + tl.offset;
}

} // namespace

void snd_set_clock(SndClock clock) {
    tl.clock = clock;
    tl.aligned = false;
    tl.last_cycles = 0;
}

void snd_sync() {
    if (!hub_open || !tl.clock) return;
    render(clock_sample() - tl.rendered);
}

void snd_render_frames(int frames) {
    if (!hub_open || frames <= 0) return;
    snd_sync();
    render(frames);
    tl.offset += frames;
}

int snd_open(int sample_rate, int log_level) {
    snd_log_level = log_level;
    if (hub_open) snd_close(); // a second open starts afresh instead of leaking the first set
    if (sample_rate <= 0) return 0;
    hub_open = true;
    const uint32_t rate = uint32_t(sample_rate < 8192 ? SND_DEFAULT_RATE : sample_rate);
    tl.rate = rate;
    tl.aligned = false;
    tl.rendered = 0;
    fade_level = SND_FADE_FRAMES;
    fade_dir = 0;
    muted = false;
    snd_ring_clear();

    opll_build_tables(SND_CHIP_CLOCK, rate);
    snd_chips.opll = opll_create();
    if (snd_chips.opll) {
        opll_reset_state(snd_chips.opll);
        opll_load_tone_set(snd_chips.opll, 0);
    }

    // Type 14: ADPCM unit, keyboard port and I/O port present; 256 KB of sample memory.
    snd_chips.msxaudio = msxaudio_create(14, SND_CHIP_CLOCK, rate, 256);
    if (snd_chips.msxaudio) msxaudio_reset_state(snd_chips.msxaudio);

    psg_set_clock_rate(SND_CHIP_CLOCK, rate);
    snd_chips.psg = psg_create();
    if (snd_chips.psg) {
        psg_reset_state(snd_chips.psg);
        psg_select_volume_table(snd_chips.psg, 2); // the 16-step table
    }

    scc_set_clock_rate(SND_CHIP_CLOCK, rate);
    snd_chips.scc = scc_create();
    if (snd_chips.scc) scc_reset_state(snd_chips.scc);

    diag("OK\n  Opening sound device...");
    int granted = 0;
    if (!plat_audio_open(snd_audio_callback, nullptr, &granted)) return 0;
    if (snd_log_level) std::printf("OK\n  Obtained buffer of %d bytes...", granted * 4);

    snd_mixer_apply();
    // Started whatever msx_snd_enable says: with sound off the callback gives silence.
    plat_delay_ms(1000);
    plat_audio_pause(false);
    diag("OK\n");
    return PLAT_AUDIO_RATE;
}

void snd_close() {
    plat_audio_close();
    opll_destroy(snd_chips.opll);
    msxaudio_destroy(snd_chips.msxaudio);
    psg_destroy(snd_chips.psg);
    scc_destroy(snd_chips.scc);
    snd_chips = SndChipSet{};
    hub_open = false;
}

void snd_reset_chips() {
    snd_sync();
    if (snd_chips.psg) psg_reset_state(snd_chips.psg);
    else std::memset(psg_fallback_regs, 0, sizeof psg_fallback_regs);
    if (snd_chips.scc) scc_reset_state(snd_chips.scc);
    if (snd_chips.opll) opll_reset_state(snd_chips.opll);
    if (snd_chips.msxaudio) msxaudio_reset_state(snd_chips.msxaudio);
}

void snd_pause() {
    if (hub_open && settings.msx_snd_enable && fade_level > 0) {
        fade_dir = -1;
        snd_render_frames(fade_level);
        // A device with its own thread plays on: stop it once the fade is out, or the last
        // level would be cut. Elsewhere the fade plays when the device runs again.
        if (plat_audio_threaded()) {
            snd_ring_drain(true);
            for (int waited = 0; waited < 300 && snd_ring_fill() > 1; waited += 2) plat_delay_ms(2);
            snd_ring_drain(false);
        }
    }
    plat_audio_pause(true);
}

void snd_resume() {
    if (hub_open) {
        snd_sync();
        fade_dir = 1;
    }
    if (settings.msx_snd_enable) plat_audio_pause(false);
}

void snd_set_muted(bool on) {
    if (on == muted) return;
    if (on) {
        if (hub_open && fade_level > 0) {
            fade_dir = -1;
            snd_render_frames(fade_level);
        }
        muted = true;
    } else {
        muted = false;
        if (hub_open) {
            snd_sync();  // the muted span, counted but not rendered
            fade_dir = 1;
        }
    }
}

void snd_psg_write(uint8_t reg, uint8_t value) {
    if (!snd_chips.psg) {
        if (reg < 16) psg_fallback_regs[reg] = value;
        return;
    }
    snd_sync();
    psg_store_reg(snd_chips.psg, reg, value);
}

uint8_t snd_psg_read(uint8_t reg) {
    if (!snd_chips.psg) return (reg & 0x1F) < 16 ? psg_fallback_regs[reg & 0x1F] : 0;
    return psg_fetch_reg(snd_chips.psg, reg);
}

void snd_scc_write(uint16_t address, uint8_t value) {
    if (!snd_chips.scc) return;
    snd_sync();
    scc_poke(snd_chips.scc, address, value);
}

// OPLL and MSX-AUDIO writes reach their models whatever msx_use_2413 / msx_use_8950 say; the
// settings only decide whether the callback renders them.
void snd_opll_write(uint8_t reg, uint8_t value) {
    if (!snd_chips.opll) return;
    snd_sync();
    opll_store_reg(snd_chips.opll, reg, value);
}

void snd_msxaudio_write(int port, uint8_t value) {
    if (!snd_chips.msxaudio) return;
    snd_sync();
    msxaudio_port_write(snd_chips.msxaudio, port, value);
}

uint8_t snd_msxaudio_read(int port) {
    if (!snd_chips.msxaudio) return 0xFF; // nothing answers on the bus
    snd_sync();                           // the chip's status as of now
    return msxaudio_port_read(snd_chips.msxaudio, port);
}
