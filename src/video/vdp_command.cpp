// The command engine's control: decoding R#46, setting up the running command, the CPU's
// R#44 / S#7 hand-shake and the per-line budget. The drawing itself is in vdp_command_steps.cpp.
#include "video/vdp_command.h"

#include <cstdio>

#include "machine/msx.h"
#include "machine/state_io.h"
#include "video/vdp.h"

namespace {

constexpr uint8_t S2_CE = 0x01;
constexpr uint8_t S2_TR = 0x80;
constexpr int LINE_BUDGET = 12500;

struct LayoutInfo {
    uint8_t mask;  // colour bits of one dot
    int dots_per_byte;
    int width;     // MX
};
constexpr LayoutInfo LAYOUTS[5] = {
    {0x0F, 2, 256},  // graphic 4
    {0x03, 4, 512},  // graphic 5
    {0x0F, 2, 512},  // graphic 6
    {0xFF, 1, 256},  // graphic 7
    {0xFF, 1, 256},  // no bitmap: dots are not reached
};

// YJK keeps the mode index of graphic 6 / 7, so it draws as those.
uint8_t layout_of_mode(uint8_t mode) {
    switch (mode) {
    case VDP_MODE_GRAPHIC4: return CMD_LAYOUT_G4;
    case VDP_MODE_GRAPHIC5: return CMD_LAYOUT_G5;
    case VDP_MODE_GRAPHIC6: return CMD_LAYOUT_G6;
    case VDP_MODE_GRAPHIC7: return CMD_LAYOUT_G7;
    default: return CMD_LAYOUT_NONE;
    }
}

constexpr const char* COMMAND_NAMES[16] = {
    " ABRT", " ????", " ????", " ????", "POINT", " PSET", " SRCH", " LINE",
    " LMMV", " LMMM", " LMCM", " LMMC", " HMMV", " HMMM", " YMMM", " HMMC",
};
constexpr const char* OPERATION_NAMES[16] = {
    "SET ", "AND ", "OR  ", "XOR ", "NOT ", "NOP ", "NOP ", "NOP ",
    "TSET", "TAND", "TOR ", "TXOR", "TNOT", "NOP ", "NOP ", "NOP ",
};

inline int reg9(int r) { return vdp.reg[r] | ((vdp.reg[r + 1] & 1) << 8); }
inline int reg10(int r) { return vdp.reg[r] | ((vdp.reg[r + 1] & 3) << 8); }

void trace_start(uint8_t value) {
    const uint8_t arg = vdp.reg[45];
    const int nx = reg10(40), ny = reg10(42);
    std::printf("V9938: Opcode %02Xh %s-%s (%d,%d)->(%d,%d),%d [%d,%d]%s\n", value,
                COMMAND_NAMES[value >> 4], OPERATION_NAMES[value & 15], reg9(32), reg10(34),
                reg9(36), reg10(38), vdp.reg[44], (arg & 0x04) ? -nx : nx, (arg & 0x08) ? -ny : ny,
                (arg & 0x70) ? " on ExtVRAM" : "");
}

} // namespace

void vdp_command_reset() { vdp_cmd = CommandState{}; }

void vdp_command_start(uint8_t value) {
    // Commands need a bitmap screen: below graphic 4 the chip ignores them.
    if (vdp.mode < VDP_MODE_GRAPHIC4) return;
    const int cm = value >> 4;
    const uint8_t layout = layout_of_mode(vdp.mode);
    const LayoutInfo& info = LAYOUTS[layout];
    // Dot commands see only the dot's colour bits of CLR.
    if (cm >= 1 && cm <= 11) vdp.status[7] = vdp.reg[44] &= info.mask;
    if (log_level & 2) trace_start(value);

    CommandState& c = vdp_cmd;
    switch (cm) {
    case 0:
        c.step = nullptr;
        c.cm = 0;
        vdp.status[2] &= uint8_t(~S2_CE);
        return;
    case 1:
    case 2:
    case 3:
        if (log_level & 2) std::printf("V9938: Unrecognized opcode %02Xh\n", value);
        return;
    case 4:
        c.step = nullptr;
        c.cm = 4;
        vdp.status[7] = vdp.reg[44] = vdp_command_point(layout, reg9(32), reg10(34));
        vdp.status[2] &= uint8_t(~S2_CE);
        return;
    case 5:
        c.step = nullptr;
        c.cm = 5;
        vdp_command_pset(layout, reg9(36), reg10(38), vdp.reg[44], value & 15);
        vdp.status[2] &= uint8_t(~S2_CE);
        return;
    default:
        break;
    }

    const uint8_t arg = vdp.reg[45];
    const bool byte_command = cm >= 12;
    const int step_x = byte_command ? info.dots_per_byte : 1;
    c.cm = uint8_t(cm);
    c.lo = value & 15;
    c.cl = vdp.reg[44];
    c.layout = layout;
    c.maj = arg & 0x01;
    c.sx = reg9(32);
    c.sy = reg10(34);
    c.dx = reg9(36);
    c.dy = reg10(38);
    c.ny = reg10(42);
    c.nx = byte_command ? reg10(40) / info.dots_per_byte : reg10(40);
    c.tx = (arg & 0x04) ? -step_x : step_x;
    c.ty = (arg & 0x08) ? -1 : 1;
    c.mx = info.width;
    if (cm == 7) {
        c.asx = (c.nx - 1) >> 1;  // error term of the line
        c.adx = 0;                // dots drawn so far
        c.anx = c.nx;
    } else {
        c.asx = c.sx;
        c.adx = c.dx;
        c.anx = cm == 6 ? (arg >> 1) & 1 : c.nx;  // SRCH keeps EQ there
    }
    // The CPU transfers start afresh: the byte already in R#44 is the first item of LMMC and
    // HMMC, and LMCM fetches its first dot, whatever a previous transfer left in TR.
    if (cm == 10 || cm == 11 || cm == 15) vdp.status[2] &= uint8_t(~S2_TR);
    c.step = vdp_command_step_for(cm, layout);
    vdp.status[2] |= S2_CE;
    if (c.budget > 0) c.step();
}

void vdp_command_data(uint8_t value) {
    vdp.status[7] = vdp.reg[44] = value;
    vdp.status[2] &= uint8_t(~S2_TR);
    if (vdp_cmd.step && vdp_cmd.budget > 0) vdp_cmd.step();
}

uint8_t vdp_command_read() {
    vdp.status[2] &= uint8_t(~S2_TR);
    if (vdp_cmd.step && vdp_cmd.budget > 0) vdp_cmd.step();
    vdp.status[7] = vdp.reg[44];
    return vdp.status[7];
}

void vdp_command_slice() {
    CommandState& c = vdp_cmd;
    // Time left over while idle is not banked; a debt from an overrun item is repaid.
    if (c.budget > 0) c.budget = LINE_BUDGET;
    else c.budget += LINE_BUDGET;
    if (c.step && c.budget > 0) c.step();
}

void vdp_command_save_state(std::vector<uint8_t>& out) {
    const CommandState& c = vdp_cmd;
    StateOut w{out};
    w.u8(c.step ? 1 : 0);
    w.u8(c.cm);
    w.u8(c.lo);
    w.u8(c.cl);
    w.u8(c.layout);
    w.u8(c.maj);
    for (int v : {c.sx, c.sy, c.dx, c.dy, c.tx, c.ty, c.nx, c.ny, c.mx, c.asx, c.adx, c.anx, c.budget})
        w.i32(v);
}

bool vdp_command_load_state(const uint8_t* data, size_t size) {
    CommandState c{};
    StateIn r{data, size};
    const bool running = r.u8_max(1) != 0;
    c.cm = r.u8_max(15);
    c.lo = r.u8_max(15);
    c.cl = r.u8();
    c.layout = r.u8_max(CMD_LAYOUT_NONE);
    c.maj = r.u8_max(1);
    // Coordinates start as 9- and 10-bit register values and move by at most a screen width
    // or NY rows (or lines' error terms of that size): far inside these bounds, and far from
    // overflowing as they step on.
    constexpr int SPAN = 4096;
    c.sx = r.i32_in(-SPAN, SPAN);
    c.sy = r.i32_in(-SPAN, SPAN);
    c.dx = r.i32_in(-SPAN, SPAN);
    c.dy = r.i32_in(-SPAN, SPAN);
    c.tx = r.i32_in(-4, 4);
    c.ty = r.i32_in(-1, 1);
    c.nx = r.i32_in(0, 1023);
    c.ny = r.i32_in(0, 1023);
    c.mx = r.i32();
    c.asx = r.i32_in(-SPAN, SPAN);
    c.adx = r.i32_in(-SPAN, SPAN);
    c.anx = r.i32_in(0, 1023);
    // Refilled per line; an item may leave a debt of one item's cost.
    c.budget = r.i32_in(-LINE_BUDGET, LINE_BUDGET);
    if (c.mx != 0 && c.mx != 256 && c.mx != 512) r.ok = false;
    if (!r.done()) return false;
    if (running) {
        c.step = vdp_command_step_for(c.cm, c.layout);
        // A running command has a step operation, a screen width and steps in X and Y.
        if (!c.step || c.mx == 0 || c.tx == 0 || c.ty == 0) return false;
    }
    vdp_cmd = c;
    return true;
}
