// The V9938 command engine: dot addressing per mode, logical operations, every command, the
// per-line time budget, the R#44 / S#7 hand-shake with TR, register write-backs and traces.
#include "video/vdp_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/msx.h"
#include "video/vdp.h"

namespace {

// Bits of status register S#2: CE is set while a command runs, BD reports that a search found its
// border dot, and TR says the engine is ready for the next byte of a CPU transfer.
constexpr uint8_t CE = 0x01;
constexpr uint8_t BD = 0x10;
constexpr uint8_t TR = 0x80;

// Bits of R#45. DIX and DIY turn the X and Y direction negative, MAJ makes Y the long axis of a
// line, and EQ makes a search stop at the first dot that differs from CLR instead of the first
// that matches.
constexpr uint8_t ARG_MAJ = 0x01;
constexpr uint8_t ARG_EQ = 0x02;
constexpr uint8_t ARG_DIX = 0x04;
constexpr uint8_t ARG_DIY = 0x08;

// The values index MODE_REGS, so both must keep the same order.
enum Mode { G4, G5, G6, G7 };

// What to write to R#0 and R#1 for a mode, and the vdp.mode value that set_mode expects to see
// afterwards.
struct ModeRegs {
    uint8_t r0, r1;
    uint8_t index;
};
// Display on (R#1 bit 6): the cost table's odd columns.
constexpr ModeRegs MODE_REGS[4] = {
    {0x06, 0x40, VDP_MODE_GRAPHIC4},
    {0x08, 0x40, VDP_MODE_GRAPHIC5},
    {0x0A, 0x40, VDP_MODE_GRAPHIC6},
    {0x0E, 0x40, VDP_MODE_GRAPHIC7},
};

// The test's own model of where a dot lives.
struct Dot {
    // Byte offset into VRAM; the mask applies after the byte has been shifted right by shift.
    uint32_t addr;
    int shift;
    uint8_t mask;
};
// The leftmost dot sits in the highest bits of its byte. For G5 at (6, 3) the byte is 3 * 128 + 1
// = 385 and the shift (3 - 2) * 2 = 2, so the dot covers bits 0x0C. Nothing is range-checked
// except that G6 wraps Y at 512, so callers must pass coordinates inside VRAM.
Dot dot_of(Mode m, int x, int y) {
    switch (m) {
    case G4: return {uint32_t(y * 128 + x / 2), x % 2 ? 0 : 4, 0x0F};
    case G5: return {uint32_t(y * 128 + x / 4), (3 - x % 4) * 2, 0x03};
    case G6: return {uint32_t((y % 512) * 256 + x / 2), x % 2 ? 0 : 4, 0x0F};
    case G7: return {uint32_t(y * 256 + x), 0, 0xFF};
    }
    // Reached only for a value outside the enum; the switch returns for the four modes.
    return {};
}
int width_of(Mode m) { return m == G5 || m == G6 ? 512 : 256; }
int dots_per_byte(Mode m) { return m == G5 ? 4 : m == G7 ? 1 : 2; }

uint8_t get(const std::vector<uint8_t>& v, Mode m, int x, int y) {
    const Dot d = dot_of(m, x, y);
    return uint8_t((v[d.addr] >> d.shift) & d.mask);
}
// Clears the dot's bits before setting them, and masks the colour first so that a wide value
// cannot spill into neighbouring dots.
void put(std::vector<uint8_t>& v, Mode m, int x, int y, uint8_t c) {
    const Dot d = dot_of(m, x, y);
    v[d.addr] = uint8_t((v[d.addr] & ~(d.mask << d.shift)) | ((c & d.mask) << d.shift));
}

// Drives the engine as software would: coordinates, size, colour and argument go into R#32 to
// R#45, the write to R#46 starts a command, and each vdp_command_slice() grants one more scanline
// of time. Results are read from the VRAM buffer, the status registers and the written-back
// registers. The VDP state is global, so SetUp has to bring it back to a known start for each
// test.
class VdpCommandTest : public ::testing::Test {
protected:
    // 128 KB, which is 1024 rows of 128 bytes in G4. The VDP works on this buffer directly, so the
    // vector must not be resized or replaced while it is attached.
    std::vector<uint8_t> vram = std::vector<uint8_t>(128 * 1024, 0);

    void SetUp() override {
        log_level = 0;
        vdp_attach_vram(vram.data(), uint32_t(vram.size()));
        vdp_reset(false);
        // Leaves a time budget of 1, which is just enough to start one item; tests that need more
        // call full_budget() first.
        vdp_command_reset();
    }
    void TearDown() override {
        log_level = 0;
        vdp_command_reset();
        // The buffer dies with the fixture, so the global VDP must let go of it here.
        vdp_attach_vram(nullptr, 0);
    }

    static void set_mode(Mode m) {
        vdp_write_reg(0, MODE_REGS[m].r0);
        vdp_write_reg(1, MODE_REGS[m].r1);
        // Checked after both writes because the mode depends on bits of both registers. A failed
        // ASSERT leaves this helper but not the calling test.
        ASSERT_EQ(vdp.mode, MODE_REGS[m].index);
    }
    // Splits a value into its low byte and bits 8 and 9: 300 becomes 0x2C in r and 1 in r + 1.
    static void pair(int r, int v) {
        vdp_write_reg(r, uint8_t(v));
        vdp_write_reg(r + 1, uint8_t((v >> 8) & 3));
    }
    static void src(int x, int y) { pair(32, x), pair(34, y); }
    static void dst(int x, int y) { pair(36, x), pair(38, y); }
    static void size(int nx, int ny) { pair(40, nx), pair(42, ny); }
    static void clr(uint8_t c) { vdp_write_reg(44, c); }
    static void arg(uint8_t a) { vdp_write_reg(45, a); }
    // The command starts inside this write and may even finish there, so its operands have to be
    // in place beforehand.
    static void command(uint8_t c) { vdp_write_reg(46, c); }
    static bool ce() { return vdp.status[2] & CE; }
    static bool tr() { return vdp.status[2] & TR; }
    // The high byte is not masked, and there is no sign: a coordinate that ran to -1 reads back as
    // 1023.
    static int reg10(int r) { return vdp.reg[r] | (vdp.reg[r + 1] << 8); }

    // Horizontal blanks until the command ends; the count, or -1 if it never does.
    static int run(int max_lines = 100000) {
        // CE is tested before each slice, so a result of 0 means the command had finished within
        // the write to R#46.
        for (int lines = 0; lines < max_lines; ++lines) {
            if (!ce()) return lines;
            vdp_command_slice();
        }
        // The last slice allowed may have been the one that ended the command, so CE is looked at
        // once more.
        return ce() ? -1 : max_lines;
    }
    // Idle lines leave a full budget behind.
    static void full_budget() {
        // Needs an idle engine. A slice adds 12500 and caps the sum there, so after a command that
        // overdrew by 127 the first slice gives 12373 and the second reaches the cap.
        vdp_command_slice();
        vdp_command_slice();
        ASSERT_EQ(vdp_cmd.budget, 12500);
    }
    void fill_pattern() {
        // Neighbouring bytes differ by 7. Since 256 * 7 is 0 modulo 256, that term alone would
        // repeat in each 256-byte page; the page term shifts it by 13, so a copy from the wrong
        // row shows up.
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint8_t(i * 7 + (i >> 8) * 13 + 1);
    }
};

// ---- dot addressing and PSET ----------------------------------------------------------------

struct PsetCase {
    Mode mode;
    int x, y;
    uint8_t colour;
    uint32_t addr;
    uint8_t byte;  // on a zero byte
};
class PsetAddressing : public VdpCommandTest, public ::testing::WithParamInterface<PsetCase> {};

// Scans the whole of VRAM, so a dot that lands at a wrong address fails as well as one with wrong
// bits. PSET ends within the register write, which is why no slice is run.
TEST_P(PsetAddressing, TouchesOnlyItsBits) {
    const PsetCase& p = GetParam();
    set_mode(p.mode);
    dst(p.x, p.y);
    clr(p.colour);
    command(0x50);
    EXPECT_FALSE(ce());
    for (uint32_t a = 0; a < vram.size(); ++a) {
        if (a == p.addr) EXPECT_EQ(vram[a], p.byte);
        else if (vram[a]) ADD_FAILURE() << "byte " << a << " changed";
    }
}

// The G4 case at (255, 1023) lands on byte 131071, the last one of the 128 KB.
INSTANTIATE_TEST_SUITE_P(Modes, PsetAddressing, ::testing::Values(
    PsetCase{G4, 2, 2, 0x0A, 2 * 128 + 1, 0xA0},
    PsetCase{G4, 3, 2, 0x0A, 2 * 128 + 1, 0x0A},
    PsetCase{G4, 255, 1023, 0x0F, 1023 * 128 + 127, 0x0F},
    PsetCase{G5, 1, 0, 0x03, 0, 0x30},
    PsetCase{G5, 6, 3, 0x03, 3 * 128 + 1, 0x0C},
    PsetCase{G5, 511, 7, 0xFF, 7 * 128 + 127, 0x03},  // CLR masked to 2 bits
    PsetCase{G6, 4, 300, 0x0C, 300 * 256 + 2, 0xC0},
    PsetCase{G6, 511, 811, 0x07, 299 * 256 + 255, 0x07},  // Y taken modulo 512
    PsetCase{G7, 10, 400, 0xC5, 400 * 256 + 10, 0xC5}));

// Dot 1 of a G5 byte is bits 4 and 5, so clearing it turns 0xFF into 0xCF. PSET leaves DX and DY
// as they were, so the repeated commands hit the same dot.
TEST_F(VdpCommandTest, PsetGraphic5KeepsTheOtherDotsOfTheByte) {
    set_mode(G5);
    vram[0] = 0xFF;
    dst(1, 0);
    clr(0);
    command(0x50);
    EXPECT_EQ(vram[0], 0xCF);
    clr(3);
    command(0x50);
    EXPECT_EQ(vram[0], 0xFF);
    vram[0] = 0x00;
    command(0x50);
    EXPECT_EQ(vram[0], 0x30);
}

TEST_F(VdpCommandTest, DotCommandsMaskClrIntoStatus7) {
    set_mode(G4);
    clr(0xA7);
    command(0x80);  // LMMV, NX = NY = 0 would run long: stop it at once
    command(0x00);
    EXPECT_EQ(vdp.reg[44], 0x07);
    EXPECT_EQ(vdp.status[7], 0x07);
    // The LMMV masked the register itself, so the full byte has to be written again before HMMV
    // can show that it keeps it.
    clr(0xA7);
    size(2, 1);
    command(0xC0);  // HMMV takes the whole byte
    EXPECT_EQ(vdp.reg[44], 0xA7);
}

// ---- logical operations ---------------------------------------------------------------------

struct LogicCase {
    // The low four bits of the command byte, which select the operation.
    uint8_t lo;
    uint8_t with6;  // result for source 6 on destination A
    uint8_t with0;  // result for source 0 on destination A
};
class LogicalOperations : public VdpCommandTest, public ::testing::WithParamInterface<LogicCase> {};

// The dot under test is the high nibble, reset to A before each command. XOR with source 6 gives 6
// ^ A = C, so the byte must read 0xC5.
TEST_P(LogicalOperations, OneDot) {
    const LogicCase& p = GetParam();
    set_mode(G4);
    dst(0, 0);
    for (const auto& [source, expected] : {std::pair{uint8_t(6), p.with6}, std::pair{uint8_t(0), p.with0}}) {
        vram[0] = 0xA5;  // the right-hand dot (5) must survive
        clr(source);
        command(uint8_t(0x50 | p.lo));
        EXPECT_EQ(vram[0], uint8_t(expected << 4 | 5)) << "op " << int(p.lo) << " source " << int(source);
    }
}

// Codes 8 to 12 repeat 0 to 4 but skip a source of 0: NOT turns it into F, while TNOT leaves the
// A. The codes marked as doing nothing keep the destination for both sources.
INSTANTIATE_TEST_SUITE_P(All, LogicalOperations, ::testing::Values(
    LogicCase{0, 0x6, 0x0},    // SET
    LogicCase{1, 0x2, 0x0},    // AND
    LogicCase{2, 0xE, 0xA},    // OR
    LogicCase{3, 0xC, 0xA},    // XOR
    LogicCase{4, 0x9, 0xF},    // NOT
    LogicCase{5, 0xA, 0xA},    // NOP
    LogicCase{6, 0xA, 0xA},
    LogicCase{7, 0xA, 0xA},
    LogicCase{8, 0x6, 0xA},    // TSET
    LogicCase{9, 0x2, 0xA},    // TAND
    LogicCase{10, 0xE, 0xA},   // TOR
    LogicCase{11, 0xC, 0xA},   // TXOR
    LogicCase{12, 0x9, 0xA},   // TNOT
    LogicCase{13, 0xA, 0xA},
    LogicCase{14, 0xA, 0xA},
    LogicCase{15, 0xA, 0xA}));

TEST_F(VdpCommandTest, TsetWithColourZeroLeavesTheDotAndSetClearsIt) {
    set_mode(G7);
    vram[5 * 256 + 9] = 0x77;
    dst(9, 5);
    clr(0);
    command(0x58);
    EXPECT_EQ(vram[5 * 256 + 9], 0x77);
    command(0x50);
    EXPECT_EQ(vram[5 * 256 + 9], 0x00);
}

// ---- POINT ----------------------------------------------------------------------------------

TEST_F(VdpCommandTest, PointReadsTheDotIntoStatus7AndClr) {
    const Mode modes[] = {G4, G5, G6, G7};
    for (Mode m : modes) {
        SCOPED_TRACE(int(m));
        fill_pattern();
        set_mode(m);
        src(13, 77);
        command(0x40);
        EXPECT_FALSE(ce());
        // In G4, dot (13, 77) is the low nibble of byte 77 * 128 + 6 = 9862. The pattern puts 0x99
        // there, so both S#7 and R#44 must hold 9.
        EXPECT_EQ(vdp.status[7], get(vram, m, 13, 77));
        EXPECT_EQ(vdp.reg[44], get(vram, m, 13, 77));
    }
}

// ---- LINE -----------------------------------------------------------------------------------

TEST_F(VdpCommandTest, LineWithNxZeroPlotsOneDot) {
    set_mode(G7);
    dst(20, 30);
    size(0, 0);
    clr(0x99);
    command(0x70);
    EXPECT_EQ(run(), 0);  // done within the start
    EXPECT_EQ(vram[30 * 256 + 20], 0x99);
    int changed = 0;
    for (uint8_t b : vram) changed += b != 0;
    EXPECT_EQ(changed, 1);
}

// nx is the length along the long axis in steps, so a line has nx + 1 dots; ny is the extent along
// the short axis. With ARG_MAJ the long axis is Y.
struct LineCase {
    uint8_t arg;
    int nx, ny;
    std::vector<std::pair<int, int>> dots;  // offsets from (DX, DY)
    // DY ends one step past the last dot: the first shape ends on row 2 and leaves 3.
    int final_dy;                           // offset
};
class Lines : public VdpCommandTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, PlotsTheExpectedDots) {
    const LineCase& p = GetParam();
    set_mode(G7);
    dst(100, 100);
    size(p.nx, p.ny);
    arg(p.arg);
    clr(0x3C);
    command(0x70);
    // run() returns -1 for a command that never ends, so this check guards against a hang as well
    // as running the line.
    EXPECT_GE(run(), 0);
    std::vector<uint8_t> expected(vram.size(), 0);
    // G7 has one byte per dot, so the offset can be computed without dot_of.
    for (auto [x, y] : p.dots) expected[uint32_t((100 + y) * 256 + 100 + x)] = 0x3C;
    EXPECT_TRUE(vram == expected);
    EXPECT_EQ(reg10(38), 100 + p.final_dy);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Lines, ::testing::Values(
    LineCase{0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}, 3},
    LineCase{ARG_DIX | ARG_DIY, 4, 2, {{0, 0}, {-1, -1}, {-2, -1}, {-3, -2}, {-4, -2}}, -3},
    LineCase{ARG_MAJ, 4, 2, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}, 5},
    LineCase{ARG_MAJ | ARG_DIY, 3, 0, {{0, 0}, {0, -1}, {0, -2}, {0, -3}}, -4},
    LineCase{0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 4}));

// NX = 20 would reach X = 270, but the line ends after dot 255. Byte 128 is the start of row 1,
// where a wrapped dot would appear.
TEST_F(VdpCommandTest, LineStopsAtTheScreenEdge) {
    set_mode(G4);
    dst(250, 0);
    size(20, 0);
    clr(0x0F);
    command(0x70);
    EXPECT_GE(run(), 0);
    for (int x = 250; x < 256; ++x) EXPECT_EQ(get(vram, G4, x, 0), 0x0F) << x;
    EXPECT_EQ(vram[128], 0) << "wrapped onto the next row";
}

// ---- budget and timing ----------------------------------------------------------------------

TEST_F(VdpCommandTest, HmmvRowFinishesInTheNinthLineFromPowerOnBudget) {
    set_mode(G7);
    vdp_write_reg(1, 0x00);  // display off; sprites stay on (R#8 bit 1 clear): 439 per byte
    // Clearing R#1 after set_mode turns off the display without changing the mode, because G7 has
    // no mode bits set in R#1.
    ASSERT_EQ(vdp.mode, VDP_MODE_GRAPHIC7);
    dst(0, 0);
    size(256, 1);
    clr(0x5A);
    command(0xC0);
    EXPECT_TRUE(ce());
    auto written = [&] {
        int n = 0;
        for (int x = 0; x < 256; ++x) n += vram[x] == 0x5A;
        return n;
    };
    EXPECT_EQ(written(), 1);  // the power-on budget of 1 pays for one byte
    for (int line = 1; line <= 8; ++line) {
        vdp_command_slice();
        EXPECT_TRUE(ce()) << "line " << line;
    }
    EXPECT_EQ(written(), 228);  // 1 + 8 * 12500 units at 439 per byte
    // Nine lines bring the total to 1 + 9 * 12500 = 112501 units, and 256 bytes cost 256 * 439 =
    // 112384, so the row ends in this slice.
    vdp_command_slice();
    EXPECT_FALSE(ce());
    EXPECT_EQ(written(), 256);
    EXPECT_EQ(vram[256], 0) << "second row untouched";
    EXPECT_EQ(reg10(38), 1);
    EXPECT_EQ(reg10(42), 0);
}

// A positive budget is enough to start an item, and its cost may push the budget below zero. The
// next line's 12500 pays that back first: -300 becomes 12200.
TEST_F(VdpCommandTest, IdleLinesDoNotBankTimeAndDebtIsRepaid) {
    EXPECT_EQ(vdp_cmd.budget, 1);
    vdp_command_slice();
    EXPECT_EQ(vdp_cmd.budget, 12500);
    vdp_command_slice();
    EXPECT_EQ(vdp_cmd.budget, 12500);
    vdp_cmd.budget = -300;
    vdp_command_slice();
    EXPECT_EQ(vdp_cmd.budget, 12200);
}

struct CostCase {
    // The bits that pick the cost: R#1 bit 6 turns the display on, R#8 bit 1 turns sprites off,
    // and R#9 bit 1 selects 50 Hz.
    uint8_t r1, r8, r9;
    int cost;
};
class CostIndex : public VdpCommandTest, public ::testing::WithParamInterface<CostCase> {};

// With a full budget the start runs ceil(12500 / cost) bytes of HMMV.
TEST_P(CostIndex, SelectsTheColumn) {
    const CostCase& p = GetParam();
    set_mode(G7);
    vdp_write_reg(1, p.r1);
    vdp_write_reg(8, p.r8);
    vdp_write_reg(9, p.r9);
    full_budget();
    dst(0, 0);
    size(256, 4);
    clr(0xEE);
    command(0xC0);
    int n = 0;
    for (int i = 0; i < 1024; ++i) n += vram[i] == 0xEE;
    // At 549 per byte, 22 bytes cost 12078 and leave time to start a 23rd, which ends the budget
    // at 12500 - 12627 = -127. The area of 1024 bytes is far larger than any of these counts, so
    // the fill cannot end early.
    EXPECT_EQ(n, (12500 + p.cost - 1) / p.cost);
    EXPECT_EQ(vdp_cmd.budget, 12500 - n * p.cost);
}

INSTANTIATE_TEST_SUITE_P(Columns, CostIndex, ::testing::Values(
    CostCase{0x00, 0x00, 0x00, 439},
    CostCase{0x40, 0x00, 0x00, 549},
    CostCase{0x00, 0x02, 0x00, 439},
    CostCase{0x40, 0x02, 0x00, 531},
    CostCase{0x00, 0x00, 0x02, 366},
    CostCase{0x40, 0x00, 0x02, 439},
    CostCase{0x40, 0x02, 0x02, 427}));

// The command is big enough to be still running when the budget is gone, so what is left of the
// budget reveals its cost per dot or byte. LMMM at 1599 runs 8 dots and ends at 12500 - 12792 =
// -292.
TEST_F(VdpCommandTest, EachCommandChargesItsRow) {
    struct Row {
        uint8_t cmd;
        int cost;  // display on, sprites on, NTSC
    };
    const Row rows[] = {{0x60, 1025}, {0x70, 1259}, {0x80, 1135}, {0x90, 1599},
                        {0xC0, 549},  {0xD0, 1111}, {0xE0, 952}};
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.cmd));
        set_mode(G7);
        // The previous row left the budget overdrawn, so each row starts from a reset engine and a
        // full budget.
        vdp_command_reset();
        full_budget();
        src(0, 10);
        dst(0, 100);
        size(200, 20);
        clr(0x11);  // SRCH for 0x11 over zeros with EQ clear runs across the row
        arg(0);
        command(r.cmd);
        ASSERT_TRUE(ce());
        const int items = (12500 + r.cost - 1) / r.cost;
        EXPECT_EQ(vdp_cmd.budget, 12500 - items * r.cost);
        command(0x00);
    }
}

// ---- SRCH -----------------------------------------------------------------------------------

TEST_F(VdpCommandTest, SrchOffTheRightEdgeClearsBorderDetected) {
    set_mode(G4);
    // Set by hand so that the test proves the search clears it, not merely that it was never set.
    vdp.status[2] |= BD;
    src(250, 7);
    clr(5);
    arg(0);
    command(0x60);
    EXPECT_GE(run(), 0);
    EXPECT_FALSE(vdp.status[2] & BD);
    EXPECT_EQ(vdp.status[8], 0x00);
    EXPECT_EQ(vdp.status[9], 0xFF);
}

struct SrchCase {
    Mode mode;
    uint8_t arg;
    int sx;
    int found_x;  // where colour 5 is put, or -2 for none
    bool bd;
    // S#8 holds the low byte of the border X; S#9 holds bit 8 in its lowest bit with the other
    // bits read as 1. X = 400 is 0x190 and gives 0x90 and 0xFF. X = 512 gives 0x00 and 0xFE, the
    // same as X = 0, so BD is needed to tell them apart.
    uint8_t s8, s9;
};
class Searches : public VdpCommandTest, public ::testing::WithParamInterface<SrchCase> {};

TEST_P(Searches, StopAndBorderX) {
    const SrchCase& p = GetParam();
    set_mode(p.mode);
    // With EQ the row is filled with the search colour and one dot is made different; without it
    // one dot of that colour is put on a row of zeros.
    if (p.arg & ARG_EQ) {
        for (int x = 0; x < width_of(p.mode); ++x) put(vram, p.mode, x, 3, 5);
        if (p.found_x >= 0) put(vram, p.mode, p.found_x, 3, 1);
    } else if (p.found_x >= 0) {
        put(vram, p.mode, p.found_x, 3, 5);
    }
    src(p.sx, 3);
    clr(5);
    arg(p.arg);
    command(0x60);
    EXPECT_GE(run(), 0);
    EXPECT_EQ((vdp.status[2] & BD) != 0, p.bd);
    EXPECT_EQ(vdp.status[8], p.s8);
    EXPECT_EQ(vdp.status[9], p.s9);
}

INSTANTIATE_TEST_SUITE_P(Cases, Searches, ::testing::Values(
    SrchCase{G4, 0, 10, 100, true, 100, 0xFE},               // colour found
    SrchCase{G4, 0, 100, 100, true, 100, 0xFE},              // at the start dot itself
    SrchCase{G4, ARG_DIX, 200, 100, true, 100, 0xFE},        // leftwards
    SrchCase{G4, ARG_DIX, 50, -2, false, 0xFF, 0xFF},        // off the left edge: X = -1
    SrchCase{G4, ARG_EQ, 0, 77, true, 77, 0xFE},             // first dot that differs
    SrchCase{G5, 0, 300, 400, true, 0x90, 0xFF},             // X 400 in a 512-dot mode
    SrchCase{G5, 0, 300, -2, false, 0x00, 0xFE},             // off the right edge: X = 512
    SrchCase{G7, ARG_EQ, 0, -2, false, 0x00, 0xFF}));

// ---- command codes --------------------------------------------------------------------------

TEST_F(VdpCommandTest, UnrecognisedCommandLeavesCeAlone) {
    set_mode(G4);
    command(0x20);
    EXPECT_FALSE(ce());
    full_budget();
    size(4, 1);
    dst(0, 0);
    clr(1);
    command(0xB0);  // LMMC waits for more bytes
    ASSERT_TRUE(ce());
    command(0x2C);
    EXPECT_TRUE(ce());
    clr(2);  // the LMMC is still the running command
    // The 1 sent with the command went into the high nibble and the 2 into the low one, which
    // shows that 0x2C neither stopped the LMMC nor moved its position.
    EXPECT_EQ(vram[0], 0x12);
}

TEST_F(VdpCommandTest, StopAbortsARunningCommand) {
    set_mode(G7);
    dst(0, 0);
    size(256, 100);
    clr(0x44);
    command(0xC0);
    // A slice covers a couple of dozen of the 25600 bytes, so the fill is certain to be still
    // running when it is stopped.
    vdp_command_slice();
    ASSERT_TRUE(ce());
    command(0x00);
    EXPECT_FALSE(ce());
    std::vector<uint8_t> before = vram;
    for (int i = 0; i < 50; ++i) vdp_command_slice();
    EXPECT_TRUE(vram == before);
}

// The first fill would have reached row 2, so a zero there shows that it did not resume after the
// second one ended.
TEST_F(VdpCommandTest, NewCommandReplacesTheRunningOne) {
    set_mode(G7);
    dst(0, 0);
    size(256, 100);
    clr(0x44);
    command(0xC0);
    dst(0, 200);
    size(4, 1);
    clr(0x55);
    command(0xC0);
    EXPECT_GE(run(), 0);
    EXPECT_EQ(vram[200 * 256 + 3], 0x55);
    EXPECT_EQ(vram[2 * 256], 0) << "the first fill was abandoned";
}

TEST_F(VdpCommandTest, BelowGraphic4CommandsAreIgnored) {
    vdp_write_reg(0, 0x04);  // graphic 3
    vdp_write_reg(1, 0x40);
    ASSERT_EQ(vdp.mode, VDP_MODE_GRAPHIC3);
    dst(0, 0);
    size(8, 8);
    clr(0xFF);
    command(0xC0);
    EXPECT_FALSE(ce());
    command(0x50);
    for (uint8_t b : vram) ASSERT_EQ(b, 0);
    EXPECT_EQ(vdp.reg[44], 0xFF) << "CLR not masked either";
}

// CE still rises and falls as usual here, but reads give 0 and writes are dropped, so software
// that waits for the end of a command does not hang.
TEST_F(VdpCommandTest, Text2RunsCommandsWithoutTouchingVram) {
    vdp_write_reg(0, 0x04);
    vdp_write_reg(1, 0x50);
    ASSERT_EQ(vdp.mode, VDP_MODE_TEXT2);
    fill_pattern();
    std::vector<uint8_t> before = vram;
    src(3, 3);
    command(0x40);
    EXPECT_EQ(vdp.status[7], 0);
    dst(0, 0);
    size(16, 4);
    clr(0x12);
    command(0xC0);
    EXPECT_GE(run(), 0);
    EXPECT_FALSE(ce());
    EXPECT_TRUE(vram == before);
}

// ---- block fills and write-backs ------------------------------------------------------------

TEST_F(VdpCommandTest, LmmvFillsWithTheLogicalOperation) {
    // The fill starts at an odd X, so its first dot shares a byte with dot 300, which must keep
    // its value.
    set_mode(G6);
    fill_pattern();
    std::vector<uint8_t> expected = vram;
    dst(301, 40);
    size(7, 3);
    clr(0x09);
    command(0x83);  // XOR
    EXPECT_GE(run(), 0);
    for (int y = 40; y < 43; ++y)
        for (int x = 301; x < 308; ++x) put(expected, G6, x, y, get(expected, G6, x, y) ^ 9);
    EXPECT_TRUE(vram == expected);
    EXPECT_EQ(reg10(38), 43);
    EXPECT_EQ(reg10(42), 0);
}

// From DX = 252 only 4 of the 10 dots fit, which are bytes 126 and 127. The rest of the row is
// dropped and does not carry on at byte 128.
TEST_F(VdpCommandTest, LmmvRowStopsAtTheScreenEdge) {
    set_mode(G4);
    dst(252, 0);
    size(10, 2);
    clr(0x0F);
    command(0x80);
    EXPECT_GE(run(), 0);
    EXPECT_EQ(vram[126], 0xFF);
    EXPECT_EQ(vram[127], 0xFF);
    EXPECT_EQ(vram[128], 0x00) << "row 1 starts again at DX";
    EXPECT_EQ(vram[128 + 126], 0xFF);
    EXPECT_EQ(vram[256], 0x00);
}

// Rows 1 and 0 are filled, then the command ends because Y would go above the screen; it does not
// wrap to the bottom.
TEST_F(VdpCommandTest, UpwardFillStopsAtYMinusOneAndWritesBackTheRemainder) {
    set_mode(G7);
    dst(0, 1);
    size(4, 5);
    arg(ARG_DIY);
    clr(0x21);
    command(0xC0);
    EXPECT_GE(run(), 0);
    EXPECT_EQ(vram[256 + 3], 0x21);
    EXPECT_EQ(vram[3], 0x21);
    EXPECT_EQ(vdp.reg[38], 0xFF);  // DY = -1 in 10 bits
    EXPECT_EQ(vdp.reg[39], 0x03);
    EXPECT_EQ(reg10(42), 3);  // two of five rows done
}

TEST_F(VdpCommandTest, HmmvFillsWholeBytesInEveryMode) {
    const Mode modes[] = {G4, G5, G6, G7};
    for (Mode m : modes) {
        SCOPED_TRACE(int(m));
        // The buffer still holds the previous mode's fill, and the comparison covers all of it.
        std::fill(vram.begin(), vram.end(), 0);
        set_mode(m);
        arg(0);
        dst(16, 10);
        size(32, 2);
        clr(0xA5);
        command(0xC0);
        EXPECT_GE(run(), 0);
        std::vector<uint8_t> expected(vram.size(), 0);
        // NX is given in dots but HMMV works in bytes: 32 dots are 16 bytes in G4 and G6, 8 in G5
        // and 32 in G7.
        const int bytes = 32 / dots_per_byte(m);
        for (int y = 10; y < 12; ++y)
            for (int i = 0; i < bytes; ++i) expected[dot_of(m, 16, y).addr + i] = 0xA5;
        EXPECT_TRUE(vram == expected);
    }
}

// ---- copies ---------------------------------------------------------------------------------

struct CopyCase {
    Mode mode;
    uint8_t cmd;
    uint8_t arg;
    int sx, sy, dx, dy, nx, ny;
};
class Copies : public VdpCommandTest, public ::testing::WithParamInterface<CopyCase> {};

// The model reads from the untouched pattern while the engine reads VRAM that it is changing. The
// two agree because source and destination do not overlap in these cases; a new case has to keep
// them apart too.
TEST_P(Copies, MatchTheModel) {
    const CopyCase& p = GetParam();
    set_mode(p.mode);
    fill_pattern();
    std::vector<uint8_t> expected = vram;
    const int sxs = (p.arg & ARG_DIX) ? -1 : 1;
    const int sys = (p.arg & ARG_DIY) ? -1 : 1;
    const int dpb = dots_per_byte(p.mode);
    const int w = width_of(p.mode);
    switch (p.cmd >> 4) {
    case 9:  // LMMM: dot by dot, NX dots
        for (int j = 0; j < p.ny; ++j)
            for (int i = 0; i < p.nx; ++i)
                put(expected, p.mode, p.dx + sxs * i, p.dy + sys * j,
                    get(vram, p.mode, p.sx + sxs * i, p.sy + sys * j));
        break;
    case 13:  // HMMM: NX / dots-per-byte bytes
        for (int j = 0; j < p.ny; ++j)
            for (int i = 0; i < p.nx / dpb; ++i)
                expected[dot_of(p.mode, p.dx + sxs * i * dpb, p.dy + sys * j).addr] =
                    vram[dot_of(p.mode, p.sx + sxs * i * dpb, p.sy + sys * j).addr];
        break;
    case 14:  // YMMM: from DX to the edge on both rows
        // SX and NX play no part, and DX serves for both rows. In G4 with DX = 100, going right
        // copies 78 bytes per row and going left copies 51, from X = 100 down to 0.
        for (int j = 0; j < p.ny; ++j)
            for (int x = p.dx; x >= 0 && x < w; x += sxs * dpb)
                expected[dot_of(p.mode, x, p.dy + sys * j).addr] = vram[dot_of(p.mode, x, p.sy + sys * j).addr];
        break;
    }
    src(p.sx, p.sy);
    dst(p.dx, p.dy);
    size(p.nx, p.ny);
    arg(p.arg);
    command(p.cmd);
    // The budget of 1 after reset pays for a single dot or byte, so each copy needs at least one
    // slice.
    EXPECT_GT(run(), 0);
    EXPECT_TRUE(vram == expected);
    // Write-backs: SY and DY one past the last row, NY exhausted.
    EXPECT_EQ(reg10(34), p.sy + sys * p.ny);
    EXPECT_EQ(reg10(38), p.dy + sys * p.ny);
    EXPECT_EQ(reg10(42), 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, Copies, ::testing::Values(
    CopyCase{G4, 0x90, 0, 10, 20, 101, 150, 33, 17},
    CopyCase{G4, 0x90, ARG_DIX, 60, 20, 200, 150, 33, 17},
    CopyCase{G4, 0x90, ARG_DIY, 10, 40, 101, 170, 33, 17},
    CopyCase{G4, 0x90, ARG_DIX | ARG_DIY, 60, 40, 200, 170, 33, 17},
    CopyCase{G5, 0x90, ARG_DIX, 400, 5, 301, 100, 50, 9},
    CopyCase{G7, 0x90, ARG_DIY, 0, 300, 128, 100, 64, 30},
    CopyCase{G4, 0xD0, 0, 10, 20, 100, 150, 40, 17},
    CopyCase{G4, 0xD0, ARG_DIX, 60, 20, 200, 150, 40, 17},
    CopyCase{G4, 0xD0, ARG_DIY, 10, 40, 100, 170, 40, 17},
    CopyCase{G5, 0xD0, ARG_DIX | ARG_DIY, 400, 40, 300, 170, 64, 9},
    CopyCase{G6, 0xD0, 0, 0, 0, 256, 256, 256, 40},
    CopyCase{G7, 0xD0, ARG_DIX, 255, 10, 100, 50, 64, 4},
    CopyCase{G4, 0xE0, 0, 0, 20, 100, 150, 0, 17},
    CopyCase{G4, 0xE0, ARG_DIX, 0, 20, 100, 150, 0, 17},
    CopyCase{G6, 0xE0, ARG_DIY, 0, 100, 300, 400, 0, 12},
    CopyCase{G7, 0xE0, ARG_DIX | ARG_DIY, 0, 100, 40, 60, 0, 10}));

TEST_F(VdpCommandTest, LmmmUsesTheLogicalOperation) {
    set_mode(G4);
    // Source row: dots 0..7 are 0, 1, 0, 3, ...; TSET copies only the nonzero ones.
    for (int x = 0; x < 8; ++x) put(vram, G4, x, 0, uint8_t(x & 1 ? x : 0));
    // A background of E makes a skipped dot visible: where the source is 0, the E must survive.
    for (int x = 0; x < 8; ++x) put(vram, G4, 100 + x, 50, 0x0E);
    src(0, 0);
    dst(100, 50);
    size(8, 1);
    command(0x98);
    EXPECT_GE(run(), 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(get(vram, G4, 100 + x, 50), x & 1 ? x : 0x0E) << x;
}

// ---- CPU transfers --------------------------------------------------------------------------

TEST_F(VdpCommandTest, LmmcTakesDotsThroughR44WithTr) {
    set_mode(G4);
    // Enough time for all six dots, so each write to R#44 is taken at once and no slice is needed
    // between them.
    full_budget();
    dst(10, 5);
    size(3, 2);
    clr(0x11);  // the first dot goes with the command; only its colour bits count
    vdp.status[2] |= TR;  // left over from an earlier transfer
    command(0xB0);
    EXPECT_TRUE(ce());
    EXPECT_TRUE(tr());
    EXPECT_EQ(vdp.status[7], 0x01);
    // Five writes for six dots, because the first dot came from CLR when the command started. TR
    // stays set even after the last one, when CE has dropped.
    for (uint8_t v = 2; v <= 6; ++v) {
        ASSERT_TRUE(ce());
        vdp_write_reg(44, v);
        EXPECT_TRUE(tr()) << int(v);
        EXPECT_EQ(vdp.status[7], v);
    }
    EXPECT_FALSE(ce());
    const uint8_t expected[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(get(vram, G4, 10 + x, 5 + y), expected[y][x]);
    EXPECT_EQ(reg10(38), 7);
    EXPECT_EQ(reg10(42), 0);
}

TEST_F(VdpCommandTest, LmmcWaitsForBudgetBeforeTakingAByte) {
    set_mode(G7);
    dst(0, 0);
    size(4, 1);
    clr(0x31);
    command(0xB8);  // TSET
    // An overdrawn budget makes the engine leave the byte waiting in R#44 with TR clear until the
    // next slice brings the budget above zero.
    vdp_cmd.budget = -10;
    vdp_write_reg(44, 0x32);
    EXPECT_FALSE(tr()) << "byte not taken yet";
    EXPECT_EQ(vram[1], 0);
    vdp_command_slice();
    EXPECT_TRUE(tr());
    EXPECT_EQ(vram[1], 0x32);
    vram[2] = 0x99;
    // A transparent dot still uses up its position: the 0x34 sent next lands in byte 3, not in
    // byte 2.
    vdp_write_reg(44, 0x00);  // transparent
    EXPECT_EQ(vram[2], 0x99);
    vdp_write_reg(44, 0x34);
    EXPECT_FALSE(ce());
    EXPECT_EQ(vram[0], 0x31);
    EXPECT_EQ(vram[3], 0x34);
}

TEST_F(VdpCommandTest, HmmcWritesWholeBytesThroughR44) {
    set_mode(G4);
    full_budget();
    dst(4, 1);
    // NX is in dots, so 4 dots in G4 are two bytes; the 2 by 2 block takes one byte from CLR at
    // the start and three through R#44.
    size(4, 2);  // two bytes per row
    clr(0x12);
    command(0xF0);
    EXPECT_TRUE(tr());
    for (uint8_t v : {uint8_t(0x34), uint8_t(0x56), uint8_t(0x78)}) {
        ASSERT_TRUE(ce());
        vdp_write_reg(44, v);
        EXPECT_TRUE(tr());
    }
    EXPECT_FALSE(ce());
    EXPECT_EQ(vram[128 + 2], 0x12);
    EXPECT_EQ(vram[128 + 3], 0x34);
    EXPECT_EQ(vram[256 + 2], 0x56);
    EXPECT_EQ(vram[256 + 3], 0x78);
    EXPECT_EQ(reg10(38), 3);
    EXPECT_EQ(reg10(42), 0);
}

TEST_F(VdpCommandTest, LmcmReadsDotsThroughStatus7) {
    set_mode(G4);
    fill_pattern();
    full_budget();
    src(2, 3);
    size(3, 2);
    // Makes vdp_read_status() return S#7. Each such read takes the waiting dot and lets the engine
    // fetch the next.
    vdp_write_reg(15, 7);
    command(0xA0);
    EXPECT_TRUE(ce());
    std::vector<uint8_t> read;
    for (int i = 0; i < 6; ++i) {
        // TR is the flag to test here and not CE, because CE drops when the last dot is fetched,
        // before it has been read.
        ASSERT_TRUE(tr()) << i;
        read.push_back(vdp_read_status());
    }
    EXPECT_FALSE(ce());
    std::vector<uint8_t> expected;
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 5; ++x) expected.push_back(get(vram, G4, x, y));
    EXPECT_EQ(read, expected);
    EXPECT_EQ(reg10(34), 5);
    EXPECT_EQ(reg10(42), 0);
}

TEST_F(VdpCommandTest, LmcmWithoutBudgetFetchesAtTheNextLine) {
    set_mode(G7);
    vram[0] = 0x61;
    vram[1] = 0x62;
    src(0, 0);
    size(2, 1);
    vdp_write_reg(15, 7);
    command(0xA0);
    ASSERT_TRUE(tr());
    vdp_cmd.budget = -1;
    EXPECT_EQ(vdp_read_status(), 0x61);
    // The read took the dot, but with the budget at -1 the next fetch has to wait for a slice.
    EXPECT_FALSE(tr());
    vdp_command_slice();
    EXPECT_TRUE(tr());
    EXPECT_FALSE(ce());
    EXPECT_EQ(vdp_read_status(), 0x62);
}

// ---- diagnostics ----------------------------------------------------------------------------

TEST_F(VdpCommandTest, TracesOnlyWithLogBit1) {
    set_mode(G4);
    src(1, 2);
    dst(10, 20);
    size(16, 4);
    clr(0x5A);
    arg(ARG_DIX | 0x10);
    log_level = 1;
    testing::internal::CaptureStdout();
    command(0xC0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    log_level = 2;
    testing::internal::CaptureStdout();
    command(0xC0);
    command(0x98);
    command(0x25);
    const std::string out = testing::internal::GetCapturedStdout();
    // The number after the destination is CLR in decimal: 90 is 0x5A, and 10 is 0x0A, which is
    // what remains once LMMM has masked the register to a G4 dot. DIX shows as the minus sign of
    // the width. The backslashes keep the question marks and the dash from forming a trigraph.
    EXPECT_EQ(out,
              "V9938: Opcode C0h  HMMV-SET  (1,2)->(10,20),90 [-16,4] on ExtVRAM\n"
              "V9938: Opcode 98h  LMMM-TSET (1,2)->(10,20),10 [-16,4] on ExtVRAM\n"
              "V9938: Opcode 25h  \?\?\?\?-NOP  (1,2)->(10,20),10 [-16,4] on ExtVRAM\n"
              "V9938: Unrecognized opcode 25h\n");
}

// ---- speed ----------------------------------------------------------------------------------

// A frame of back-to-back copies: 262 lines of budget. Loose bound for loaded machines.
TEST_F(VdpCommandTest, AFrameOfHeavyCommandsIsCheap) {
    set_mode(G5);
    vdp_write_reg(9, 0x02);  // cheapest column: the most items per frame
    vdp_write_reg(1, 0x00);
    const auto t0 = std::chrono::steady_clock::now();
    int frames = 0;
    for (; frames < 50; ++frames) {
        for (int line = 0; line < 262; ++line) {
            // A copy lasts many lines and may run on into the next frame; a new one starts only
            // once it has ended, so the engine has work in each of the 13100 slices.
            if (!ce()) {
                const bool even = line & 1;
                src(0, even ? 0 : 256);
                dst(0, even ? 256 : 0);
                size(512, 212);
                command(even ? 0xD0 : 0x93);  // HMMM, LMMM XOR
            }
            vdp_command_slice();
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Real elapsed time averaged over the 50 frames, so the result depends on the machine and its
    // load.
    EXPECT_LT(ms / frames, 1.0);
    std::printf("command engine: %.4f ms per heavy frame\n", ms / frames);
}

} // namespace
