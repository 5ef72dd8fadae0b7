// The chip set: creation with the audio device, reset, and one entry per chip port. A write takes
// effect in the model at once; the models advance only when the audio callback renders them.
#include "sound/snd_hub.h"

#include "machine/settings.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"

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

// Each chip update is one whole step as seen by the audio thread.
struct AudioLock {
    AudioLock() { plat_audio_lock(); }
    ~AudioLock() { plat_audio_unlock(); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;
};

} // namespace

int snd_open(int sample_rate, int log_level) {
    snd_log_level = log_level;
    if (hub_open) snd_close(); // a second open starts afresh instead of leaking the first set
    if (sample_rate <= 0) return 0;
    hub_open = true;
    const uint32_t rate = uint32_t(sample_rate < 8192 ? SND_DEFAULT_RATE : sample_rate);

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
    AudioLock lock;
    if (snd_chips.psg) psg_reset_state(snd_chips.psg);
    else std::memset(psg_fallback_regs, 0, sizeof psg_fallback_regs);
    if (snd_chips.scc) scc_reset_state(snd_chips.scc);
    if (snd_chips.opll) opll_reset_state(snd_chips.opll);
    if (snd_chips.msxaudio) msxaudio_reset_state(snd_chips.msxaudio);
}

void snd_pause() { plat_audio_pause(true); }

void snd_resume() {
    if (settings.msx_snd_enable) plat_audio_pause(false);
}

void snd_psg_write(uint8_t reg, uint8_t value) {
    if (!snd_chips.psg) {
        if (reg < 16) psg_fallback_regs[reg] = value;
        return;
    }
    AudioLock lock;
    psg_store_reg(snd_chips.psg, reg, value);
}

uint8_t snd_psg_read(uint8_t reg) {
    if (!snd_chips.psg) return (reg & 0x1F) < 16 ? psg_fallback_regs[reg & 0x1F] : 0;
    return psg_fetch_reg(snd_chips.psg, reg);
}

void snd_scc_write(uint16_t address, uint8_t value) {
    if (!snd_chips.scc) return;
    AudioLock lock;
    scc_poke(snd_chips.scc, address, value);
}

// OPLL and MSX-AUDIO writes reach their models whatever msx_use_2413 / msx_use_8950 say; the
// settings only decide whether the callback renders them.
void snd_opll_write(uint8_t reg, uint8_t value) {
    if (!snd_chips.opll) return;
    AudioLock lock;
    opll_store_reg(snd_chips.opll, reg, value);
}

void snd_msxaudio_write(int port, uint8_t value) {
    if (!snd_chips.msxaudio) return;
    AudioLock lock;
    msxaudio_port_write(snd_chips.msxaudio, port, value);
}

uint8_t snd_msxaudio_read(int port) {
    if (!snd_chips.msxaudio) return 0xFF; // nothing answers on the bus
    AudioLock lock;                       // data reads move the chip's read pointer
    return msxaudio_port_read(snd_chips.msxaudio, port);
}
