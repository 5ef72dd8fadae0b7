// The pattern modes: graphic 1, graphic 2, multicolour (mode-1 sprites drawn over the row)
// and graphic 3 (mode-2 sprite line merged per pixel).
//
// The tables are read through pointers taken once per line: a pattern or colour table never
// runs past the end of VRAM once its base is masked, so the per-character reads need no mask;
// a hand-set base that does is copied out (wrapping) first.
//
// The horizontal scroll wraps the picture within its 256 pixels: the line's names are taken
// from the first column shown on; a shift that is not a whole column draws one column more
// into a wider line and shows the window of it. Sprites are drawn (or merged) afterwards, where
// the scroll does not move them.
#include "video/render.h"

#include <cstddef>
#include <cstring>

#include "video/sprites.h"

namespace {

// Where a table that runs past the end of VRAM is copied for the line.
uint8_t pattern_tmp[8192], colour_tmp[8192];

// Eight pixels of the pattern byte b in the colours of the colour byte c, as two quad stores.
inline void draw8(uint16_t* p, size_t b, size_t c, const RenderInks& inks) {
    if constexpr (sizeof(void*) < 8) {
        // A 32-bit host stores pairs anyway. The inks repeat one pair, so one word of each does;
        // each table is read from one base with constant offsets.
        const RenderPair* ink = reinterpret_cast<const RenderPair*>(&inks.bg[c]);
        const RenderPair* m = reinterpret_cast<const RenderPair*>(&RENDER_MASKS[b]);
        constexpr size_t FLIP = offsetof(RenderInks, flip) / 4, LO = 256 * 2;
        const uint32_t bg = ink[0], flip = ink[FLIP];
        render_put2(p, bg ^ (flip & m[0]));
        render_put2(p + 2, bg ^ (flip & m[1]));
        render_put2(p + 4, bg ^ (flip & m[LO]));
        render_put2(p + 6, bg ^ (flip & m[LO + 1]));
    } else {
        const uint64_t bg = inks.bg[c], flip = inks.flip[c];
        render_put4(p, bg ^ (flip & RENDER_MASKS_HI[b]));
        render_put4(p + 4, bg ^ (flip & RENDER_MASKS_LO[b]));
    }
}

inline int scrolled(int line) { return (line + vdp.reg[23]) & 0xFF; }

inline const uint8_t* name_row(int y, uint8_t* tmp) {
    return render_vram_run(vdp.name_base + uint32_t(y >> 3) * 32, 32, tmp);
}

// Graphic 1 and multicolour: the byte of character ch at row `row` of its pattern is
// [ch * 8] of the returned run.
inline const uint8_t* pattern_rows(uint32_t row) {
    return render_vram_run(vdp.pattern_base + row, 255 * 8 + 1, pattern_tmp);
}

// Graphic 2 and 3: index (third + ch * 8) & mask of the returned runs, which are below 8 KB.
inline const uint8_t* pattern_table2() { return render_vram_run(vdp.pattern_base, 8192, pattern_tmp); }
inline const uint8_t* colour_table2() { return render_vram_run(vdp.colour_base, 8192, colour_tmp); }

inline void mode1_sprites(int y, uint16_t* active) {
    if (!(vdp.reg[8] & 0x02)) sprites_mode1(y, active);
}

// A scrolled line: `names` from the first column shown on (copied to `out`), `count` columns,
// drawn at `p` or, when the first column starts left of the active area, into the wider line.
// Returns how many of its pixels lie left of the area.
inline int scroll_columns(const uint8_t*& names, uint8_t* out, uint16_t*& p, int& count) {
    const int left = render_scroll_left(256, false);
    const int first = left >> 3, phase = left & 7;
    count = phase ? 33 : 32;
    for (int i = 0; i < count; ++i) out[i] = names[(first + i) & 31];
    names = out;
    if (phase) p = render_wide_line;
    return phase;
}

// The shown window of a line drawn wider.
inline void show_window(int phase, uint16_t* active) {
    if (phase) std::memcpy(active, render_wide_line + phase, 256 * sizeof(uint16_t));
}

template <bool SCROLL>
void graphic1_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    const int y = scrolled(line);
    uint8_t tmp[32], ctmp[32], stmp[33];
    const uint8_t* names = name_row(y, tmp);
    const uint8_t* colours = render_vram_run(vdp.colour_base, 32, ctmp);
    const uint8_t* pat = pattern_rows(uint32_t(y & 7));
    const RenderInks& inks = render_inks(rr.pal);
    uint16_t* p = rr.out;
    int count = 32, phase = 0;
    if constexpr (SCROLL) phase = scroll_columns(names, stmp, p, count);
#pragma GCC unroll 2
    for (int col = 0; col < count; ++col, p += 8) {
        const size_t ch = names[col];
        draw8(p, pat[ch * 8], colours[ch >> 3], inks);
    }
    if constexpr (SCROLL) show_window(phase, rr.out);
    mode1_sprites(y, rr.out);
    if constexpr (SCROLL) render_mask_left(rr);
    render_end(line, rr);
}

template <bool SCROLL>
void graphic2_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    const int y = scrolled(line);
    uint8_t tmp[32], stmp[33];
    const uint8_t* names = name_row(y, tmp);
    const uint32_t third = uint32_t(y >> 6) * 2048 + uint32_t(y & 7);
    const uint32_t pmask = vdp.pattern_mask, cmask = vdp.colour_mask;
    const uint8_t* pat = pattern_table2();
    const uint8_t* col = colour_table2();
    const RenderInks& inks = render_inks(rr.pal);
    uint16_t* p = rr.out;
    int count = 32, phase = 0;
    if constexpr (SCROLL) phase = scroll_columns(names, stmp, p, count);
#pragma GCC unroll 2
    for (int i = 0; i < count; ++i, p += 8) {
        const uint32_t idx = third + uint32_t(names[i]) * 8;
        draw8(p, pat[idx & pmask], col[idx & cmask], inks);
    }
    if constexpr (SCROLL) show_window(phase, rr.out);
    mode1_sprites(y, rr.out);
    if constexpr (SCROLL) render_mask_left(rr);
    render_end(line, rr);
}

template <bool SCROLL>
void multicolour_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    const int y = scrolled(line);
    uint8_t tmp[32], stmp[33];
    const uint8_t* names = name_row(y, tmp);
    const uint8_t* pat = pattern_rows(uint32_t((y >> 2) & 7));
    const RenderInks& inks = render_inks(rr.pal);
    uint16_t* p = rr.out;
    int count = 32, phase = 0;
    if constexpr (SCROLL) phase = scroll_columns(names, stmp, p, count);
    for (int col = 0; col < count; ++col, p += 8) {
        // The high nibble's block on the left: the colour byte's fg, then its bg.
        const size_t c = pat[size_t(names[col]) * 8];
        render_put4(p, inks.bg[c] ^ inks.flip[c]);
        render_put4(p + 4, inks.bg[c]);
    }
    if constexpr (SCROLL) show_window(phase, rr.out);
    mode1_sprites(y, rr.out);
    if constexpr (SCROLL) render_mask_left(rr);
    render_end(line, rr);
}

template <bool SCROLL>
void graphic3_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    const int y = scrolled(line);
    uint8_t tmp[32];
    const uint8_t* names = name_row(y, tmp);
    const uint32_t third = uint32_t(y >> 6) * 2048 + uint32_t(y & 7);
    const uint32_t pmask = vdp.pattern_mask, cmask = vdp.colour_mask;
    const uint8_t* pat = pattern_table2();
    const uint8_t* col = colour_table2();
    const RenderInks& inks = render_inks(rr.pal);
    uint16_t* p = rr.out;
    if constexpr (SCROLL) {
        // The characters first, then the sprites over the shown window.
        uint8_t stmp[33];
        int count;
        const int phase = scroll_columns(names, stmp, p, count);
        for (int i = 0; i < count; ++i, p += 8) {
            const uint32_t idx = third + uint32_t(names[i]) * 8;
            draw8(p, pat[idx & pmask], col[idx & cmask], inks);
        }
        show_window(phase, rr.out);
        if (any)
            for (int x = 0; x < 256; ++x)
                if (spr[x]) rr.out[x] = rr.pal[spr[x] & 15];
        render_mask_left(rr);
        render_end(line, rr);
        return;
    }
    for (int i = 0; i < 32; ++i, p += 8) {
        const uint32_t idx = third + uint32_t(names[i]) * 8;
        const unsigned b = pat[idx & pmask];
        const unsigned c = col[idx & cmask];
        const uint8_t* s = spr + i * 8;
        uint64_t here = 0;
        if (any) std::memcpy(&here, s, 8);
        if (!here) {
            draw8(p, b, c, inks);
            continue;
        }
        const uint16_t fg = rr.pal[c >> 4], bg = rr.pal[c & 15];
        for (int k = 0; k < 8; ++k)
            p[k] = s[k] ? rr.pal[s[k] & 15] : (((b << k) & 0x80) ? fg : bg);
    }
    render_end(line, rr);
}

} // namespace

void render_graphic1(int line) { graphic1_line<false>(line); }
void render_graphic2(int line) { graphic2_line<false>(line); }
void render_multicolour(int line) { multicolour_line<false>(line); }
void render_graphic3(int line) { graphic3_line<false>(line); }
void render_graphic1_scrolled(int line) { graphic1_line<true>(line); }
void render_graphic2_scrolled(int line) { graphic2_line<true>(line); }
void render_multicolour_scrolled(int line) { multicolour_line<true>(line); }
void render_graphic3_scrolled(int line) { graphic3_line<true>(line); }
