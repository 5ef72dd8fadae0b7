// The pattern modes: graphic 1, graphic 2, multicolour (mode-1 sprites drawn over the row)
// and graphic 3 (mode-2 sprite line merged per pixel).
#include "video/render.h"

#include <cstring>

#include "video/sprites.h"

namespace {

// Eight pixels of a pattern byte as four pair stores, MSB first.
inline void draw8(uint16_t* p, unsigned b, uint16_t fg, uint16_t bg) {
    const uint32_t t[4] = {render_pack(bg, bg), render_pack(bg, fg), render_pack(fg, bg), render_pack(fg, fg)};
    render_put2(p, t[b >> 6]);
    render_put2(p + 2, t[(b >> 4) & 3]);
    render_put2(p + 4, t[(b >> 2) & 3]);
    render_put2(p + 6, t[b & 3]);
}

inline int scrolled(int line) { return (line + vdp.reg[23]) & 0xFF; }

inline const uint8_t* name_row(int y, uint8_t* tmp) {
    return render_vram_run(vdp.name_base + uint32_t(y >> 3) * 32, 32, tmp);
}

inline void mode1_sprites(int y, uint16_t* active) {
    if (!(vdp.reg[8] & 0x02)) sprites_mode1(y, active);
}

} // namespace

void render_graphic1(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    const int y = scrolled(line);
    uint8_t tmp[32];
    const uint8_t* names = name_row(y, tmp);
    const uint32_t pat = vdp.pattern_base + uint32_t(y & 7);
    for (int col = 0; col < 32; ++col) {
        const uint32_t ch = names[col];
        const unsigned c = render_vram(vdp.colour_base + (ch >> 3));
        draw8(rr.out + col * 8, render_vram(pat + ch * 8), rr.pal[c >> 4], rr.pal[c & 15]);
    }
    mode1_sprites(y, rr.out);
    render_end(line, rr);
}

void render_graphic2(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    const int y = scrolled(line);
    uint8_t tmp[32];
    const uint8_t* names = name_row(y, tmp);
    const uint32_t third = uint32_t(y >> 6) * 2048 + uint32_t(y & 7);
    for (int col = 0; col < 32; ++col) {
        const uint32_t idx = third + uint32_t(names[col]) * 8;
        const unsigned b = render_vram(vdp.pattern_base + (idx & vdp.pattern_mask));
        const unsigned c = render_vram(vdp.colour_base + (idx & vdp.colour_mask));
        draw8(rr.out + col * 8, b, rr.pal[c >> 4], rr.pal[c & 15]);
    }
    mode1_sprites(y, rr.out);
    render_end(line, rr);
}

void render_multicolour(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    const int y = scrolled(line);
    uint8_t tmp[32];
    const uint8_t* names = name_row(y, tmp);
    const uint32_t pat = vdp.pattern_base + uint32_t((y >> 2) & 7);
    uint16_t* p = rr.out;
    for (int col = 0; col < 32; ++col, p += 8) {
        const unsigned c = render_vram(pat + uint32_t(names[col]) * 8);
        const uint16_t hi = rr.pal[c >> 4], lo = rr.pal[c & 15];
        const uint32_t h2 = render_pack(hi, hi), l2 = render_pack(lo, lo);
        render_put2(p, h2);
        render_put2(p + 2, h2);
        render_put2(p + 4, l2);
        render_put2(p + 6, l2);
    }
    mode1_sprites(y, rr.out);
    render_end(line, rr);
}

void render_graphic3(int line) {
    const uint16_t border = render_palette(vdp.text_bg & 15);
    RenderRow rr;
    if (!render_begin(line, border, border, rr)) return;
    const uint8_t* spr = sprites_mode2(line);
    const int y = scrolled(line);
    uint8_t tmp[32];
    const uint8_t* names = name_row(y, tmp);
    const uint32_t third = uint32_t(y >> 6) * 2048 + uint32_t(y & 7);
    for (int col = 0; col < 32; ++col) {
        const uint32_t idx = third + uint32_t(names[col]) * 8;
        const unsigned b = render_vram(vdp.pattern_base + (idx & vdp.pattern_mask));
        const unsigned c = render_vram(vdp.colour_base + (idx & vdp.colour_mask));
        const uint16_t fg = rr.pal[c >> 4], bg = rr.pal[c & 15];
        uint16_t* p = rr.out + col * 8;
        const uint8_t* s = spr + col * 8;
        uint64_t any;
        std::memcpy(&any, s, 8);
        if (!any) {
            draw8(p, b, fg, bg);
            continue;
        }
        for (int i = 0; i < 8; ++i)
            p[i] = s[i] ? rr.pal[s[i] & 15] : (((b << i) & 0x80) ? fg : bg);
    }
    render_end(line, rr);
}
