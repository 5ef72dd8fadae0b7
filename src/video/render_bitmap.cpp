// The bitmap modes graphic 4 to 7, each merging the mode-2 sprite line. Eight pixels are
// handled per step; a step without sprite pixels takes the pair-store path.
//
// The horizontal scroll only changes where the row's bytes come from: they are copied out in
// the order the scroll shows them (the picture's 256 pixels in VRAM order), so the drawing and
// the sprites, which do not scroll, stay as they are. Graphic 5 and 6 count the scroll in the
// 256 pixels they are shown at: each step of R#27 is two of their 512 pixels.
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

// The row of a scrolled line: the bytes of the 256 shown pixels from where the scroll starts,
// `per_byte` pixels to a byte. Graphic 4 and 5 (two to a byte) start on a half byte for odd
// offsets: their bytes are moved up a nibble, which is one shown pixel in both.
inline const uint8_t* scrolled_row(int line, int per_byte, uint8_t* tmp) {
    const bool pages = vdp.reg[25] & 1;
    const int left = render_scroll_left(pages ? 512 : 256, pages);
    const uint32_t bytes = 256 / uint32_t(per_byte);
    const uint32_t row = per_byte == 2 ? (uint32_t(line + vdp.reg[23]) << 7) & vdp.name_mask & 0x7FFF
                                       : (uint32_t(line + vdp.reg[23]) << 8) & vdp.name_mask & 0xFFFF;
    const uint32_t page_bit = per_byte == 2 ? 0x8000 : 0x10000;
    const uint32_t odd = uint32_t(left) & uint32_t(per_byte - 1);
    render_scroll_bytes(row, bytes, page_bit, uint32_t(left / per_byte), bytes + odd, tmp);
    if (odd)
        for (uint32_t i = 0; i < bytes; ++i) tmp[i] = uint8_t(tmp[i] << 4 | tmp[i + 1] >> 4);
    return tmp;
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

template <bool SCROLL>
void graphic4_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint8_t tmp[SCROLL ? 129 : 128];
    const uint32_t* pairs = render_pairs_g4(rr.pal);
    draw_line<4>(SCROLL ? scrolled_row(line, 2, tmp) : row128(line, tmp), rr.out, spr, any,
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
    if (SCROLL) render_mask_left(rr);
    render_end(line, rr);
}

template <bool SCROLL>
void graphic5_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    // Display disabled shows the backdrop's colour as a 2-bit pixel.
    RenderRow rr;
    if (!render_begin(line, border, render_palette(vdp.text_bg & 3), rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint8_t tmp[SCROLL ? 129 : 128];
    const uint32_t* pairs = render_pairs_g5(rr.pal);
    draw_line<4>(SCROLL ? scrolled_row(line, 2, tmp) : row128(line, tmp), rr.out, spr, any,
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
    if (SCROLL) render_mask_left(rr);
    render_end(line, rr);
}

template <bool SCROLL>
void graphic6_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint8_t tmp[256];
    const uint16_t* pal = rr.pal;
    // 512 pixels shown at 256: each byte keeps its first (high-nibble) pixel.
    draw_line<8>(SCROLL ? scrolled_row(line, 1, tmp) : row256(line, tmp), rr.out, spr, any,
        [pal](const uint8_t* d, uint16_t* p) {
            render_put2(p, render_pack(pal[d[0] >> 4], pal[d[1] >> 4]));
            render_put2(p + 2, render_pack(pal[d[2] >> 4], pal[d[3] >> 4]));
            render_put2(p + 4, render_pack(pal[d[4] >> 4], pal[d[5] >> 4]));
            render_put2(p + 6, render_pack(pal[d[6] >> 4], pal[d[7] >> 4]));
        },
        [pal](const uint8_t* d, uint16_t* p, const uint8_t* s) {
            for (int i = 0; i < 8; ++i) p[i] = pal[s[i] ? s[i] & 15 : d[i] >> 4];
        });
    if (SCROLL) render_mask_left(rr);
    render_end(line, rr);
}

template <bool SCROLL>
void graphic7_line(int line) {
    const uint16_t border = colour_table_256[vdp.reg[7]];
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint8_t tmp[256];
    // Straight from the table: a cache of it would cost a compare of the whole table per line.
    const uint16_t* const ct = colour_table_256;
    draw_line<8>(SCROLL ? scrolled_row(line, 1, tmp) : row256(line, tmp), rr.out, spr, any,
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
    if (SCROLL) render_mask_left(rr);
    render_end(line, rr);
}

} // namespace

void render_graphic4(int line) { graphic4_line<false>(line); }
void render_graphic5(int line) { graphic5_line<false>(line); }
void render_graphic6(int line) { graphic6_line<false>(line); }
void render_graphic7(int line) { graphic7_line<false>(line); }
void render_graphic4_scrolled(int line) { graphic4_line<true>(line); }
void render_graphic5_scrolled(int line) { graphic5_line<true>(line); }
void render_graphic6_scrolled(int line) { graphic6_line<true>(line); }
void render_graphic7_scrolled(int line) { graphic7_line<true>(line); }
