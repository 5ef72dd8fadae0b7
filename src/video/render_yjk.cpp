// The YJK modes of the V9958: groups of four bytes share J and K (low three bits of each byte),
// each byte brings its own Y (high five bits). The attribute variant shows bytes with bit 3
// set as palette colours. The first group is always masked (sprite or border colour).
#include "video/render.h"

#include <array>
#include <cstring>

#include "video/colours.h"
#include "video/sprites.h"

namespace {

constexpr int clamp31(int v) { return v < 0 ? 0 : v > 31 ? 31 : v; }

// GRB 3-3-2 index parts of the clamped components; Y + J and Y + K biased by 32.
constexpr std::array<uint8_t, 95> make_red() {
    std::array<uint8_t, 95> t{};
    for (int i = 0; i < 95; ++i) t[i] = uint8_t(clamp31(i - 32) & 0x1C);
    return t;
}
constexpr std::array<uint8_t, 95> make_green() {
    std::array<uint8_t, 95> t{};
    for (int i = 0; i < 95; ++i) t[i] = uint8_t((clamp31(i - 32) & 0x1C) << 3);
    return t;
}
// 5Y - 2J - K spans -93..251, biased by 96.
constexpr std::array<uint8_t, 348> make_blue() {
    std::array<uint8_t, 348> t{};
    for (int i = 0; i < 348; ++i) t[i] = uint8_t(clamp31((i - 96) / 4) >> 3);
    return t;
}
constexpr auto RED = make_red();
constexpr auto GREEN = make_green();
constexpr auto BLUE = make_blue();

inline int signed6(int v) { return (v ^ 32) - 32; }

template <bool ATTR>
void yjk_line(int line) {
    const uint16_t border = colour_table_256[vdp.reg[7]];
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    uint32_t addr = vdp.name_base + ((uint32_t(line + vdp.reg[23]) << 8) & vdp.name_mask & 0xFFFF);
    if (!ATTR) {
        const uint32_t h = uint32_t(vdp.reg[26] & 0x3F) << 3 | (vdp.reg[27] & 7);
        addr += h & 0xFC;
        if ((vdp.reg[25] & 1) && h >= 256) addr ^= 0x10000;
    }
    // The scrolled run may pass the end of the row and of VRAM; the run helper wraps.
    uint8_t tmp[256];
    const uint8_t* d = render_vram_run(addr, 256, tmp);
    const uint16_t* ct = colour_table_256;
    const uint16_t* pal = rr.pal;
    uint16_t* p = rr.out;
    for (int i = 0; i < 4; ++i) p[i] = spr[i] ? pal[spr[i] & 15] : border;

    for (int x = 4; x < 256; x += 4) {
        const unsigned b0 = d[x], b1 = d[x + 1], b2 = d[x + 2], b3 = d[x + 3];
        const int k = signed6(int((b1 & 7) << 3 | (b0 & 7)));
        const int j = signed6(int((b3 & 7) << 3 | (b2 & 7)));
        const uint8_t* red = RED.data() + j + 32;
        const uint8_t* green = GREEN.data() + k + 32;
        const uint8_t* blue = BLUE.data() + 96 - 2 * j - k;
        auto colour = [&](unsigned b) -> uint16_t {
            if (ATTR && (b & 8)) return pal[b >> 4];
            const unsigned y = b >> 3;
            return ct[red[y] | green[y] | blue[5 * y]];
        };
        uint16_t c0 = colour(b0), c1 = colour(b1), c2 = colour(b2), c3 = colour(b3);
        uint32_t s = 0;
        if (any) std::memcpy(&s, spr + x, 4);
        if (s) [[unlikely]] {
            if (spr[x]) c0 = pal[spr[x] & 15];
            if (spr[x + 1]) c1 = pal[spr[x + 1] & 15];
            if (spr[x + 2]) c2 = pal[spr[x + 2] & 15];
            if (spr[x + 3]) c3 = pal[spr[x + 3] & 15];
        }
        render_put2(p + x, render_pack(c0, c1));
        render_put2(p + x + 2, render_pack(c2, c3));
    }
    render_end(line, rr);
}

} // namespace

void render_yjk(int line) { yjk_line<false>(line); }
void render_yjk_attr(int line) { yjk_line<true>(line); }
