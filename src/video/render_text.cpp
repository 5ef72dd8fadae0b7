// Text 1 (40 columns of 6 pixels) and text 2 (80 columns of 3 pixels, blink attributes).
// Both frame their 240 pixels with 9 + 7 backdrop pixels; the odd start means the stores
// straddle character edges, so the last pixel of a character is carried over.
//
// The horizontal scroll moves the 240 pixels of text within themselves, wrapping around the
// row of names, and leaves the backdrop margins in place: the line is drawn with the names
// from the first whole character shown on, then turned by the part of a character left over.
// Text 2 counts it in the 256 pixels it is shown at, as graphic 5 and 6 do.
#include "video/render.h"

#include <array>
#include <cstring>

namespace {

// Text 2 squeezes six pattern bits into three pixels: (b7|b6, b5|b4, b3|b2) as a 3-bit value.
constexpr std::array<uint8_t, 256> make_text2_bits() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = uint8_t(((b & 0xC0) ? 4 : 0) | ((b & 0x30) ? 2 : 0) | ((b & 0x0C) ? 1 : 0));
    return t;
}
constexpr std::array<uint8_t, 256> TEXT2_BITS = make_text2_bits();

// Where a pattern table that runs past the end of VRAM is copied for the line.
uint8_t pattern_tmp[255 * 8 + 1];

// Both modes draw their characters in steps of twelve pixels from pixel 8, as three quads:
// the pixel carried from the step before, then the step's characters, whose last pixel is
// carried on. Step position q (1..12) is lane q & 3 of quad q >> 2, quad 3 being the next
// step's first.
constexpr uint64_t step_lane(int q, int quad) { return (q >> 2) == quad ? render_lane(q & 3) : 0; }

// Text 1 on a 32-bit host: the characters start on odd pixels, so every pixel pair but the first holds two
// pixels of one character: a character and the last pixel of the one before are three pairs,
// looked up by a 6-bit index (bit 5 that pixel, bits 4..0 the character's pattern bits 7..3) for
// the line's two colours. Rebuilt only when the colours change.
struct Text1Pairs {
    bool valid;
    uint16_t fg, bg;
    uint32_t pairs[64][4];  // the fourth word pads an entry to 16 bytes
};
Text1Pairs text1_pairs;

const uint32_t (*text1_pairs_for(uint16_t fg, uint16_t bg))[4] {
    Text1Pairs& t = text1_pairs;
    if (!t.valid || t.fg != fg || t.bg != bg) [[unlikely]] {
        // By two pixels, the first in bit 1.
        const uint32_t two[4] = {render_pack(bg, bg), render_pack(bg, fg), render_pack(fg, bg), render_pack(fg, fg)};
        for (unsigned v = 0; v < 64; ++v) {
            t.pairs[v][0] = two[v >> 4];
            t.pairs[v][1] = two[(v >> 2) & 3];
            t.pairs[v][2] = two[v & 3];
            t.pairs[v][3] = 0;
        }
        t.fg = fg;
        t.bg = bg;
        t.valid = true;
    }
    return t.pairs;
}

// Text 1 on a 64-bit host: two characters of six pixels per step, masks by pattern byte.
struct Text1Masks {
    uint64_t first0[256];   // quad 0: bits 7..5 of the first character
    uint64_t first1[256];   // quad 1: its bits 4..2
    uint64_t second1[256];  // quad 1: bit 7 of the second character
    uint64_t second2[256];  // quad 2: its bits 6..3
    uint64_t carried[256];  // the next quad 0: its bit 2
};
constexpr Text1Masks make_text1_masks() {
    Text1Masks t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 6; ++i) {
            if (!((b << i) & 0x80)) continue;
            t.first0[b] |= step_lane(1 + i, 0);
            t.first1[b] |= step_lane(1 + i, 1);
            t.second1[b] |= step_lane(7 + i, 1);
            t.second2[b] |= step_lane(7 + i, 2);
            t.carried[b] |= step_lane(7 + i, 3);
        }
    return t;
}
constexpr Text1Masks TEXT1_MASKS = make_text1_masks();

// Text 2: four characters of three pixels per step. [k][quad][v]: the pixels of character k
// with the 3-bit value v in quad 0..2 of the step and 3 (the next quad 0).
using Text2Masks = std::array<std::array<std::array<uint64_t, 8>, 4>, 4>;
constexpr Text2Masks make_text2_masks() {
    Text2Masks t{};
    for (int k = 0; k < 4; ++k)
        for (int quad = 0; quad < 4; ++quad)
            for (int v = 0; v < 8; ++v)
                for (int i = 0; i < 3; ++i)
                    if ((v << i) & 4) t[size_t(k)][size_t(quad)][size_t(v)] |= step_lane(1 + 3 * k + i, quad);
    return t;
}
constexpr Text2Masks TEXT2_MASKS = make_text2_masks();

// The blinking pixels of a step by the four blink bits of its characters (the first in bit 3).
constexpr std::array<std::array<uint64_t, 4>, 16> make_text2_blink() {
    std::array<std::array<uint64_t, 4>, 16> t{};
    for (int n = 0; n < 16; ++n)
        for (int k = 0; k < 4; ++k)
            if ((n << k) & 8)
                for (int quad = 0; quad < 4; ++quad) t[size_t(n)][size_t(quad)] |= TEXT2_MASKS[size_t(k)][size_t(quad)][7];
    return t;
}
constexpr std::array<std::array<uint64_t, 4>, 16> TEXT2_BLINK = make_text2_blink();

// Rotates the drawn text of `drawn` (a whole line, 9 + 240 + 7 pixels) `phase` pixels to
// the left into `out`.
void show_text_turned(const uint16_t* drawn, int phase, uint16_t* out) {
    std::memcpy(out, drawn, 256 * sizeof(uint16_t));
    std::memcpy(out + 9, drawn + 9 + phase, size_t(240 - phase) * sizeof(uint16_t));
    std::memcpy(out + 249 - phase, drawn + 9, size_t(phase) * sizeof(uint16_t));
}

// The names of `columns` columns taken from column `first` on, wrapping around the row.
inline const uint8_t* turned_names(const uint8_t* names, int columns, int first, uint8_t* out) {
    std::memcpy(out, names + first, size_t(columns - first));
    std::memcpy(out + columns - first, names, size_t(first));
    return out;
}

template <bool SCROLL>
void text1_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;

    const uint16_t fg = rr.pal[vdp.text_fg & 15], bg = rr.pal[vdp.text_bg & 15];
    const uint64_t bg4 = render_repeat4(bg);
    uint16_t* p = SCROLL ? render_wide_line : rr.out;
    render_put4(p, bg4);
    render_put4(p + 4, bg4);
    p += 8;

    uint8_t tmp[40], stmp[40];
    // The unscrolled line picks the character row, the scrolled one the pattern row.
    const uint8_t* names = render_vram_run(vdp.name_base + uint32_t(line >> 3) * 40, 40, tmp);
    const int left = SCROLL ? render_scroll_left(240, false) : 0;
    if constexpr (SCROLL) names = turned_names(names, 40, left / 6, stmp);
    const uint8_t* pat = render_vram_run(vdp.pattern_base + ((line + vdp.reg[23]) & 7), 255 * 8 + 1, pattern_tmp);
    if constexpr (sizeof(void*) < 8) {
        const uint32_t (*const pairs)[4] = text1_pairs_for(fg, bg);
        unsigned before = 0;  // the pixel before the character as index bit 5; pixel 8 is backdrop
        for (int c = 0; c < 40; ++c, p += 6) {
            const unsigned b = pat[size_t(names[c]) * 8];
            const uint32_t* q = pairs[before | b >> 3];
            render_put2(p, q[0]);
            render_put2(p + 2, q[1]);
            render_put2(p + 4, q[2]);
            before = (b & 0x04) << 3;
        }
        // The last character's last pixel, then backdrop.
        render_put2(p, pairs[before][0]);
        render_put2(p + 2, uint32_t(bg4));
        render_put4(p + 4, bg4);
    } else {
        const uint64_t flip = render_flip(fg, bg);
        const Text1Masks& m = TEXT1_MASKS;
        uint64_t carried = 0;  // pixel 8 is backdrop
        for (int c = 0; c < 40; c += 2, p += 12) {
            const size_t a = pat[size_t(names[c]) * 8], b = pat[size_t(names[c + 1]) * 8];
            render_put4(p, bg4 ^ (flip & (carried | m.first0[a])));
            render_put4(p + 4, bg4 ^ (flip & (m.first1[a] | m.second1[b])));
            render_put4(p + 8, bg4 ^ (flip & m.second2[b]));
            carried = m.carried[b];
        }
        render_put4(p, bg4 ^ (flip & carried));
        render_put4(p + 4, bg4);
    }
    if constexpr (SCROLL) {
        show_text_turned(render_wide_line, left % 6, rr.out);
        render_mask_left(rr);
    }
    render_end(line, rr);
}

template <bool SCROLL>
void text2_line(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;

    const uint16_t bg = rr.pal[vdp.text_bg & 15], fg = rr.pal[vdp.text_fg & 15];
    const uint16_t blink_bg = rr.pal[vdp.blink_bg & 15], blink_fg = rr.pal[vdp.blink_fg & 15];
    const uint64_t bg4 = render_repeat4(bg), flip = render_flip(fg, bg);
    const uint64_t blink_bg4 = render_repeat4(blink_bg), blink_flip = render_flip(blink_fg, blink_bg);
    uint16_t* p = SCROLL ? render_wide_line : rr.out;
    render_put4(p, bg4);
    render_put4(p + 4, bg4);
    p += 8;

    const uint32_t crow = uint32_t(line >> 3);
    uint8_t ntmp[80], btmp[10];
    const uint8_t* names = render_vram_run(vdp.name_base + ((crow * 80) & vdp.name_mask), 80, ntmp);
    const uint8_t* blink = render_vram_run(vdp.colour_base + ((crow * 10) & vdp.colour_mask), 10, btmp);
    const int left = SCROLL ? render_scroll_left(240, false) : 0;
    uint8_t sntmp[80], sbtmp[10];
    if constexpr (SCROLL) {
        // Three pixels to a character; the blink bits follow their characters.
        const int first = left / 3;
        names = turned_names(names, 80, first, sntmp);
        const int shift = first & 7;
        for (int i = 0, j = first >> 3; i < 10; ++i, j = j == 9 ? 0 : j + 1)
            sbtmp[i] = uint8_t(blink[j] << shift | blink[j == 9 ? 0 : j + 1] >> (8 - shift));
        blink = sbtmp;
    }
    const uint8_t* pat = render_vram_run(vdp.pattern_base + ((line + vdp.reg[23]) & 7), 255 * 8 + 1, pattern_tmp);
    const Text2Masks& m = TEXT2_MASKS;
    // The quad in the normal colours, or with the blinking pixels `bl` in the blink colours.
    auto ink = [&](uint64_t mask, uint64_t bl) {
        const uint64_t normal = bg4 ^ (flip & mask);
        if (!bl) return normal;
        const uint64_t blinking = blink_bg4 ^ (blink_flip & mask);
        return normal ^ ((normal ^ blinking) & bl);
    };
    uint64_t carried = 0, carried_blink = 0;  // pixel 8 is backdrop
    for (int c = 0; c < 80; c += 4, p += 12) {
        const unsigned va = TEXT2_BITS[pat[size_t(names[c]) * 8]];
        const unsigned vb = TEXT2_BITS[pat[size_t(names[c + 1]) * 8]];
        const unsigned vc = TEXT2_BITS[pat[size_t(names[c + 2]) * 8]];
        const unsigned vd = TEXT2_BITS[pat[size_t(names[c + 3]) * 8]];
        const uint64_t q0 = carried | m[0][0][va];
        const uint64_t q1 = m[1][1][vb] | m[2][1][vc];
        const uint64_t q2 = m[2][2][vc] | m[3][2][vd];
        carried = m[3][3][vd];
        const unsigned bits = blink[c >> 3];
        const unsigned nibble = (c & 4) ? bits & 15 : bits >> 4;
        if (!(nibble | carried_blink)) {
            render_put4(p, bg4 ^ (flip & q0));
            render_put4(p + 4, bg4 ^ (flip & q1));
            render_put4(p + 8, bg4 ^ (flip & q2));
            continue;
        }
        const auto& bl = TEXT2_BLINK[nibble];
        render_put4(p, ink(q0, carried_blink | bl[0]));
        render_put4(p + 4, ink(q1, bl[1]));
        render_put4(p + 8, ink(q2, bl[2]));
        carried_blink = bl[3];
    }
    render_put4(p, ink(carried, carried_blink));
    render_put4(p + 4, bg4);
    if constexpr (SCROLL) {
        show_text_turned(render_wide_line, left % 3, rr.out);
        render_mask_left(rr);
    }
    render_end(line, rr);
}

} // namespace

void render_text1(int line) { text1_line<false>(line); }
void render_text2(int line) { text2_line<false>(line); }
void render_text1_scrolled(int line) { text1_line<true>(line); }
void render_text2_scrolled(int line) { text2_line<true>(line); }
