// The cassette recorder: "default.cas" behind the BIOS tape traps.
#pragma once

#include <cstdint>

// The 8 bytes in front of every block of a ".cas" image; blocks start on multiples of 8.
inline constexpr uint8_t TAPE_HEADER[8] = {0x1F, 0xA6, 0xDE, 0xBA, 0xCC, 0x13, 0x7D, 0x74};

// Opens the tape file ("r+b"); false when it is missing.
bool tape_open(const char* file);
void tape_close();
// Performs the tape function trapped at `address`; false when the address is not a tape entry.
bool tape_trap(uint16_t address);
// The tape position (the file offset), or -1 when there is no tape.
long tape_position();
