/*
 * Expands 64 colours of two bits per channel into display pixels, then spreads each over the four
 * 256-colour entries that share its upper bits.
 */
#include "video/colours.h"

#include "platform/platform.h"

uint16_t colour_table_64[64];
uint16_t colour_table_256[256];

void colours_build() {
    for (int i = 0; i < 64; ++i) {
        const int r = i >> 4, g = (i >> 2) & 3, b = i & 3;
        const uint16_t c = plat_map_rgb(uint8_t(r * 85), uint8_t(g * 85), uint8_t(b * 85));
        colour_table_64[i] = c;
        // Red and green gain a low bit that is ignored: i = 39 (r 2, g 1, b 3) fills entries 83,
        // 87, 115 and 119.
        for (int d1 = 0; d1 < 2; ++d1)
            for (int d2 = 0; d2 < 2; ++d2) colour_table_256[((2 * g + d1) << 5) | ((2 * r + d2) << 2) | b] = c;
    }
}
