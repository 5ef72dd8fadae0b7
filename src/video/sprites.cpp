#include "video/sprites.h"

namespace {
// Scratch margins on both sides let sprites run past the edges without tests per pixel.
uint8_t line_buffer[32 + 256 + 32];
} // namespace

void sprites_mode1(int, uint16_t*) {}

const uint8_t* sprites_mode2(int) { return line_buffer + 32; }

void sprites_check_collision() {}
