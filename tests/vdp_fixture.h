// A video chip prepared by hand for renderer and sprite tests: 128 KB of VRAM, distinct display
// colours per palette entry (colour 0 included, so every lookup is visible), all table masks
// open and the display on.
#pragma once

#include "platform/platform.h"
#include "video/colours.h"
#include "video/sprites.h"
#include "video/vdp.h"

#include <cstring>
#include <vector>

inline uint16_t colour_of(int i) { return plat_map_rgb(uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 8)); }

inline void vdp_fixture_reset(std::vector<uint8_t>& vram) {
    colours_build();
    vdp = VdpState{};
    vdp.vram = vram.data();
    vdp.vram_size = uint32_t(vram.size());
    vdp.vram_mask = uint32_t(vram.size() - 1);
    vdp.vram_pages = uint32_t(vram.size() / 0x4000);
    for (int i = 1; i < 16; ++i) vdp.display_colour[i] = colour_of(i);
    vdp.colour0 = colour_of(0);
    vdp.name_mask = vdp.colour_mask = vdp.pattern_mask = vdp.sprite_attr_mask = 0x1FFFF;
    vdp.reg[1] = 0x40;  // display on
    sprites_table_written();  // a new table: no look-up of the last one carries over
}
