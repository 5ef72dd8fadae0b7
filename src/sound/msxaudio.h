// The MSX-AUDIO (Y8950): nine FM channels of two operators with a rhythm mode, and an ADPCM
// unit that records into and plays from its own sample memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Advances the running timers by `clocks` input clocks of emulated time (the Z80 clock, which
// the chip shares); an overflow sets the timer's flag unless masked. True when the interrupt
// bit rose.
bool msxaudio_run_timers(MsxAudioChip* chip, int32_t clocks);
// Clocks until the next overflow of a running timer; MSXAUDIO_NO_OVERFLOW when none runs.
inline constexpr int32_t MSXAUDIO_NO_OVERFLOW = 0x7FFFFFFF;
int32_t msxaudio_clocks_to_overflow(const MsxAudioChip* chip);
// Whether the chip holds its interrupt output low: a timer or end-of-sample flag set and not
// masked. Buffer ready does not drive it, as this model raises that flag on every status read.
bool msxaudio_irq_line(const MsxAudioChip* chip);

// One output sample at the chip's rate.
int16_t msxaudio_render_sample(MsxAudioChip* chip);

// The chip's state for a snapshot, appended to `out`: the FM and ADPCM units and the sample
// memory up to its last nonzero byte.
void msxaudio_save_state(const MsxAudioChip* chip, std::vector<uint8_t>& out);
// Restores a record of msxaudio_save_state; false, with the chip unchanged, when the record is
// short, long or holds a value the chip cannot have.
bool msxaudio_load_state(MsxAudioChip* chip, const uint8_t* data, size_t size);
