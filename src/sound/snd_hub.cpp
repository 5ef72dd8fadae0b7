#include "sound/snd_hub.h"

namespace {
uint8_t psg_regs[16];
} // namespace

bool snd_open(int, int) { return true; }
void snd_close() {}
void snd_reset_chips() {
    for (uint8_t& r : psg_regs) r = 0;
}

// Until the chip models exist the PSG keeps its registers so that programs read back what they
// wrote.
void snd_psg_write(uint8_t reg, uint8_t value) {
    if (reg < 16) psg_regs[reg] = value;
}
uint8_t snd_psg_read(uint8_t reg) { return reg < 16 ? psg_regs[reg] : 0xFF; }
void snd_scc_write(uint16_t, uint8_t) {}
void snd_opll_write(uint8_t, uint8_t) {}
void snd_msxaudio_write(int, uint8_t) {}
uint8_t snd_msxaudio_read(int) { return 0xFF; }
