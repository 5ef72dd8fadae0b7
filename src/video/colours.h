// Display colours shared by the renderers: the 64-colour table and the 256-colour (GRB 3-3-2)
// table built from it once at start-up, in the display's pixel format.
#pragma once

#include <cstdint>

extern uint16_t colour_table_64[64];
extern uint16_t colour_table_256[256];
// Sprite colours of graphic 7: colour c shows colour_table_256[G7_SPRITE_COLOURS[c]].
inline constexpr uint8_t G7_SPRITE_COLOURS[16] = {0x00, 0x02, 0x10, 0x12, 0x80, 0x82, 0x90, 0x92,
                                                  0x49, 0x4B, 0x59, 0x5B, 0xC9, 0xCB, 0xD9, 0xDB};

// Builds both tables.
void colours_build();
