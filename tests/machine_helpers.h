// Small machine-level actions shared by the suites that start a C-BIOS machine.
#pragma once

#include "cpu/cpu.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

#include <cstdint>

// Writes a byte of the clock chip's memory through its ports (mode register 13 selects the block).
inline void clock_chip_write(int block, int reg, uint8_t value) {
    io_out(0xB4, 13);
    io_out(0xB5, uint8_t(block));
    io_out(0xB4, uint8_t(reg));
    io_out(0xB5, value);
}

// Graphic 4 and a fill of the whole screen (HMMV), which runs over many lines; the first slice
// has run.
inline void start_long_fill() {
    vdp_write_reg(0, 0x06);
    vdp_write_reg(1, 0x40);
    for (int r = 36; r <= 39; ++r) vdp_write_reg(r, 0);
    vdp_write_reg(40, 0);
    vdp_write_reg(41, 1);  // NX 256
    vdp_write_reg(42, 212);
    vdp_write_reg(43, 0);
    vdp_write_reg(44, 0x77);
    vdp_write_reg(46, 0xC0);
    vdp_command_slice();
}
