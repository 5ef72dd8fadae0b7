// The YJK modes of the V9958: groups of four bytes share J and K (low three bits of each byte),
// each byte brings its own Y (high five bits). The attribute variant shows bytes with bit 3
// set as palette colours. The first four shown pixels are always masked (sprite or border
// colour). Both scroll as graphic 7 does, pixel by pixel; a scroll that does not start on a
// group takes a slower path.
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

// A group of four bytes: its J and K as offsets into the colour tables, and the colour of each
// of its bytes.
struct YjkGroup {
    const uint8_t* red;
    const uint8_t* green;
    const uint8_t* blue;
    YjkGroup(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
        const int k = signed6(int((b1 & 7) << 3 | (b0 & 7)));
        const int j = signed6(int((b3 & 7) << 3 | (b2 & 7)));
        red = RED.data() + j + 32;
        green = GREEN.data() + k + 32;
        blue = BLUE.data() + 96 - 2 * j - k;
    }
    template <bool ATTR>
    uint16_t colour(unsigned b, const uint16_t* pal) const {
        if (ATTR && (b & 8)) return pal[b >> 4];
        const unsigned y = b >> 3;
        return colour_table_256[red[y] | green[y] | blue[5 * y]];
    }
};

// A scroll that does not start on a group: the groups are decoded into a wider line first, then
// shown from `phase` pixels into it, sprites merged. `d` holds the 65 groups from the group the
// shown pixels start in; pixel x (4..255) shows d[phase + x].
template <bool ATTR>
void yjk_groups_shifted(const uint8_t* d, int phase, const uint8_t* spr, const uint16_t* pal, uint16_t* p) {
    uint16_t* const wide = render_wide_line;
    for (int x = 4; x < 260; x += 4) {
        const YjkGroup g(d[x], d[x + 1], d[x + 2], d[x + 3]);
        for (int i = 0; i < 4; ++i) wide[x + i] = g.colour<ATTR>(d[x + i], pal);
    }
    for (int x = 4; x < 256; ++x) p[x] = spr[x] ? pal[spr[x] & 15] : wide[x + phase];
}

template <bool ATTR>
void yjk_line(int line) {
    const uint16_t border = colour_table_256[vdp.reg[7]];
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    bool any;
    const uint8_t* spr = sprites_mode2(line, any);
    const uint32_t row = (uint32_t(line + vdp.reg[23]) << 8) & vdp.name_mask & 0xFFFF;
    const uint16_t* pal = rr.pal;
    uint16_t* p = rr.out;
    for (int i = 0; i < 4; ++i) p[i] = spr[i] ? pal[spr[i] & 15] : border;

    // The shown bytes from where the scroll starts (the run helpers wrap at the end of VRAM).
    uint8_t tmp[260];
    const uint8_t* d;
    const bool scroll = render_scroll_on();
    if (!scroll) [[likely]] {
        d = render_vram_run(vdp.name_base + row, 256, tmp);
    } else {
        const bool pages = vdp.reg[25] & 1;
        const int left = render_scroll_left(pages ? 512 : 256, pages);
        const int phase = left & 3;
        d = render_scroll_bytes(row, 256, 0x10000, uint32_t(left - phase), phase ? 260 : 256, tmp);
        if (phase) {
            yjk_groups_shifted<ATTR>(d, phase, spr, pal, p);
            render_mask_left(rr);
            render_end(line, rr);
            return;
        }
    }

    for (int x = 4; x < 256; x += 4) {
        const unsigned b0 = d[x], b1 = d[x + 1], b2 = d[x + 2], b3 = d[x + 3];
        const YjkGroup g(b0, b1, b2, b3);
        uint16_t c0 = g.colour<ATTR>(b0, pal), c1 = g.colour<ATTR>(b1, pal);
        uint16_t c2 = g.colour<ATTR>(b2, pal), c3 = g.colour<ATTR>(b3, pal);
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
    if (scroll) render_mask_left(rr);
    render_end(line, rr);
}

} // namespace

void render_yjk(int line) { yjk_line<false>(line); }
void render_yjk_attr(int line) { yjk_line<true>(line); }
