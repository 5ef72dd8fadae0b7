// Sprites, scanned per drawn line from the attribute table: mode 1 straight into the row,
// mode 2 into a colour-index line the renderer merges; the collision check runs once a frame.
#include "video/sprites.h"

#include <bit>
#include <cstring>

#include "video/render.h"
#include "video/vdp.h"

namespace {

alignas(8) uint8_t line_buffer[SPRITE_MARGIN + 256 + SPRITE_MARGIN];

struct SpriteSize {
    bool wide;  // R#1 bit 1: 16 x 16
    int s;      // rows and columns
    int edge;   // Y bytes above this count as negative (Y - 256)
};

// Magnification (R#1 bit 0) is deliberately ignored.
inline SpriteSize sprite_size() {
    const bool wide = vdp.reg[1] & 0x02;
    return {wide, wide ? 16 : 8, wide ? 240 : 248};
}

// The 128-byte attribute table: a pointer into VRAM (it never crosses the end in practice).
inline const uint8_t* attributes(uint8_t* tmp) { return render_vram_run(vdp.sprite_attr_base, 128, tmp); }

// Pattern row r (0..s-1) as 16 bits, the leftmost pixel in bit 15; 8-wide rows use bits 15..8.
// 16 x 16 sprites ignore the low two bits of the number: rows 8..15 run on into the lower-left
// block, the right half is 16 bytes further.
inline unsigned pattern_row(unsigned pattern, int r, bool wide) {
    if (!wide) return unsigned(render_vram(vdp.sprite_gen_base + pattern * 8 + unsigned(r))) << 8;
    const uint32_t a = vdp.sprite_gen_base + (pattern & 0xFC) * 8 + unsigned(r);
    return unsigned(render_vram(a)) << 8 | render_vram(a + 16);
}

} // namespace

void sprites_mode1(int y, uint16_t* active) {
    const SpriteSize sz = sprite_size();
    uint8_t tmp[128];
    const uint8_t* at = attributes(tmp);

    int index[4], row[4], n = 0;
    for (int i = 0; i < 32; ++i) {
        const int yb = at[i * 4];
        if (yb == 208) break;
        const int top = yb > sz.edge ? yb - 256 : yb;
        const int r = y - top - 1;  // covered when top < y <= top + s
        if (unsigned(r) >= unsigned(sz.s)) continue;
        index[n] = i;
        row[n] = r;
        if (++n == 4) break;
    }

    // Last to first: lower-numbered sprites end up on top.
    while (n--) {
        const uint8_t* e = at + index[n] * 4;
        const unsigned c = e[3] & 15;
        if (!c) continue;
        const int x = e[1] - ((e[3] & 0x80) ? 32 : 0);
        if (x <= -sz.s) continue;
        unsigned bits = pattern_row(e[2], row[n], sz.wide);
        // Pixel x + i sits in bit 15 - i; clip to 0..255.
        if (x < 0) bits &= 0xFFFFu >> -x;
        if (x > 240) bits &= ~((1u << (x - 240)) - 1);
        const uint16_t colour = vdp.display_colour[c];
        const int right = x + 15;
        for (; bits; bits &= bits - 1) active[right - std::countr_zero(bits)] = colour;
    }
}

const uint8_t* sprites_mode2(int line) {
    uint8_t* const buf = line_buffer + SPRITE_MARGIN;
    std::memset(buf, 0, 256);
    if (vdp.reg[8] & 0x02) return buf;

    const SpriteSize sz = sprite_size();
    const int scroll = vdp.reg[23];
    uint8_t tmp[128];
    const uint8_t* at = attributes(tmp);

    int index[8], row[8], n = 0;
    for (int i = 0; i < 32; ++i) {
        const int yb = at[i * 4];
        if (yb == 216) break;
        int top = (yb - scroll) & 0xFF;
        if (top > sz.edge) top -= 256;
        const int r = line - top - 1;  // equals (line + R#23 - Y - 1) AND 0xFF when covered
        if (unsigned(r) >= unsigned(sz.s)) continue;
        index[n] = i;
        row[n] = r;
        if (++n == 8) break;
    }

    // 16 colour bytes per sprite, 512 below the attributes; the unsigned offset wraps at the
    // end of VRAM through the mask in render_vram.
    const uint32_t colours = vdp.sprite_attr_base - 512u;
    bool or_next = false;  // CC of the sprite drawn just before
    while (n--) {
        const int i = index[n];
        const uint8_t* e = at + i * 4;
        const unsigned cb = render_vram(colours + uint32_t(i) * 16 + uint32_t(row[n]));
        const uint8_t c = cb & 15;
        if (c) {
            const int x = e[1] - ((cb & 0x80) ? 32 : 0);  // -32..255: inside the margins
            unsigned bits = pattern_row(e[2], row[n], sz.wide);
            uint8_t* p = buf + x + 15;
            if (or_next) {
                for (; bits; bits &= bits - 1) p[-std::countr_zero(bits)] |= c;
            } else {
                for (; bits; bits &= bits - 1) p[-std::countr_zero(bits)] = c;
            }
        }
        or_next = cb & 0x40;
    }
    return buf;
}

void sprites_check_collision() {
    uint8_t& s0 = vdp.status[0];
    s0 = (s0 & 0x80) ? 0x9F : 0x1F;

    const SpriteSize sz = sprite_size();
    uint8_t tmp[128];
    const uint8_t* at = attributes(tmp);
    int n = 0;
    while (n < 32 && at[n * 4] != 208) ++n;
    const bool all = vdp.reg[8] & 0x20;  // TP: colour-0 sprites collide too

    const int s = sz.s;
    for (int j = 0; j < n; ++j) {
        const uint8_t* a = at + j * 4;
        if (!all && !(a[3] & 15)) continue;
        for (int k = j + 1; k < n; ++k) {
            const uint8_t* b = at + k * 4;
            if (!all && !(b[3] & 15)) continue;
            // Offsets of k from j, circular within 256, kept only when within s - 1.
            int dy = (b[0] - a[0]) & 0xFF;
            int dx = (b[1] - a[1]) & 0xFF;
            if (dy >= s && dy <= 256 - s) continue;
            if (dx >= s && dx <= 256 - s) continue;
            if (dy >= s) dy -= 256;
            if (dx >= s) dx -= 256;
            // Rows t of j against rows t - dy of k; k's pixels shifted right by dx.
            const int t0 = dy > 0 ? dy : 0, t1 = dy < 0 ? s + dy : s;
            for (int t = t0; t < t1; ++t) {
                const uint32_t pj = uint32_t(pattern_row(a[2], t, sz.wide)) << 8;
                const uint32_t pk = uint32_t(pattern_row(b[2], t - dy, sz.wide)) << 8;
                const uint32_t shifted = dx >= 0 ? pk >> dx : pk << -dx;
                if (pj & shifted) {
                    s0 |= 0x20;
                    return;
                }
            }
        }
    }
}
