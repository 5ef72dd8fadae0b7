// Sprites of both modes, merged into the rows by the line renderers.
#pragma once

#include <cstdint>

// Mode 1: draws the sprites of scrolled line y straight into the 256 active pixels of a row.
void sprites_mode1(int y, uint16_t* active);
// Mode 2: the colour index (0 = none) of each of the 256 pixels of a line.
const uint8_t* sprites_mode2(int line);
// Once per frame: the collision and fifth-sprite check.
void sprites_check_collision();
