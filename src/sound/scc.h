// The SCC (Konami wave-table chip): five channels, each a 32-sample signed waveform at a 12-bit
// period with a 4-bit volume. Memory-mapped at 0x9800 (SCC layout) and 0xB800 (SCC+ layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int SCC_CHANNELS = 5;

struct SccChip {
    int8_t samples[SCC_CHANNELS][32]; // waveform per channel
    uint32_t pos_acc[SCC_CHANNELS];   // bits 22..26 sample position, bits 0..21 fraction
    uint32_t pos_step[SCC_CHANNELS];  // phase increment per output sample
    uint16_t period[SCC_CHANNELS];    // raw 12-bit frequency register
    uint8_t level[SCC_CHANNELS];      // 0..15
    uint8_t spin_offset[SCC_CHANNELS]; // 0..31, waveform start while rotating
    uint8_t spin_mask[SCC_CHANNELS];  // 0 or 0x1F
    uint8_t enable;                   // bit c enables channel c
    uint8_t freq_hi_only;             // deformation bit 0
    uint8_t freq_lo_only;             // deformation bit 1
    uint8_t reset_phase_on_freq;      // deformation bit 5
    // Kept up to date by every entry below: a channel whose step is 0 plays one position for as
    // long as nothing is written, so only the others are looked at per sample.
    uint8_t moving;                   // bit c: channel c is enabled and has a step
    int32_t fixed_sum;                // what the enabled channels without a step add
};

// Shared by every chip: the input clock and the output rate. Ignored when rate is 0.
void scc_set_clock_rate(uint32_t clock, uint32_t rate);

// A zeroed chip, or null when memory is exhausted.
SccChip* scc_create();
void scc_destroy(SccChip* chip);     // accepts null
void scc_reset_state(SccChip* chip); // accepts null; keeps the channel steps

// A CPU write at a cartridge address with high byte 0x98 or 0xB8; other addresses are ignored.
void scc_poke(SccChip* chip, uint16_t address, uint8_t value);

// What a CPU read at 0x9800 + offset gives while the cartridge shows the SCC window (the block
// repeats every 256 bytes up to 0x9FFF): 0x00-0x7F the waveforms of channels 0-3 as stored (a
// rotating channel's bytes do not turn), 0xA0-0xBF and 0xC0-0xDF both channel 4's waveform;
// the frequency, level and enable registers (0x80-0x9F) and 0xE0-0xFF read 0xFF. Has no side
// effect: the cartridge keeps a copy of these bytes and the CPU reads that copy.
uint8_t scc_read(const SccChip* chip, uint8_t offset);

// One output sample, -600 * 16 .. 595 * 16.
int16_t scc_render_sample(SccChip* chip);

// The chip's state for a snapshot, appended to `out`.
void scc_save_state(const SccChip* chip, std::vector<uint8_t>& out);
// Restores a record of scc_save_state; false, with the chip unchanged, when the record is short,
// long or holds a value the chip cannot have.
bool scc_load_state(SccChip* chip, const uint8_t* data, size_t size);
