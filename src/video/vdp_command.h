// The V9938 command engine: block moves, fills, lines and searches in VRAM. A command runs
// against a time budget refilled once per scanline, so long commands spread over several lines
// and the CPU sees CE in S#2 as on the real chip; CPU-fed and CPU-read commands move one item
// per access of R#44 or S#7 and signal readiness through TR.
#pragma once

#include "machine/machine_state.h"  // CommandState and the instance `vdp_cmd`

#include <cstddef>
#include <cstdint>
#include <vector>

void vdp_command_start(uint8_t value);  // R#46 written (after the register file is updated)
void vdp_command_data(uint8_t value);   // R#44 written: the next byte of LMMC / HMMC
uint8_t vdp_command_read();              // S#7 read: the engine fetches the next LMCM dot
void vdp_command_slice();                // once per horizontal blank: refill and run

// Power-on state of the engine: idle, budget 1 (machine start, rebuild and reset).
void vdp_command_reset();

// The engine's state for a snapshot (the running command by its number and dot layout),
// appended to `out`.
void vdp_command_save_state(std::vector<uint8_t>& out);
// Restores a record of vdp_command_save_state; false, with the engine unchanged, when the record
// is short, long or holds a value a running command cannot have.
bool vdp_command_load_state(const uint8_t* data, size_t size);

// ---- Engine state, shared by the command files (and visible to tests) ----------------------

using CommandStep = void (*)();

// Dot layouts: graphic 4..7, and NONE for the other modes at or above graphic 4 (text 2), where
// commands run their course but dots read as 0 and writes are dropped.
inline constexpr uint8_t CMD_LAYOUT_G4 = 0;
inline constexpr uint8_t CMD_LAYOUT_G5 = 1;
inline constexpr uint8_t CMD_LAYOUT_G6 = 2;
inline constexpr uint8_t CMD_LAYOUT_G7 = 3;
inline constexpr uint8_t CMD_LAYOUT_NONE = 4;

// Cost rows; each holds eight values indexed by R#9 bit 1, R#8 bit 1 and R#1 bit 6.
enum CommandCost : uint8_t {
    COST_HMMV,  // also HMMC
    COST_YMMM,
    COST_HMMM,
    COST_LMMV,  // also LMCM, LMMC
    COST_LMMM,
    COST_LINE,
    COST_SRCH,
};

// The step operation of command cm (6..15) for a layout.
CommandStep vdp_command_step_for(int cm, uint8_t layout);
// POINT and PSET, done at once.
uint8_t vdp_command_point(uint8_t layout, int x, int y);
void vdp_command_pset(uint8_t layout, int x, int y, uint8_t colour, uint8_t lo);
