// The frame shared by every renderer (geometry from R#9 / R#18, border fills, colour 0), the
// renderer table and the blank line.
#include "video/render.h"

#include <cstddef>
#include <cstring>

#include "video/colours.h"
#include "video/vdp.h"

// render_target itself belongs to the frame output, which owns the ScreenBuffer.

const LineRenderer RENDERERS[14] = {
    render_text1,     render_graphic1, render_graphic2,   render_multicolour, render_graphic3,
    render_graphic4,  render_graphic5, render_graphic6,   render_graphic7,    render_blank,
    render_yjk_attr,  render_yjk_attr, render_yjk,        render_text2,
};

namespace {

// Top border height, taken at line 0 and kept for the whole frame so that a mid-frame R#18
// or R#9 write cannot tear the picture vertically.
int top_rows = 18;

// Where the active area is drawn when its place in the target is not 4-byte aligned (odd
// horizontal adjust): drawn here with pair stores, then copied.
alignas(8) uint16_t scratch_line[256];

inline int signed_nibble(int v) { return ((v & 15) ^ 8) - 8; }

void fill(uint16_t* p, int n, uint16_t c) {
    if (n <= 0) return;
    if (reinterpret_cast<uintptr_t>(p) & 2) {
        *p++ = c;
        --n;
    }
    const uint32_t pair = render_pack(c, c);
    for (; n >= 2; n -= 2, p += 2) render_put2(p, pair);
    if (n) *p = c;
}

struct PairCache {
    bool valid;
    uint16_t key[16];
    uint32_t pairs[256];
};
PairCache g4_cache, g5_cache;

inline bool cache_stale(PairCache& c, const uint16_t* pal) {
    if (c.valid && std::memcmp(c.key, pal, sizeof c.key) == 0) return false;
    std::memcpy(c.key, pal, sizeof c.key);
    c.valid = true;
    return true;
}

} // namespace

const uint8_t* render_vram_run(uint32_t offset, uint32_t n, uint8_t* tmp) {
    const uint32_t m = vdp.vram_mask;
    const uint32_t start = offset & m;
    if (uint64_t(start) + n <= uint64_t(m) + 1) return vdp.vram + start;
    for (uint32_t i = 0; i < n; ++i) tmp[i] = vdp.vram[(start + i) & m];
    return tmp;
}

bool render_begin(int line, uint16_t border, uint16_t blank, RenderRow& rr) {
    uint16_t* const base = render_target.pixels;
    if (!base) return false;
    const int pitch = render_target.pitch;
    if (line == 0) {
        top_rows = ((vdp.reg[9] & 0x80) ? 8 : 18) - signed_nibble(vdp.reg[18] >> 4);
        for (int r = 0; r < top_rows; ++r) fill(base + std::ptrdiff_t(r) * pitch, SCREEN_W, border);
    }
    const int row = line + top_rows;
    if (row < 0 || row >= SCREEN_H) return false;

    const int ha = signed_nibble(vdp.reg[18]);
    rr.row_no = row;
    rr.row = base + std::ptrdiff_t(row) * pitch;
    rr.active = rr.row + 8 - ha;
    rr.border = border;
    fill(rr.row, 8 - ha, border);
    fill(rr.active + 256, 8 + ha, border);

    if (!(vdp.reg[1] & 0x40) || !vdp.vram) {
        fill(rr.active, 256, blank);
        rr.out = rr.active;
        render_end(line, rr);
        return false;
    }
    rr.out = (reinterpret_cast<uintptr_t>(rr.active) & 3) ? scratch_line : rr.active;
    std::memcpy(rr.pal, vdp.display_colour, sizeof rr.pal);
    // Colour 0 shows the backdrop unless TP is set (or the backdrop is colour 0 itself).
    rr.pal[0] = (vdp.text_bg == 0 || (vdp.reg[8] & 0x20)) ? vdp.colour0 : vdp.display_colour[vdp.text_bg & 15];
    return true;
}

void render_end(int line, const RenderRow& rr) {
    if (rr.out != rr.active) std::memcpy(rr.active, rr.out, 256 * sizeof(uint16_t));
    const int last = (vdp.reg[9] & 0x80) ? 211 : 191;
    if (line != last) return;
    const int pitch = render_target.pitch;
    for (int r = rr.row_no + 1; r < SCREEN_H; ++r)
        fill(render_target.pixels + std::ptrdiff_t(r) * pitch, SCREEN_W, rr.border);
}

const uint32_t* render_pairs_g4(const uint16_t* pal) {
    if (cache_stale(g4_cache, pal))
        for (int b = 0; b < 256; ++b) g4_cache.pairs[b] = render_pack(pal[b >> 4], pal[b & 15]);
    return g4_cache.pairs;
}

const uint32_t* render_pairs_g5(const uint16_t* pal) {
    if (cache_stale(g5_cache, pal))
        for (int b = 0; b < 256; ++b) g5_cache.pairs[b] = render_pack(pal[(b >> 6) & 3], pal[(b >> 2) & 3]);
    return g5_cache.pairs;
}

void render_blank(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    fill(rr.out, 256, border);
    render_end(line, rr);
}

void render_line(int line) { RENDERERS[vdp.mode < 14 ? vdp.mode : 9](line); }
