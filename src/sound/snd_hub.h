// The sound chips behind one hub, rendered by the audio device's callback. Register writes from
// the emulation thread reach the chip models here.
#pragma once

#include <cstdint>

// Creates the chip models and opens the audio device; false when the device cannot be had.
bool snd_open(int sample_rate, int log_level);
void snd_close();
void snd_reset_chips();

void snd_psg_write(uint8_t reg, uint8_t value);
uint8_t snd_psg_read(uint8_t reg);
void snd_scc_write(uint16_t address, uint8_t value);
void snd_opll_write(uint8_t reg, uint8_t value);
void snd_msxaudio_write(int port, uint8_t value);
uint8_t snd_msxaudio_read(int port);
