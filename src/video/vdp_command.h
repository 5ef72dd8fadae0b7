// The V9938 command engine: block moves, fills, lines and searches in VRAM.
#pragma once

#include <cstdint>

void vdp_command_start(uint8_t value);  // R#46 written
void vdp_command_data(uint8_t value);   // R#44 written (CPU-to-VRAM colour byte)
uint8_t vdp_command_read();              // S#7 read: next colour byte of a VRAM-to-CPU command
void vdp_command_slice(int cycles);      // time slice of one horizontal blank
