// Line renderers: one per screen mode, each drawing one row of the render target (borders,
// active area, sprites merged in) for display line 0..255.
#pragma once

#include <bit>
#include <cstdint>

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
// By screen mode index 0..13 (index 9 draws a blank line).
extern const LineRenderer RENDERERS[14];
void render_line(int line);       // through RENDERERS[vdp.mode]
void render_yjk(int line);        // R#25 YJK, mode index 7 or 8
void render_yjk_attr(int line);   // R#25 YJK with attribute bit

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

inline uint8_t render_vram(uint32_t offset) { return vdp.vram[offset & vdp.vram_mask]; }
// `n` consecutive VRAM bytes from `offset`, wrapping at the end of VRAM: a pointer into VRAM
// when the run fits, else the bytes copied to `tmp`.
const uint8_t* render_vram_run(uint32_t offset, uint32_t n, uint8_t* tmp);

// Palette entry in display pixels, entry 0 from its separate slot.
inline uint16_t render_palette(int i) { return i ? vdp.display_colour[i] : vdp.colour0; }

// One row being drawn.
struct RenderRow {
    uint16_t* row;     // first pixel of the target row
    int row_no;        // its number, 0..227
    uint16_t* active;  // first of the 256 active pixels in the target
    uint16_t* out;     // where the active area is drawn: `active`, or an aligned scratch line
    uint16_t border;
    uint16_t pal[16];  // palette for this line, colour 0 resolved (TP / text_bg)
};

// Common frame: top rows on line 0, side borders, the colour-0 palette. Returns false when
// there is nothing more to draw: the row lies beyond the picture, or the display is disabled
// (the active area was filled with `blank` and the line finished).
bool render_begin(int line, uint16_t border, uint16_t blank, RenderRow& rr);
// Moves a scratch line into place and fills the bottom rows after the last display line.
void render_end(int line, const RenderRow& rr);

// Pair tables of the bitmap modes, rebuilt only when the line's palette changed: graphic 4
// (two nibbles) and graphic 5 (pixels 0 and 2 of a byte), indexed by the VRAM byte.
const uint32_t* render_pairs_g4(const uint16_t* pal);
const uint32_t* render_pairs_g5(const uint16_t* pal);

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
