// The command engine's drawing: per-mode dot addressing, the logical operations and the step
// operations that walk rectangles, lines and searches against the time budget. Each step works
// on a local copy of the state (VRAM stores through a byte pointer would otherwise force the
// compiler to reload every field) and stores it back before returning.
#include "video/vdp_command.h"

#include "video/vdp.h"

namespace {

constexpr uint8_t S2_CE = 0x01;
constexpr uint8_t S2_BD = 0x10;
constexpr uint8_t S2_TR = 0x80;

// Costs per byte or dot, indexed by (R#9 bit 1) * 4 + (R#8 bit 1) * 2 + (R#1 bit 6).
constexpr int COSTS[7][8] = {
    {439, 549, 439, 531, 366, 439, 366, 427},       // HMMV, HMMC
    {586, 952, 586, 610, 488, 720, 488, 500},       // YMMM
    {818, 1111, 818, 854, 684, 879, 684, 708},      // HMMM
    {873, 1135, 873, 1056, 732, 909, 732, 854},     // LMMV, LMCM, LMMC
    {1160, 1599, 1160, 1172, 964, 1257, 964, 977},  // LMMM
    {1063, 1259, 1063, 1161, 904, 1026, 904, 953},  // LINE
    {818, 1025, 818, 830, 696, 854, 696, 684},      // SRCH
};

// Read per call: the program may switch the display or sprites while a command runs.
inline int cost(CommandCost row) {
    const int index = ((vdp.reg[9] >> 1) & 1) * 4 + ((vdp.reg[8] >> 1) & 1) * 2 + ((vdp.reg[1] >> 6) & 1);
    return COSTS[row][index];
}

// ---- dot addressing -------------------------------------------------------------------------

// Where a dot lives: byte offset (before masking into VRAM) and the shift of its bits.
struct DotAt {
    uint32_t addr;
    int shift;
};

template <uint8_t L>
struct Layout;

template <>
struct Layout<CMD_LAYOUT_G4> {
    static constexpr uint8_t MASK = 0x0F;
    static DotAt at(int x, int y) { return {uint32_t((y & 1023) * 128 + (x >> 1)), (x & 1) ? 0 : 4}; }
};
template <>
struct Layout<CMD_LAYOUT_G5> {
    static constexpr uint8_t MASK = 0x03;
    static DotAt at(int x, int y) { return {uint32_t((y & 1023) * 128 + (x >> 2)), (3 - (x & 3)) * 2}; }
};
template <>
struct Layout<CMD_LAYOUT_G6> {
    static constexpr uint8_t MASK = 0x0F;
    static DotAt at(int x, int y) { return {uint32_t((y & 511) * 256 + (x >> 1)), (x & 1) ? 0 : 4}; }
};
template <>
struct Layout<CMD_LAYOUT_G7> {
    static constexpr uint8_t MASK = 0xFF;
    static DotAt at(int x, int y) { return {uint32_t((y & 1023) * 256 + x), 0}; }
};
template <>
struct Layout<CMD_LAYOUT_NONE> {
    static constexpr uint8_t MASK = 0xFF;
    static DotAt at(int, int) { return {0, 0}; }
};

// Negative X (left of the screen in LMMM) wraps through uint32 before the mask, so every access
// stays inside VRAM.
inline uint8_t& vram_byte(uint32_t addr) { return vdp.vram[addr & vdp.vram_mask]; }

template <uint8_t L>
inline uint8_t get_dot(int x, int y) {
    if constexpr (L == CMD_LAYOUT_NONE) {
        return 0;
    } else {
        const DotAt d = Layout<L>::at(x, y);
        return uint8_t((vram_byte(d.addr) >> d.shift) & Layout<L>::MASK);
    }
}

// The logical operation on one dot; only the dot's own bits of the byte change.
template <uint8_t L>
inline void put_dot(int x, int y, uint8_t s, uint8_t lo) {
    if constexpr (L == CMD_LAYOUT_NONE) {
        return;
    } else {
        constexpr unsigned M = Layout<L>::MASK;
        if ((lo & 8) && s == 0) return;  // T-variants leave the dot for colour 0
        const DotAt at = Layout<L>::at(x, y);
        uint8_t& b = vram_byte(at.addr);
        const unsigned d = (b >> at.shift) & M;
        unsigned r;
        switch (lo & 7) {
        case 0: r = s; break;
        case 1: r = d & s; break;
        case 2: r = d | s; break;
        case 3: r = d ^ s; break;
        case 4: r = ~unsigned(s); break;
        default: return;  // NOP codes
        }
        b = uint8_t((b & ~(M << at.shift)) | ((r & M) << at.shift));
    }
}

// Whole bytes for the high-speed commands: the byte holding dot (x, y).
template <uint8_t L>
inline uint8_t get_byte(int x, int y) {
    if constexpr (L == CMD_LAYOUT_NONE) return 0;
    else return vram_byte(Layout<L>::at(x, y).addr);
}

template <uint8_t L>
inline void put_byte(int x, int y, uint8_t value) {
    if constexpr (L != CMD_LAYOUT_NONE) vram_byte(Layout<L>::at(x, y).addr) = value;
}

// ---- ends of commands -----------------------------------------------------------------------

inline void put10(int r, int value) {
    vdp.reg[r] = uint8_t(value);
    vdp.reg[r + 1] = uint8_t((value >> 8) & 3);
}

// Block commands leave DY, SY (when it moved) and the remaining NY where the chip stopped.
void end_block(CommandState& c, bool sy_moved) {
    put10(38, c.dy);
    if (sy_moved) put10(34, c.sy);
    put10(42, c.ny);
    vdp.status[2] &= uint8_t(~S2_CE);
    c.step = nullptr;
}

// Row end of the block commands: NY counts down (0 means 1024 rows), Y moves, and a Y
// reaching -1 also stops.
inline bool next_row_dy(CommandState& c) {
    c.ny = (c.ny - 1) & 1023;
    c.dy += c.ty;
    return c.ny == 0 || c.dy == -1;
}

inline bool next_row_sy(CommandState& c) {
    c.ny = (c.ny - 1) & 1023;
    c.sy += c.ty;
    return c.ny == 0 || c.sy == -1;
}

inline bool next_row_both(CommandState& c) {
    c.ny = (c.ny - 1) & 1023;
    c.sy += c.ty;
    c.dy += c.ty;
    return c.ny == 0 || c.sy == -1 || c.dy == -1;
}

// NX counts down in 10 bits, so NX = 0 runs to the screen edge (or 1024 items in LMMM).
inline bool count_out(int& anx) {
    anx = (anx - 1) & 1023;
    return anx == 0;
}

// ---- step operations ------------------------------------------------------------------------

template <uint8_t L>
void step_srch() {
    CommandState c = vdp_cmd;
    const int k = cost(COST_SRCH);
    const bool eq = c.anx != 0;
    bool done = false;
    while (c.budget > 0) {
        c.budget -= k;
        if ((get_dot<L>(c.asx, c.sy) == c.cl) != eq) {
            vdp.status[2] |= S2_BD;
            done = true;
            break;
        }
        c.asx += c.tx;
        if (c.asx & c.mx) {
            vdp.status[2] &= uint8_t(~S2_BD);
            done = true;
            break;
        }
    }
    if (done) {
        vdp.status[8] = uint8_t(c.asx);
        vdp.status[9] = uint8_t((c.asx >> 8) | 0xFE);
        vdp.status[2] &= uint8_t(~S2_CE);
        c.step = nullptr;
    }
    vdp_cmd = c;
}

template <uint8_t L>
void step_line() {
    CommandState c = vdp_cmd;
    const int k = cost(COST_LINE);
    bool done = false;
    while (c.budget > 0) {
        put_dot<L>(c.dx, c.dy, c.cl, c.lo);
        c.budget -= k;
        c.asx -= c.ny;
        if (!c.maj) {
            if (c.asx < 0) {
                c.asx += c.anx;
                c.dy += c.ty;
            }
            c.dx += c.tx;
        } else {
            if (c.asx < 0) {
                c.asx += c.anx;
                c.dx += c.tx;
            }
            c.dy += c.ty;
        }
        if (c.adx++ == c.anx || (c.dx & c.mx)) {
            done = true;
            break;
        }
    }
    if (done) {
        put10(38, c.dy);
        vdp.status[2] &= uint8_t(~S2_CE);
        c.step = nullptr;
    }
    vdp_cmd = c;
}

template <uint8_t L>
void step_lmmv() {
    CommandState c = vdp_cmd;
    const int k = cost(COST_LMMV);
    while (c.budget > 0) {
        put_dot<L>(c.adx, c.dy, c.cl, c.lo);
        c.budget -= k;
        c.adx += c.tx;
        if (count_out(c.anx) || (c.adx & c.mx)) {
            if (next_row_dy(c)) {
                end_block(c, false);
                break;
            }
            c.adx = c.dx;
            c.anx = c.nx;
        }
    }
    vdp_cmd = c;
}

template <uint8_t L>
void step_lmmm() {
    CommandState c = vdp_cmd;
    const int k = cost(COST_LMMM);
    while (c.budget > 0) {
        put_dot<L>(c.adx, c.dy, get_dot<L>(c.asx, c.sy), c.lo);
        c.budget -= k;
        c.asx += c.tx;
        c.adx += c.tx;
        if (count_out(c.anx)) {
            if (next_row_both(c)) {
                end_block(c, true);
                break;
            }
            c.asx = c.sx;
            c.adx = c.dx;
            c.anx = c.nx;
        }
    }
    vdp_cmd = c;
}

// The CPU-fed and CPU-read commands move one item per call, and only once the previous item
// has been taken (TR clear); the caller has checked the budget.
template <uint8_t L>
void step_lmcm() {
    if (vdp.status[2] & S2_TR) return;
    CommandState c = vdp_cmd;
    const uint8_t dot = get_dot<L>(c.asx, c.sy);
    vdp.status[7] = vdp.reg[44] = dot;
    vdp.status[2] |= S2_TR;
    c.budget -= cost(COST_LMMV);
    c.asx += c.tx;
    if (count_out(c.anx) || (c.asx & c.mx)) {
        if (next_row_sy(c)) {
            end_block(c, true);
        } else {
            c.asx = c.sx;
            c.anx = c.nx;
        }
    }
    vdp_cmd = c;
}

template <uint8_t L>
void step_lmmc() {
    if (vdp.status[2] & S2_TR) return;
    CommandState c = vdp_cmd;
    c.cl = uint8_t(vdp.reg[44] & Layout<L>::MASK);
    vdp.status[7] = c.cl;
    put_dot<L>(c.adx, c.dy, c.cl, c.lo);
    vdp.status[2] |= S2_TR;
    c.budget -= cost(COST_LMMV);
    c.adx += c.tx;
    if (count_out(c.anx) || (c.adx & c.mx)) {
        if (next_row_dy(c)) {
            end_block(c, false);
        } else {
            c.adx = c.dx;
            c.anx = c.nx;
        }
    }
    vdp_cmd = c;
}

template <uint8_t L>
void step_hmmv() {
    CommandState c = vdp_cmd;
    const int k = cost(COST_HMMV);
    while (c.budget > 0) {
        put_byte<L>(c.adx, c.dy, c.cl);
        c.budget -= k;
        c.adx += c.tx;
        if (count_out(c.anx) || (c.adx & c.mx)) {
            if (next_row_dy(c)) {
                end_block(c, false);
                break;
            }
            c.adx = c.dx;
            c.anx = c.nx;
        }
    }
    vdp_cmd = c;
}

template <uint8_t L>
void step_hmmm() {
    CommandState c = vdp_cmd;
    const int k = cost(COST_HMMM);
    while (c.budget > 0) {
        put_byte<L>(c.adx, c.dy, get_byte<L>(c.asx, c.sy));
        c.budget -= k;
        c.asx += c.tx;
        c.adx += c.tx;
        if (count_out(c.anx) || (c.asx & c.mx) || (c.adx & c.mx)) {
            if (next_row_both(c)) {
                end_block(c, true);
                break;
            }
            c.asx = c.sx;
            c.adx = c.dx;
            c.anx = c.nx;
        }
    }
    vdp_cmd = c;
}

// YMMM copies the strip from DX to the screen edge; SX plays no part.
template <uint8_t L>
void step_ymmm() {
    CommandState c = vdp_cmd;
    const int k = cost(COST_YMMM);
    while (c.budget > 0) {
        put_byte<L>(c.adx, c.dy, get_byte<L>(c.adx, c.sy));
        c.budget -= k;
        c.adx += c.tx;
        if (c.adx & c.mx) {
            if (next_row_both(c)) {
                end_block(c, true);
                break;
            }
            c.adx = c.dx;
        }
    }
    vdp_cmd = c;
}

template <uint8_t L>
void step_hmmc() {
    if (vdp.status[2] & S2_TR) return;
    CommandState c = vdp_cmd;
    put_byte<L>(c.adx, c.dy, vdp.reg[44]);
    vdp.status[2] |= S2_TR;
    c.budget -= cost(COST_HMMV);
    c.adx += c.tx;
    if (count_out(c.anx) || (c.adx & c.mx)) {
        if (next_row_dy(c)) {
            end_block(c, false);
        } else {
            c.adx = c.dx;
            c.anx = c.nx;
        }
    }
    vdp_cmd = c;
}

template <uint8_t L>
constexpr CommandStep STEPS[10] = {
    step_srch<L>, step_line<L>, step_lmmv<L>, step_lmmm<L>, step_lmcm<L>,
    step_lmmc<L>, step_hmmv<L>, step_hmmm<L>, step_ymmm<L>, step_hmmc<L>,
};

constexpr const CommandStep* STEPS_BY_LAYOUT[5] = {
    STEPS<CMD_LAYOUT_G4>, STEPS<CMD_LAYOUT_G5>, STEPS<CMD_LAYOUT_G6>,
    STEPS<CMD_LAYOUT_G7>, STEPS<CMD_LAYOUT_NONE>,
};

} // namespace

CommandStep vdp_command_step_for(int cm, uint8_t layout) {
    if (cm < 6 || cm > 15 || layout > CMD_LAYOUT_NONE) return nullptr;
    return STEPS_BY_LAYOUT[layout][cm - 6];
}

uint8_t vdp_command_point(uint8_t layout, int x, int y) {
    switch (layout) {
    case CMD_LAYOUT_G4: return get_dot<CMD_LAYOUT_G4>(x, y);
    case CMD_LAYOUT_G5: return get_dot<CMD_LAYOUT_G5>(x, y);
    case CMD_LAYOUT_G6: return get_dot<CMD_LAYOUT_G6>(x, y);
    case CMD_LAYOUT_G7: return get_dot<CMD_LAYOUT_G7>(x, y);
    default: return 0;
    }
}

void vdp_command_pset(uint8_t layout, int x, int y, uint8_t colour, uint8_t lo) {
    switch (layout) {
    case CMD_LAYOUT_G4: put_dot<CMD_LAYOUT_G4>(x, y, colour, lo); break;
    case CMD_LAYOUT_G5: put_dot<CMD_LAYOUT_G5>(x, y, colour, lo); break;
    case CMD_LAYOUT_G6: put_dot<CMD_LAYOUT_G6>(x, y, colour, lo); break;
    case CMD_LAYOUT_G7: put_dot<CMD_LAYOUT_G7>(x, y, colour, lo); break;
    default: break;
    }
}
