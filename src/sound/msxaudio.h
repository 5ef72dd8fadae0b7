// The MSX-AUDIO (Y8950): nine FM channels of two operators with a rhythm mode, and an ADPCM
// unit that records into and plays from its own sample memory.
#pragma once

#include <cstdint>

struct MsxAudioChip;

// Builds the shared tables on first use and allocates `ram_kb` KB of sample memory when the
// type has an ADPCM unit; the chip comes reset. Null when memory is exhausted.
MsxAudioChip* msxaudio_create(int type, uint32_t clock, uint32_t rate, int ram_kb);
void msxaudio_reset_state(MsxAudioChip* chip);
void msxaudio_destroy(MsxAudioChip* chip);  // accepts null

// Even port: address latch; odd port: data. Returns the interrupt bit (status bit 7).
uint8_t msxaudio_port_write(MsxAudioChip* chip, int port, uint8_t value);
// Even port: status; odd port: data.
uint8_t msxaudio_port_read(MsxAudioChip* chip, int port);

// One output sample at the chip's rate.
int16_t msxaudio_render_sample(MsxAudioChip* chip);
