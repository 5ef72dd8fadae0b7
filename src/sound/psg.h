// The PSG (AY-3-8910): three square-wave tone channels, one noise generator and one envelope
// generator, rendered one output sample at a time in whole ticks of clock / 16. Each sample is
// the chip's output after its ticks, however many times a counter acts within them. Writing
// register 13 starts the envelope; volume writes never do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PsgChip {
    const uint8_t* level_table; // PSG_LEVELS_32 or PSG_LEVELS_16
    uint8_t regs[32];           // cells 0..15: last value written to registers 0..15
    int32_t tone_timer[3];      // tick counter per channel (less `pending`); bit 12 is the toggle threshold
    uint32_t vol_code[3];       // register 8..10 value * 2: bit 5 envelope, bits 0..4 level index
    uint32_t tone_period[3];    // 12-bit period from registers 0..5
    uint8_t tone_level[3];      // current square-wave level
    uint8_t tone_off[3];        // register 7 bits 0..2 (1 = tone disabled)
    uint8_t noise_off[3];       // register 7 bits 3..5 (1 = noise disabled)
    uint32_t tick_frac;         // fraction of a tick, low 24 bits
    uint32_t env_step;          // 0..31 within the current envelope cycle
    uint8_t env_active;         // the envelope advances only while set
    uint8_t env_down;           // 1: level index = 31 - env_step
    uint8_t env_rerun;          // what env_active becomes at the end of a cycle
    uint8_t env_flip;           // XORed into env_down at the end of a cycle
    uint32_t env_period;        // (register 12 << 8) + register 11
    uint32_t env_timer;         // tick counter (less `pending` while active); bit 16 is the step threshold
    uint32_t noise_lfsr;        // 17-bit shift register; bit 0 is the noise output
    uint32_t noise_timer;       // tick counter; bit 6 is the step threshold
    uint32_t noise_period;      // ticks per shift: register 6 bits 0..4 (0 counts as 1) * 2
    // Kept up to date by every entry below, so that most samples cost a few additions:
    int16_t out;                // the current sample, while no level, gate or volume changes
    uint8_t noise_heard;        // 1: some channel takes the noise, so its bit can change out
    uint32_t pending;           // ticks the tone and envelope counters are still owed
    uint32_t quiet;             // fewer owed ticks than this reach none of their thresholds
    uint32_t noise_owed;        // ticks the noise counter is owed while no channel takes the noise
};

// Output levels per table index (0..255).
extern const uint8_t PSG_LEVELS_32[32];
extern const uint8_t PSG_LEVELS_16[32];

// Shared by every chip: the input clock and the output rate. Ignored when rate is 0.
void psg_set_clock_rate(uint32_t clock, uint32_t rate);

// A zeroed chip using PSG_LEVELS_32, or null when memory is exhausted.
PsgChip* psg_create();
void psg_destroy(PsgChip* chip);     // accepts null
void psg_reset_state(PsgChip* chip); // accepts null; keeps the decoded mixer and level table

// mode 1: the 32-step table; anything else: the 16-step table.
void psg_select_volume_table(PsgChip* chip, int mode);

// reg 0..15 (others ignored), value a byte.
void psg_store_reg(PsgChip* chip, int reg, uint8_t value);
// Register cell (reg & 0x1F); cells 16..31 read 0.
uint8_t psg_fetch_reg(const PsgChip* chip, int reg);

// One output sample, 0 .. 3 * 255 * 16.
int16_t psg_render_sample(PsgChip* chip);

// The chip's state for a snapshot, appended to `out` (the level table is configuration and stays).
void psg_save_state(const PsgChip* chip, std::vector<uint8_t>& out);
// Restores a record of psg_save_state; false, with the chip unchanged, when the record is short,
// long or holds a value the chip cannot have.
bool psg_load_state(PsgChip* chip, const uint8_t* data, size_t size);
