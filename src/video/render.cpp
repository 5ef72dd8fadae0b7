// The frame shared by every renderer (geometry from R#9 / R#18, border fills, colour 0), the
// renderer table and the blank line.
#include "video/render.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "video/colours.h"
#include "video/vdp.h"

// render_target itself belongs to the frame output, which owns the ScreenBuffer.

int render_top_rows = 18;
alignas(8) uint16_t render_scratch_line[256];
// The pattern modes fill at most 33 columns here, 264 pixels, and copy out the 256 that start at
// phase 1 to 7, so they read no further than pixel 262.
alignas(8) uint16_t render_wide_line[8 + 256 + 8];
RenderInkCache render_ink_cache;

constexpr RendererTable RENDERERS = {
    render_text1,     render_graphic1, render_graphic2,   render_multicolour, render_graphic3,
    render_graphic4,  render_graphic5, render_graphic6,   render_graphic7,    render_blank,
    render_yjk_attr,  render_yjk_attr, render_yjk,        render_text2,
};

constexpr RendererTable SCROLLED_RENDERERS = {
    render_text1_scrolled,    render_graphic1_scrolled, render_graphic2_scrolled, render_multicolour_scrolled,
    render_graphic3_scrolled, render_graphic4_scrolled, render_graphic5_scrolled, render_graphic6_scrolled,
    render_graphic7_scrolled, render_blank,             render_yjk_attr,          render_yjk_attr,
    render_yjk,               render_text2_scrolled,
};

// A copy rather than a pointer to either table: indexing it costs what indexing a constant
// table does.
constinit RendererTable render_renderers = RENDERERS;

void render_follow_scroll() { render_renderers = render_scroll_on() ? SCROLLED_RENDERERS : RENDERERS; }

namespace {

// Two's complement of the low four bits: 0 to 7 stay, 8 to 15 become -8 to -1. For 15, 15 ^ 8 is
// 7, and 7 - 8 is -1.
inline int signed_nibble(int v) { return ((v & 15) ^ 8) - 8; }

void fill(uint16_t* p, int n, uint16_t c) {
    if (n <= 0) return;
    // A row may start on an odd pixel; storing one alone brings p to the 4-byte alignment the pair
    // stores need.
    if (reinterpret_cast<uintptr_t>(p) & 2) {
        *p++ = c;
        --n;
    }
    const uint32_t pair = render_pack(c, c);
    RenderPair* const q = reinterpret_cast<RenderPair*>(p);
    const int pairs = n >> 1;
#pragma GCC unroll 4
    for (int i = 0; i < pairs; ++i) q[i] = pair;
    if (n & 1) p[n - 1] = c;
}

// The side borders: at most 16 pixels.
inline void fill_side(uint16_t* p, int n, uint16_t c) {
    // With the adjust ha in -8..7 the left side is 1 to 16 pixels wide and the right 0 to 15, so
    // an empty side is normal.
    if (n <= 0) return;
    if (reinterpret_cast<uintptr_t>(p) & 2) {
        *p++ = c;
        --n;
    }
    const uint64_t quad = render_repeat4(c);
    for (; n >= 4; n -= 4, p += 4) render_put4(p, quad);
    if (n & 2) {
        // All four lanes of the quad are equal, so its low word is the right pair on either byte
        // order.
        render_put2(p, uint32_t(quad));
        p += 2;
    }
    if (n & 1) *p = c;
}

struct PairCache {
    bool valid;
    alignas(4) uint16_t key[16];
    uint32_t pairs[256];
};
PairCache g4_cache, g5_cache;

// On true the new key is already stored, so the caller must rebuild the pairs at once, or the next
// line would take old pairs for current ones.
inline bool cache_stale(PairCache& c, const uint16_t* pal) {
    if (c.valid && render_same_palette(c.key, pal)) return false;
    std::memcpy(c.key, pal, sizeof c.key);
    c.valid = true;
    return true;
}

} // namespace

const uint8_t* render_vram_wrapped(uint32_t start, uint32_t n, uint8_t* tmp) {
    const uint32_t m = vdp.vram_mask;
    for (uint32_t i = 0; i < n; ++i) tmp[i] = vdp.vram[(start + i) & m];
    return tmp;
}

const uint8_t* render_scroll_bytes(uint32_t row, uint32_t row_bytes, uint32_t page_bit, uint32_t start, uint32_t n,
                                   uint8_t* out) {
    // Each half of the source is one run of VRAM (the run helper wraps at its end).
    uint8_t tmp[2][256];
    // Each half has its own tmp buffer, since both runs may wrap and are read together below.
    const uint8_t* half[2];
    uint32_t length = row_bytes;
    if (vdp.reg[25] & 1) {
        half[0] = render_vram_run((vdp.name_base & ~page_bit) + row, row_bytes, tmp[0]);
        half[1] = render_vram_run(vdp.name_base + row, row_bytes, tmp[1]);
        length *= 2;
    } else {
        half[0] = half[1] = render_vram_run(vdp.name_base + row, row_bytes, tmp[0]);
    }
    for (uint32_t i = 0, at = start; i < n;) {
        // Copies up to the end of a half, then goes on in the next. With 128-byte rows, two pages,
        // start 200 and n 128: 56 bytes from offset 72 of half[1], then `at` wraps to 0 and 72
        // come from half[0].
        const uint32_t in_half = at % row_bytes;
        const uint32_t k = std::min(row_bytes - in_half, n - i);
        std::memcpy(out + i, half[at / row_bytes & 1] + in_half, k);
        i += k;
        at = (at + k) % length;
    }
    return out;
}

void render_frame_top(uint16_t border) {
    // The upper nibble of R#18 moves the picture up when positive: 18 rows with nibble 15 (-1)
    // give 19. The result lies in 1..26.
    render_top_rows = ((vdp.reg[9] & 0x80) ? 8 : 18) - signed_nibble(vdp.reg[18] >> 4);
    const int pitch = render_target.pitch;
    for (int r = 0; r < render_top_rows; ++r)
        fill(render_target.pixels + std::ptrdiff_t(r) * pitch, SCREEN_W, border);
}

void render_side_borders(const RenderRow& rr, int ha) {
    fill_side(rr.row, 8 - ha, rr.border);
    fill_side(rr.active + 256, 8 + ha, rr.border);
}

void render_disabled_line(int line, uint16_t blank, RenderRow& rr) {
    fill(rr.active, 256, blank);
    // render_begin has not set `out` yet at this point; making it equal to `active` keeps
    // render_end from copying a scratch line over the fill.
    rr.out = rr.active;
    render_end(line, rr);
}

void render_frame_bottom(const RenderRow& rr) {
    const int pitch = render_target.pitch;
    // Starts below the row just drawn. With 18 top rows and 192 lines that row is 209, so 210 to
    // 227 are filled.
    for (int r = rr.row_no + 1; r < SCREEN_H; ++r)
        fill(render_target.pixels + std::ptrdiff_t(r) * pitch, SCREEN_W, rr.border);
}

const uint32_t* render_pairs_g4(const uint16_t* pal) {
    if (cache_stale(g4_cache, pal))
        for (int b = 0; b < 256; ++b) g4_cache.pairs[b] = render_pack(pal[b >> 4], pal[b & 15]);
    return g4_cache.pairs;
}

// Byte 0xE4 holds the pixels 3, 2, 1, 0; the pair keeps colours 3 and 1.
const uint32_t* render_pairs_g5(const uint16_t* pal) {
    if (cache_stale(g5_cache, pal))
        for (int b = 0; b < 256; ++b) g5_cache.pairs[b] = render_pack(pal[(b >> 6) & 3], pal[(b >> 2) & 3]);
    return g5_cache.pairs;
}

void render_build_inks(const uint16_t* pal) {
    RenderInkCache& c = render_ink_cache;
    std::memcpy(c.key, pal, sizeof c.key);
    c.valid = true;
    for (int b = 0; b < 256; ++b) {
        c.inks.bg[b] = render_repeat4(pal[b & 15]);
        // The flip is fg ^ bg, so bg ^ flip gives fg where a mask is set and bg stays where it is
        // clear.
        c.inks.flip[b] = render_flip(pal[b >> 4], pal[b & 15]);
    }
}

void render_blank(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    fill(rr.out, 256, border);
    render_end(line, rr);
}

// Mode numbers from 14 up have no table entry and draw the blank line of entry 9.
void render_line(int line) { render_renderers[vdp.mode < 14 ? vdp.mode : 9](line); }
