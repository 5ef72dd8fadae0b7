// The cassette recorder: "default.cas" behind the BIOS tape traps.
#pragma once

#include <cstdint>

// Opens the tape file ("r+b"); false when it is missing.
bool tape_open(const char* file);
void tape_close();
// Performs the tape function trapped at `address`; false when the address is not a tape entry.
bool tape_trap(uint16_t address);
