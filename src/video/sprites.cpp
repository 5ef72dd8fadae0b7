// Sprites, scanned per drawn line from the attribute table: mode 1 straight into the row,
// mode 2 into a colour-index line the renderer merges; the collision check runs once a frame.
#include "video/sprites.h"

#include <array>
#include <bit>
#include <cstring>

#include "video/render.h"
#include "video/vdp.h"

namespace {

alignas(8) uint8_t line_buffer[SPRITE_MARGIN + 256 + SPRITE_MARGIN];
// Some sprite drew into line_buffer since its 256 pixels were last cleared.
bool line_drawn = false;

struct SpriteSize {
    bool wide;  // R#1 bit 1: 16 x 16
    int s;      // rows and columns
};

// Magnification (R#1 bit 0) is deliberately ignored.
inline SpriteSize sprite_size() {
    const bool wide = vdp.reg[1] & 0x02;
    return {wide, wide ? 16 : 8};
}

// Minus the line above a sprite by its Y byte (the scrolled Y in mode 2), for 8 and 16 rows:
// row r of the sprite shows on line Y + 1 + r, so r = line + BELOW[Y] when that is in 0..s-1.
// Y bytes above `edge` (256 - s) count as negative (Y - 256).
constexpr std::array<int16_t, 256> make_below(int edge) {
    std::array<int16_t, 256> t{};
    for (int yb = 0; yb < 256; ++yb) t[size_t(yb)] = int16_t(-((yb > edge ? yb - 256 : yb) + 1));
    return t;
}
constexpr std::array<int16_t, 256> BELOW8 = make_below(248), BELOW16 = make_below(240);
inline const int16_t* below(const SpriteSize& sz) { return sz.wide ? BELOW16.data() : BELOW8.data(); }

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

    const int16_t* const rel = below(sz);
    int index[4], row[4], n = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 32; ++i) {
        const unsigned yb = at[i * 4];
        if (yb == 208) break;
        const int r = rel[yb] + y;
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

const uint8_t* sprites_mode2(int line, bool& any) {
    uint8_t* const buf = line_buffer + SPRITE_MARGIN;
    if (line_drawn) {
        std::memset(buf, 0, 256);
        line_drawn = false;
    }
    any = false;
    if (vdp.reg[8] & 0x02) return buf;
    bool drawn = false;

    const SpriteSize sz = sprite_size();
    const int scroll = vdp.reg[23];
    uint8_t tmp[128];
    const uint8_t* at = attributes(tmp);

    const int16_t* const rel = below(sz);
    int index[8], row[8], n = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 32; ++i) {
        const unsigned yb = at[i * 4];
        if (yb == 216) break;
        // Equals (line + R#23 - Y - 1) AND 0xFF when covered.
        const int r = rel[(yb - scroll) & 0xFF] + line;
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
            drawn |= bits != 0;
            uint8_t* p = buf + x + 15;
            if (or_next) {
                for (; bits; bits &= bits - 1) p[-std::countr_zero(bits)] |= c;
            } else {
                for (; bits; bits &= bits - 1) p[-std::countr_zero(bits)] = c;
            }
        }
        or_next = cb & 0x40;
    }
    any = line_drawn = drawn;
    return buf;
}

const uint8_t* sprites_mode2(int line) {
    bool any;
    return sprites_mode2(line, any);
}

void sprites_check_collision() {
    uint8_t& s0 = vdp.status[0];
    s0 = (s0 & 0x80) ? 0x9F : 0x1F;

    const SpriteSize sz = sprite_size();
    uint8_t tmp[128];
    const uint8_t* at = attributes(tmp);
    const bool all = vdp.reg[8] & 0x20;  // TP: colour-0 sprites collide too
    const int s = sz.s;

    // The sprites that can collide, up to the first Y of 208. Their pattern rows (bit 23 - i is
    // pixel i) are fetched when a pair first needs them, with the OR of the rows (the columns
    // used) and a bit per non-empty row.
    struct Candidate {
        int y, x;
        unsigned pattern;
        bool fetched;
        uint32_t columns, used_rows;
        uint32_t rows[16];
    };
    Candidate sp[32];
    int n = 0;
    for (int i = 0; i < 32 && at[i * 4] != 208; ++i) {
        const uint8_t* e = at + i * 4;
        if (!all && !(e[3] & 15)) continue;
        sp[n].y = e[0];
        sp[n].x = e[1];
        sp[n].pattern = e[2];
        sp[n].fetched = false;
        ++n;
    }
    auto fetch = [&](Candidate& t) {
        if (t.fetched) return;
        t.fetched = true;
        uint32_t columns = 0, used = 0;
        for (int r = 0; r < s; ++r) {
            const uint32_t bits = uint32_t(pattern_row(t.pattern, r, sz.wide)) << 8;
            t.rows[r] = bits;
            columns |= bits;
            used |= uint32_t(bits != 0) << r;
        }
        t.columns = columns;
        t.used_rows = used;
    };

    for (int j = 0; j < n; ++j) {
        Candidate& a = sp[j];
        for (int k = j + 1; k < n; ++k) {
            Candidate& b = sp[k];
            // Offsets of k from j, circular within 256, kept only when within s - 1.
            const int dy = ((b.y - a.y + s - 1) & 0xFF) - (s - 1);
            if (dy >= s) continue;
            const int dx = ((b.x - a.x + s - 1) & 0xFF) - (s - 1);
            if (dx >= s) continue;
            fetch(a);
            if (!a.used_rows) break;  // without pixels j meets nothing
            fetch(b);
            // Rows t of j against rows t - dy of k; k's pixels shifted right by dx. A pair
            // without a shared column or without non-empty rows facing each other cannot meet.
            const uint32_t ck = dx >= 0 ? b.columns >> dx : b.columns << -dx;
            const uint32_t uk = dy >= 0 ? b.used_rows << dy : b.used_rows >> -dy;
            if (!(a.columns & ck) || !(a.used_rows & uk)) continue;
            const int t0 = dy > 0 ? dy : 0, t1 = dy < 0 ? s + dy : s;
            bool hit = false;
            if (dx >= 0) {
                for (int t = t0; t < t1; ++t) hit |= (a.rows[t] & (b.rows[t - dy] >> dx)) != 0;
            } else {
                for (int t = t0; t < t1; ++t) hit |= (a.rows[t] & (b.rows[t - dy] << -dx)) != 0;
            }
            if (hit) {
                s0 |= 0x20;
                return;
            }
        }
    }
}
