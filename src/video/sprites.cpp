// Sprites, looked up per line from the attribute table: the status of every active line (limits,
// numbers, collisions), mode 1 drawn straight into the row, mode 2 into a colour-index line the
// renderer merges.
#include "video/sprites.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "video/render.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

namespace {

alignas(8) uint8_t line_buffer[SPRITE_MARGIN + 256 + SPRITE_MARGIN];
// Some sprite drew into line_buffer since its 256 pixels were last cleared.
bool line_drawn = false;

// Sprite mode by screen mode index: 0 none (text, unused), 1 or 2.
constexpr uint8_t SPRITE_MODE[14] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 0, 2, 2, 2, 0};

struct SpriteSize {
    bool wide;  // R#1 bit 1 (SI): 16 x 16 patterns
    int mag;    // R#1 bit 0 (MAG): each pattern dot shown as 2 x 2 pixels
    int s;      // lines and pixels covered: 8, 16 or 32
};

inline SpriteSize sprite_size() {
    const bool wide = vdp.reg[1] & 0x02;
    const int mag = vdp.reg[1] & 0x01;
    return {wide, mag, (wide ? 16 : 8) << mag};
}

// What a look-up depends on besides the table's contents: its base (a multiple of 128), the size
// and the sprite mode.
inline uint32_t look_up_key(int mode, const SpriteSize& sz) {
    return vdp.sprite_attr_base | uint32_t(sz.s) | uint32_t(mode) << 6;
}

// A pattern byte with every bit doubled (bit b to bits 2b and 2b + 1).
constexpr std::array<uint16_t, 256> make_doubled() {
    std::array<uint16_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            if (v & (1 << b)) t[size_t(v)] = uint16_t(t[size_t(v)] | 3u << (2 * b));
    return t;
}
constexpr std::array<uint16_t, 256> DOUBLED = make_doubled();

// Pattern row r (0..7 or 0..15) as pixels: bit k is pixel s - 1 - k of the sprite, so the
// leftmost pixel is bit s - 1. 16 x 16 sprites ignore the low two bits of the number: rows
// 8..15 run on into the lower-left block, the right half is 16 bytes further.
inline uint32_t pattern_bits(unsigned pattern, int r, const SpriteSize& sz) {
    if (!sz.wide) {
        const unsigned b = render_vram(vdp.sprite_gen_base + pattern * 8 + unsigned(r));
        return sz.mag ? DOUBLED[b] : b;
    }
    const uint32_t a = vdp.sprite_gen_base + (pattern & 0xFC) * 8 + unsigned(r);
    const unsigned left = render_vram(a), right = render_vram(a + 16);
    return sz.mag ? uint32_t(DOUBLED[left]) << 16 | DOUBLED[right] : left << 8 | right;
}

// The 128-byte attribute table, in VRAM: its base is a multiple of 128, so it never runs past the
// end.
inline const uint8_t* attributes() { return vdp.vram + (vdp.sprite_attr_base & vdp.vram_mask); }

// 16 colour bytes per sprite, 512 below the attributes; the unsigned offset wraps at the end of
// VRAM through the mask in render_vram. Bit 7 EC, bit 6 CC, bit 5 IC, bits 0-3 colour.
inline uint8_t colour_byte(int i, int row) {
    return render_vram(vdp.sprite_attr_base - 512u + uint32_t(i) * 16 + uint32_t(row));
}

// The chip's look-up of scrolled line d (line + R#23): the entries are taken in order up to the
// terminator (Y 208 in mode 1, 216 in mode 2) or entry 31; a sprite covers d when d - Y - 1
// (within 0..255) is below its size. After 4 (mode 1) or 8 (mode 2) covering sprites the next one
// ends the look-up as the overflow.
struct Scan {
    int n;
    uint8_t index[8];
    uint8_t below[8];  // d - Y - 1: lines of the sprite above d
    uint8_t number;    // the overflowing sprite, else the last looked at (terminator, or 31)
    bool overflow;
    int span;          // with SPAN: the lines d .. d + span - 1 look up alike
};

template <bool SPAN>
inline void scan(const uint8_t* at, int d, int mode, const SpriteSize& sz, Scan& out) {
    const unsigned end = mode == 1 ? 208 : 216;
    const int limit = mode == 1 ? 4 : 8;
    const unsigned s = unsigned(sz.s);
    unsigned span = 256;
    int n = 0, i = 0;
    bool overflow = false;
    for (; i < 32; ++i) {
        const unsigned yb = at[i * 4];
        if (yb == end) break;
        const unsigned r = (unsigned(d) - yb - 1) & 0xFF;
        // Lines until this sprite starts or stops covering.
        if constexpr (SPAN) span = std::min(span, (r < s ? s : 256u) - r);
        if (r >= s) continue;
        if (n == limit) {
            overflow = true;
            break;
        }
        out.index[n] = uint8_t(i);
        out.below[n] = uint8_t(r);
        ++n;
    }
    out.n = n;
    out.number = uint8_t(i < 32 ? i : 31);
    out.overflow = overflow;
    out.span = int(span);
}

// The last full look-up, valid for the scrolled lines band.d .. band.d + span - 1 (modulo 256)
// while the table and the key stay: within those lines no sprite starts or stops covering, so
// only the rows move on.
constexpr uint32_t NO_KEY = ~0u;
struct Band {
    uint32_t key;       // NO_KEY: none
    bool command_busy;  // the command engine ran at the last look-up
    int d;
    Scan scan;
};
Band band{NO_KEY, false, 0, {}};

// The sprites a line shows, in priority order: entry index[k], its pattern row
// (below[k] + moved) >> mag.
struct LineSprites {
    int n;
    const uint8_t* index;
    const uint8_t* below;
    int moved;
};

inline bool band_covers(int d, uint32_t key) { return band.key == key && ((d - band.d) & 0xFF) < band.scan.span; }

// Scrolled line d from the band when it covers the line, else from a look-up into `own`.
inline LineSprites line_sprites(int d, int mode, const SpriteSize& sz, Scan& own) {
    if (band_covers(d, look_up_key(mode, sz))) [[likely]]
        return {band.scan.n, band.scan.index, band.scan.below, (d - band.d) & 0xFF};
    scan<false>(attributes(), d, mode, sz, own);
    return {own.n, own.index, own.below, 0};
}

inline int row_of(const LineSprites& l, int k, const SpriteSize& sz) { return (l.below[k] + l.moved) >> sz.mag; }

// Collision on display line `line`: the first pixel (0..255) where set pixels of two sprites of
// the list meet. Mode 1 takes every sprite of a nonzero colour; mode 2 the colour of the row's
// colour byte, and not the sprites with CC (combined with the one before) or IC set. With TP
// (R#8 bit 5) colour 0 takes part too.
void collide(int line, const uint8_t* at, int mode, const SpriteSize& sz, const LineSprites& list) {
    const bool tp = vdp.reg[8] & 0x20;
    int which[8], m = 0;
    bool ec[8];
    for (int k = 0; k < list.n; ++k) {
        const int i = list.index[k];
        const unsigned cb = mode == 1 ? at[i * 4 + 3] : colour_byte(i, row_of(list, k, sz));
        if (mode == 2 && (cb & 0x60)) continue;
        if (!(cb & 15) && !tp) continue;
        ec[m] = cb & 0x80;
        which[m++] = k;
    }
    if (m < 2) return;

    // Pixels -32..287 in ten words, pixel p at bit 31 - (p + 32) % 32 of word (p + 32) / 32;
    // words 0 and 9 are off the screen.
    uint32_t used[10] = {}, met[10] = {};
    for (int j = 0; j < m; ++j) {
        const int k = which[j];
        const uint8_t* e = at + list.index[k] * 4;
        const uint32_t bits = pattern_bits(e[2], row_of(list, k, sz), sz) << (32 - sz.s);
        if (!bits) continue;
        const int p = e[1] - (ec[j] ? 32 : 0) + 32;  // 0..287
        const int w = p >> 5;
        const uint64_t placed = uint64_t(bits) << (32 - (p & 31));
        const uint32_t a = uint32_t(placed >> 32), b = uint32_t(placed);
        met[w] |= used[w] & a;
        used[w] |= a;
        met[w + 1] |= used[w + 1] & b;
        used[w + 1] |= b;
    }
    for (int w = 1; w < 9; ++w) {
        if (!met[w]) continue;
        const int x = (w - 1) * 32 + std::countl_zero(met[w]) + 12;
        const int y = line + 8;
        vdp.status[0] |= 0x20;
        vdp.status[3] = uint8_t(x);
        vdp.status[4] = uint8_t(0xFE | x >> 8);
        vdp.status[5] = uint8_t(y);
        vdp.status[6] = uint8_t(0xFC | ((y >> 8) & 3));
        return;
    }
}

} // namespace

SpriteQuiet sprite_quiet{};
uint32_t sprite_attr_watch = 0;

void sprites_table_written() {
    band.key = NO_KEY;
    sprites_status_read();
}

void sprites_line_look(int line) {
    const int mode = SPRITE_MODE[vdp.mode < 14 ? vdp.mode : 0];
    if (line >= ((vdp.reg[9] & 0x80) ? 212 : 192) || !mode || !(vdp.reg[1] & 0x40) || (vdp.reg[8] & 0x02)) {
        sprite_quiet = {~0u >> 1, true};  // the rest of the frame, or until a register changes
        return;
    }
    const SpriteSize sz = sprite_size();
    const uint32_t key = look_up_key(mode, sz);
    const int d = (line + vdp.reg[23]) & 0xFF;
    const uint8_t* at = attributes();
    // A running command may write the table at any time; after it ends, once more.
    const bool busy = vdp_cmd.step != nullptr;
    if (busy || band.command_busy || !band_covers(d, key)) {
        scan<true>(at, d, mode, sz, band.scan);
        band.key = key;
        band.d = d;
    }
    band.command_busy = busy;

    const Scan& sc = band.scan;
    const int moved = (d - band.d) & 0xFF;
    uint8_t& s0 = vdp.status[0];
    if (!(s0 & 0x40)) s0 = uint8_t((s0 & 0xA0) | (sc.overflow ? 0x40 : 0) | sc.number);
    if (sc.n >= 2 && !(s0 & 0x20)) collide(line, at, mode, sz, {sc.n, sc.index, sc.below, moved});
    // The rest of the band changes nothing more unless sprites may still meet; a command, a
    // register or a read of S#0 ends it early.
    if (!busy && (sc.n < 2 || (s0 & 0x20))) sprite_quiet = {unsigned(line + sc.span - moved - 1), false};
}

void sprites_mode1(int y, uint16_t* active) {
    const SpriteSize sz = sprite_size();
    Scan own;
    const LineSprites list = line_sprites(y, 1, sz, own);
    if (!list.n) return;
    const uint8_t* at = attributes();

    // Last to first: lower-numbered sprites end up on top.
    const int s = sz.s;
    for (int k = list.n; k--;) {
        const uint8_t* e = at + list.index[k] * 4;
        const unsigned c = e[3] & 15;
        if (!c) continue;
        const int x = e[1] - ((e[3] & 0x80) ? 32 : 0);
        if (x <= -s) continue;
        uint32_t bits = pattern_bits(e[2], row_of(list, k, sz), sz);
        // Pixel x + s - 1 - k sits in bit k; clip to 0..255.
        if (x < 0) bits &= (1u << (x + s)) - 1;
        if (x + s > 256) bits &= ~((1u << (x + s - 256)) - 1);
        const uint16_t colour = vdp.display_colour[c];
        const int right = x + s - 1;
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
    Scan own;
    const LineSprites list = line_sprites((line + vdp.reg[23]) & 0xFF, 2, sz, own);
    if (!list.n) return buf;
    const uint8_t* at = attributes();

    const int s = sz.s;
    bool or_next = false;  // CC of the sprite drawn just before
    for (int k = list.n; k--;) {
        const int i = list.index[k];
        const uint8_t* e = at + i * 4;
        const int row = row_of(list, k, sz);
        const unsigned cb = colour_byte(i, row);
        const uint8_t c = cb & 15;
        if (c) {
            const int x = e[1] - ((cb & 0x80) ? 32 : 0);  // -32..255: inside the margins
            uint32_t bits = pattern_bits(e[2], row, sz);
            drawn |= bits != 0;
            uint8_t* p = buf + x + s - 1;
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
