// Sprites of both modes, merged into the rows by the line renderers.
#pragma once

#include <cstdint>

// Scratch bytes on each side of the mode-2 line: EC (X - 32) and 16-wide sprites at X 255 land
// there, so drawing needs no per-pixel bounds tests.
inline constexpr int SPRITE_MARGIN = 32;

// Mode 1 (graphic 1, 2, multicolour): draws the sprites of scrolled line y (line + R#23, 0..255)
// straight into the 256 active pixels of a row. The caller skips it while R#8 bit 1 is set.
void sprites_mode1(int y, uint16_t* active);
// Mode 2 (graphic 3..7, YJK): the colour index (0 = none) of each of the 256 pixels of display
// line `line`; all zero while R#8 bit 1 is set. Valid until the next call. `any` is false
// when no sprite drew a pixel (the line is all zero).
const uint8_t* sprites_mode2(int line, bool& any);
const uint8_t* sprites_mode2(int line);
// Once per frame: S#0 reset (F kept, sprite number 31) and the collision flag (bit 5).
void sprites_check_collision();
