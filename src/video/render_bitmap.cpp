// The bitmap modes graphic 4 to 7, each merging the mode-2 sprite line. Eight pixels are
// handled per step; a step without sprite pixels takes the pair-store path.
#include "video/render.h"

#include <cstring>

#include "video/colours.h"
#include "video/sprites.h"

namespace {

inline bool no_sprites(const uint8_t* s) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    return v == 0;
}

// 128 bytes per line (graphic 4 and 5).
inline const uint8_t* row128(int line, uint8_t* tmp) {
    const uint32_t off = (uint32_t(line + vdp.reg[23]) << 7) & vdp.name_mask & 0x7FFF;
    return render_vram_run(vdp.name_base + off, 128, tmp);
}

// 256 bytes per line (graphic 6 and 7).
inline const uint8_t* row256(int line, uint8_t* tmp) {
    const uint32_t off = (uint32_t(line + vdp.reg[23]) << 8) & vdp.name_mask & 0xFFFF;
    return render_vram_run(vdp.name_base + off, 256, tmp);
}

// Draws the 256 pixels in steps of eight from `step` VRAM bytes each: plain(d, p) where the
// sprite line has nothing, merge(d, p, s) where it has.
template <int STEP, typename Plain, typename Merge>
inline void draw_line(const uint8_t* d, uint16_t* p, const uint8_t* spr, bool any, Plain plain, Merge merge) {
    if (!any) {
#pragma GCC unroll 2
        for (int x = 0; x < 256; x += 8, d += STEP, p += 8) plain(d, p);
        return;
    }
    for (int x = 0; x < 256; x += 8, d += STEP, p += 8) {
        const uint8_t* s = spr + x;
        if (no_sprites(s)) plain(d, p);
        else merge(d, p, s);
    }
}

} // namespace

void render_graphic4(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint8_t tmp[128];
    const uint32_t* pairs = render_pairs_g4(rr.pal);
    draw_line<4>(row128(line, tmp), rr.out, spr, any,
        [pairs](const uint8_t* d, uint16_t* p) {
            render_put2(p, pairs[d[0]]);
            render_put2(p + 2, pairs[d[1]]);
            render_put2(p + 4, pairs[d[2]]);
            render_put2(p + 6, pairs[d[3]]);
        },
        [&rr](const uint8_t* d, uint16_t* p, const uint8_t* s) {
            for (int i = 0; i < 8; ++i) {
                const unsigned b = d[i >> 1];
                p[i] = rr.pal[s[i] ? s[i] & 15 : ((i & 1) ? b & 15 : b >> 4)];
            }
        });
    render_end(line, rr);
}

void render_graphic5(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    // Display disabled shows the backdrop's colour as a 2-bit pixel.
    RenderRow rr;
    if (!render_begin(line, border, render_palette(vdp.text_bg & 3), rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint8_t tmp[128];
    const uint32_t* pairs = render_pairs_g5(rr.pal);
    draw_line<4>(row128(line, tmp), rr.out, spr, any,
        [pairs](const uint8_t* d, uint16_t* p) {
            render_put2(p, pairs[d[0]]);
            render_put2(p + 2, pairs[d[1]]);
            render_put2(p + 4, pairs[d[2]]);
            render_put2(p + 6, pairs[d[3]]);
        },
        [&rr](const uint8_t* d, uint16_t* p, const uint8_t* s) {
            for (int i = 0; i < 8; ++i) {
                const unsigned b = d[i >> 1];
                p[i] = rr.pal[s[i] ? s[i] & 15 : ((i & 1) ? (b >> 2) & 3 : b >> 6)];
            }
        });
    render_end(line, rr);
}

void render_graphic6(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint8_t tmp[256];
    const uint16_t* pal = rr.pal;
    // 512 pixels shown at 256: each byte keeps its first (high-nibble) pixel.
    draw_line<8>(row256(line, tmp), rr.out, spr, any,
        [pal](const uint8_t* d, uint16_t* p) {
            render_put2(p, render_pack(pal[d[0] >> 4], pal[d[1] >> 4]));
            render_put2(p + 2, render_pack(pal[d[2] >> 4], pal[d[3] >> 4]));
            render_put2(p + 4, render_pack(pal[d[4] >> 4], pal[d[5] >> 4]));
            render_put2(p + 6, render_pack(pal[d[6] >> 4], pal[d[7] >> 4]));
        },
        [pal](const uint8_t* d, uint16_t* p, const uint8_t* s) {
            for (int i = 0; i < 8; ++i) p[i] = pal[s[i] ? s[i] & 15 : d[i] >> 4];
        });
    render_end(line, rr);
}

void render_graphic7(int line) {
    const uint16_t border = colour_table_256[vdp.reg[7]];
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint8_t tmp[256];
    // Straight from the table: a cache of it would cost a compare of the whole table per line.
    const uint16_t* const ct = colour_table_256;
    draw_line<8>(row256(line, tmp), rr.out, spr, any,
        [ct](const uint8_t* d, uint16_t* p) {
            render_put2(p, render_pack(ct[d[0]], ct[d[1]]));
            render_put2(p + 2, render_pack(ct[d[2]], ct[d[3]]));
            render_put2(p + 4, render_pack(ct[d[4]], ct[d[5]]));
            render_put2(p + 6, render_pack(ct[d[6]], ct[d[7]]));
        },
        [](const uint8_t* d, uint16_t* p, const uint8_t* s) {
            const uint16_t* ct = colour_table_256;
            for (int i = 0; i < 8; ++i) p[i] = ct[s[i] ? G7_SPRITE_COLOURS[s[i] & 15] : d[i]];
        });
    render_end(line, rr);
}
