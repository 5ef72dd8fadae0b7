// Text 1 (40 columns of 6 pixels) and text 2 (80 columns of 3 pixels, blink attributes).
// Both frame their 240 pixels with 9 + 7 backdrop pixels; the odd start means every pair
// store straddles a character edge, so the last pixel of a character is carried over.
#include "video/render.h"

#include <array>

namespace {

// Text 2 squeezes six pattern bits into three pixels: (b7|b6, b5|b4, b3|b2) as a 3-bit value.
constexpr std::array<uint8_t, 256> make_text2_bits() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = uint8_t(((b & 0xC0) ? 4 : 0) | ((b & 0x30) ? 2 : 0) | ((b & 0x0C) ? 1 : 0));
    return t;
}
constexpr std::array<uint8_t, 256> TEXT2_BITS = make_text2_bits();

} // namespace

void render_text1(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;

    const uint16_t fg = rr.pal[vdp.text_fg & 15], bg = rr.pal[vdp.text_bg & 15];
    // Indexed by (first pixel bit << 1) | second pixel bit.
    const uint32_t t[4] = {render_pack(bg, bg), render_pack(bg, fg), render_pack(fg, bg), render_pack(fg, fg)};
    uint16_t* p = rr.out;
    for (int i = 0; i < 8; i += 2) render_put2(p + i, t[0]);
    p += 8;

    uint8_t tmp[40];
    // The unscrolled line picks the character row, the scrolled one the pattern row.
    const uint8_t* names = render_vram_run(vdp.name_base + uint32_t(line >> 3) * 40, 40, tmp);
    const uint32_t pat = vdp.pattern_base + ((line + vdp.reg[23]) & 7);
    unsigned carry = 0;  // pixel 8 is backdrop
    for (int c = 0; c < 40; ++c, p += 6) {
        const unsigned b = render_vram(pat + uint32_t(names[c]) * 8);
        render_put2(p, t[carry << 1 | b >> 7]);
        render_put2(p + 2, t[(b >> 5) & 3]);
        render_put2(p + 4, t[(b >> 3) & 3]);
        carry = (b >> 2) & 1;
    }
    render_put2(p, t[carry << 1]);
    for (int i = 2; i < 8; i += 2) render_put2(p + i, t[0]);
    render_end(line, rr);
}

void render_text2(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;

    // [blink][pixel bit]
    const uint16_t cs[2][2] = {{rr.pal[vdp.text_bg & 15], rr.pal[vdp.text_fg & 15]},
                               {rr.pal[vdp.blink_bg & 15], rr.pal[vdp.blink_fg & 15]}};
    const uint16_t bg = cs[0][0];
    const uint32_t bg2 = render_pack(bg, bg);
    uint16_t* p = rr.out;
    for (int i = 0; i < 8; i += 2) render_put2(p + i, bg2);
    p += 8;

    const uint32_t crow = uint32_t(line >> 3);
    uint8_t ntmp[80], btmp[10];
    const uint8_t* names = render_vram_run(vdp.name_base + ((crow * 80) & vdp.name_mask), 80, ntmp);
    const uint8_t* blink = render_vram_run(vdp.colour_base + ((crow * 10) & vdp.colour_mask), 10, btmp);
    const uint32_t pat = vdp.pattern_base + ((line + vdp.reg[23]) & 7);
    uint16_t carry = bg;
    // Two characters (six pixels) per step: three pair stores.
    for (int c = 0; c < 80; c += 2, p += 6) {
        const unsigned bits = blink[c >> 3];
        const uint16_t* ca = cs[(bits >> (7 - (c & 7))) & 1];
        const uint16_t* cb = cs[(bits >> (6 - (c & 7))) & 1];
        const unsigned a = TEXT2_BITS[render_vram(pat + uint32_t(names[c]) * 8)];
        const unsigned b = TEXT2_BITS[render_vram(pat + uint32_t(names[c + 1]) * 8)];
        render_put2(p, render_pack(carry, ca[a >> 2]));
        render_put2(p + 2, render_pack(ca[(a >> 1) & 1], ca[a & 1]));
        render_put2(p + 4, render_pack(cb[b >> 2], cb[(b >> 1) & 1]));
        carry = cb[b & 1];
    }
    render_put2(p, render_pack(carry, bg));
    for (int i = 2; i < 8; i += 2) render_put2(p + i, bg2);
    render_end(line, rr);
}
