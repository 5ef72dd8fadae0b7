// Line renderers: one per screen mode, each drawing one row of the render target (borders,
// active area, sprites merged in) for display line 0..255.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/vdp.h"

inline constexpr int SCREEN_W = 272;
inline constexpr int SCREEN_H = 228;

// Where the renderers draw: the ScreenBuffer (pitch 272) or, in the direct render mode, the
// display surface at (24, 6) with pitch 320.
struct RenderTarget {
    uint16_t* pixels;
    int pitch;  // in pixels
};
extern RenderTarget render_target;

using LineRenderer = void (*)(int line);
using RendererTable = std::array<LineRenderer, 14>;
// By screen mode index 0..13 (index 9 draws a blank line).
extern const RendererTable RENDERERS;
// The same with the V9958's horizontal scroll (R#26, R#27), left mask (R#25 MSK) and two-page
// scroll (R#25 SP2) applied.
extern const RendererTable SCROLLED_RENDERERS;
// The table render_line draws through: a copy of RENDERERS while those registers are all clear,
// so the plain path never tests them, else of SCROLLED_RENDERERS. The chip calls
// render_follow_scroll after changing them.
extern RendererTable render_renderers;
void render_follow_scroll();
inline bool render_scroll_on() { return (vdp.reg[26] | vdp.reg[27] | (vdp.reg[25] & 3)) != 0; }
void render_line(int line);       // through render_renderers[vdp.mode]
// R#25 YJK in mode index 7 or 8 (called directly by the scanline timing); both apply the
// horizontal scroll themselves.
void render_yjk(int line);        // YJK
void render_yjk_attr(int line);   // YJK with attribute bit

// ---- Shared by the renderer files ----------------------------------------------------------

// 32-bit store of two pixels; the target rows are 16-bit arrays.
typedef uint32_t __attribute__((__may_alias__)) RenderPair;

// Two pixels as one 32-bit word, `first` at the lower address.
inline constexpr uint32_t render_pack(uint16_t first, uint16_t second) {
    if constexpr (std::endian::native == std::endian::little)
        return uint32_t(first) | uint32_t(second) << 16;
    else
        return uint32_t(first) << 16 | uint32_t(second);
}
// `p` must be 4-byte aligned.
inline void render_put2(uint16_t* p, uint32_t pair) { *reinterpret_cast<RenderPair*>(p) = pair; }

// 64-bit store of four pixels, needing only the 4-byte alignment of a pair (a 32-bit host
// makes it two pair stores).
typedef uint64_t __attribute__((__may_alias__, __aligned__(4))) RenderQuad;
inline void render_put4(uint16_t* p, uint64_t quad) { *reinterpret_cast<RenderQuad*>(p) = quad; }
// One pixel repeated over a quad.
inline constexpr uint64_t render_repeat4(uint16_t c) { return uint64_t(c) * 0x0001000100010001ull; }

// The mask of pixel i (0..3) of a quad.
inline constexpr uint64_t render_lane(int i) {
    return uint64_t(0xFFFF) << (16 * (std::endian::native == std::endian::little ? i : 3 - i));
}

// Pixel masks of the pattern modes, quads with 0xFFFF where the bit is set (MSB first): for the
// byte b, RENDER_MASKS[b] covers the pixels of bits 7..4 and RENDER_MASKS[256 + b] those of
// bits 3..0, which is also the mask of the nibble b.
constexpr std::array<uint64_t, 512> render_make_masks() {
    std::array<uint64_t, 512> t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if ((b << i) & 0x80) t[size_t((i >> 2) * 256 + b)] |= render_lane(i & 3);
    return t;
}
alignas(64) inline constexpr std::array<uint64_t, 512> RENDER_MASKS = render_make_masks();
inline constexpr const uint64_t* RENDER_MASKS_HI = RENDER_MASKS.data();
inline constexpr const uint64_t* RENDER_MASKS_LO = RENDER_MASKS.data() + 256;

// Two colours spread over quads: bg ^ (flip & mask) shows fg where the mask is set.
inline constexpr uint64_t render_flip(uint16_t fg, uint16_t bg) { return render_repeat4(uint16_t(fg ^ bg)); }

inline uint8_t render_vram(uint32_t offset) { return vdp.vram[offset & vdp.vram_mask]; }
// The n bytes from the masked offset `start` copied to `tmp`, wrapping at the end of VRAM.
const uint8_t* render_vram_wrapped(uint32_t start, uint32_t n, uint8_t* tmp);
// `n` consecutive VRAM bytes from `offset`, wrapping at the end of VRAM: a pointer into VRAM
// when the run fits, else the bytes copied to `tmp`.
inline const uint8_t* render_vram_run(uint32_t offset, uint32_t n, uint8_t* tmp) {
    const uint32_t m = vdp.vram_mask;
    const uint32_t start = offset & m;
    if (uint64_t(start) + n <= uint64_t(m) + 1) [[likely]] return vdp.vram + start;
    return render_vram_wrapped(start, n, tmp);
}

// Palette entry in display pixels, entry 0 from its separate slot.
inline uint16_t render_palette(int i) { return i ? vdp.display_colour[i] : vdp.colour0; }

// One row being drawn.
struct RenderRow {
    uint16_t* row;     // first pixel of the target row
    int row_no;        // its number, 0..227
    uint16_t* active;  // first of the 256 active pixels in the target
    uint16_t* out;     // where the active area is drawn: `active`, or an aligned scratch line
    uint16_t border;
    alignas(4) uint16_t pal[16];  // palette for this line, colour 0 resolved (TP / text_bg)
};

// Two line palettes compared word by word: the caches below check one per line, and a call to
// memcmp costs more than the compare itself on the handheld.
inline bool render_same_palette(const uint16_t* a, const uint16_t* b) {
    uint32_t diff = 0;
    for (int i = 0; i < 16; i += 2) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        diff |= x ^ y;
    }
    return diff == 0;
}

// Top border height, taken at line 0 and kept for the whole frame so that a mid-frame R#18
// or R#9 write cannot tear the picture vertically.
extern int render_top_rows;
// Where the active area is drawn when its place in the target is not 4-byte aligned (odd
// horizontal adjust): drawn here with pair stores, then copied.
extern uint16_t render_scratch_line[256];

// The rarer steps of render_begin and render_end: the top rows on line 0, the side borders of
// a row that is not 4-byte aligned, a line of the disabled display (finished), and the bottom
// rows after the last display line.
void render_frame_top(uint16_t border);
void render_side_borders(const RenderRow& rr, int ha);
void render_disabled_line(int line, uint16_t blank, RenderRow& rr);
void render_frame_bottom(const RenderRow& rr);

// Common frame: top rows on line 0, side borders, the colour-0 palette. Returns false when
// there is nothing more to draw: the row lies beyond the picture, or the display is disabled
// (the active area was filled with `blank` and the line finished).
inline bool render_begin(int line, uint16_t border, uint16_t blank, RenderRow& rr) {
    uint16_t* const base = render_target.pixels;
    if (!base) return false;
    if (line == 0) render_frame_top(border);
    const int row = line + render_top_rows;
    if (row < 0 || row >= SCREEN_H) return false;

    const int ha = ((vdp.reg[18] & 15) ^ 8) - 8;
    rr.row_no = row;
    rr.row = base + std::ptrdiff_t(row) * render_target.pitch;
    rr.active = rr.row + 8 - ha;
    rr.border = border;
    if (!(reinterpret_cast<uintptr_t>(rr.row) & 2)) {
        // The first and the last 16 pixels of the row: the active area, always drawn next (or
        // copied there by render_end), covers whatever of them is not border.
        const uint64_t quad = render_repeat4(border);
        for (int i = 0; i < 16; i += 4) {
            render_put4(rr.row + i, quad);
            render_put4(rr.row + SCREEN_W - 16 + i, quad);
        }
    } else {
        render_side_borders(rr, ha);
    }

    if (!(vdp.reg[1] & 0x40) || !vdp.vram) [[unlikely]] {
        render_disabled_line(line, blank, rr);
        return false;
    }
    rr.out = (reinterpret_cast<uintptr_t>(rr.active) & 3) ? render_scratch_line : rr.active;
    std::memcpy(rr.pal, vdp.display_colour, sizeof rr.pal);
    // Colour 0 shows the backdrop unless TP is set (or the backdrop is colour 0 itself).
    rr.pal[0] = (vdp.text_bg == 0 || (vdp.reg[8] & 0x20)) ? vdp.colour0 : vdp.display_colour[vdp.text_bg & 15];
    return true;
}

// Moves a scratch line into place and fills the bottom rows after the last display line.
inline void render_end(int line, const RenderRow& rr) {
    if (rr.out != rr.active) [[unlikely]] std::memcpy(rr.active, rr.out, 256 * sizeof(uint16_t));
    if (line == ((vdp.reg[9] & 0x80) ? 211 : 191)) [[unlikely]] render_frame_bottom(rr);
}

// Pair tables of the bitmap modes, rebuilt only when the line's palette changed: graphic 4
// (two nibbles) and graphic 5 (pixels 0 and 2 of a byte), indexed by the VRAM byte.
const uint32_t* render_pairs_g4(const uint16_t* pal);
const uint32_t* render_pairs_g5(const uint16_t* pal);

// The colour bytes (fg << 4 | bg) of the pattern modes as quads for a line's palette: the
// background and the flip to the foreground (render_flip), indexed by the colour byte.
struct RenderInks {
    uint64_t bg[256];
    uint64_t flip[256];
};
struct RenderInkCache {
    bool valid;
    alignas(4) uint16_t key[16];  // the palette the inks were built for
    RenderInks inks;
};
extern RenderInkCache render_ink_cache;
void render_build_inks(const uint16_t* pal);
// The inks of `pal`, rebuilt only when the palette changed.
inline const RenderInks& render_inks(const uint16_t* pal) {
    if (!render_ink_cache.valid || !render_same_palette(render_ink_cache.key, pal))
        [[unlikely]] render_build_inks(pal);
    return render_ink_cache.inks;
}

// ---- Horizontal scroll (V9958) --------------------------------------------------------------

// How far the picture moves left, 0..width-1, over a picture `width` pixels wide: R#26 in
// units of eight (bit 5 only with `pages`, the two pages of SP2), less R#27's shift right.
inline int render_scroll_left(int width, bool pages) {
    const int coarse = vdp.reg[26] & (pages ? 0x3F : 0x1F);
    const int left = (coarse * 8 - (vdp.reg[27] & 7)) % width;
    return left < 0 ? left + width : left;
}

// `n` bytes of a bitmap row as the scroll reads them, from byte `start` of the row on: the row
// of `row_bytes` bytes at offset `row` of the name table, wrapping within it; with SP2 the row
// of the page pair, twice as long. The pair is R#2's page with `page_bit` cleared (on the left)
// and R#2's page itself, so R#2 names the odd page of the pair as the chip expects; with an
// even page in R#2 both halves show that page. `start` < the length, n <= 2 * row_bytes.
const uint8_t* render_scroll_bytes(uint32_t row, uint32_t row_bytes, uint32_t page_bit, uint32_t start, uint32_t n,
                                   uint8_t* out);

// A line drawn wider than the active area, shown through a window of it (the fine scroll of the
// pattern and text modes).
alignas(8) extern uint16_t render_wide_line[8 + 256 + 8];

// MSK: the leftmost 8 pixels of the active area show the border, sprites included.
inline void render_mask_left(const RenderRow& rr) {
    if (vdp.reg[25] & 2) {
        const uint64_t quad = render_repeat4(rr.border);
        render_put4(rr.out, quad);
        render_put4(rr.out + 4, quad);
    }
}

void render_text1(int line);
void render_text2(int line);
void render_graphic1(int line);
void render_graphic2(int line);
void render_multicolour(int line);
void render_graphic3(int line);
void render_graphic4(int line);
void render_graphic5(int line);
void render_graphic6(int line);
void render_graphic7(int line);
void render_blank(int line);

void render_text1_scrolled(int line);
void render_text2_scrolled(int line);
void render_graphic1_scrolled(int line);
void render_graphic2_scrolled(int line);
void render_multicolour_scrolled(int line);
void render_graphic3_scrolled(int line);
void render_graphic4_scrolled(int line);
void render_graphic5_scrolled(int line);
void render_graphic6_scrolled(int line);
void render_graphic7_scrolled(int line);
