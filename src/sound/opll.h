// The OPLL (YM2413, the FM-PAC's chip): nine FM channels of two operators, fifteen built-in
// instruments plus one user instrument, and a rhythm mode with five drums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OpllChip;

// Builds the tables every chip shares for an input clock and an output rate; once, before any
// chip is created (again when the rate changes).
void opll_build_tables(uint32_t clock, uint32_t rate);

// A zeroed, reset chip with tone set 0 loaded and registers 0..63 written with 0; null when
// memory is exhausted.
OpllChip* opll_create();
void opll_reset_state(OpllChip* chip);
void opll_load_tone_set(OpllChip* chip, int set);  // set AND 1
void opll_destroy(OpllChip* chip);                 // accepts null

// A register write; the register number is taken modulo 64.
void opll_store_reg(OpllChip* chip, int reg, uint8_t value);

// One output sample at the table rate.
int16_t opll_render_sample(OpllChip* chip);

// The chip's state for a snapshot, appended to `out` (the built-in instruments are not in it).
void opll_save_state(const OpllChip* chip, std::vector<uint8_t>& out);
// Restores a record of opll_save_state; false, with the chip unchanged, when the record is short,
// long or holds a value the chip cannot have.
bool opll_load_state(OpllChip* chip, const uint8_t* data, size_t size);
