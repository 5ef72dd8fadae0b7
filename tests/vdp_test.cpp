/*
 * Checks the video chip by driving its port and register functions, then comparing the global vdp
 * state, the VRAM bytes behind it and the vector left pending in the global cpu. Bytes enter
 * through the control, data, indirect and palette functions, and the registers they set decide the
 * mode, which in turn decides table bases, masks and page carry. Because vdp and cpu outlive a
 * test, the fixture attaches fresh memory and resets the chip before each one. Case tables feed
 * the parameterised tests, while single tests follow sequences where the order of calls matters,
 * such as half-written byte pairs, read-ahead, interrupts and blinking.
 */
#include "video/vdp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "platform/platform.h"
#include "video/render.h"

namespace {

// As a table mask this clears no address bit, so the table is not folded; the folding cases below
// spell out their masks instead.
constexpr uint32_t ALL_ONES = 0xFFFFFFFF;

// Starts every test from zeroed VRAM and the power-on state of the older chip, which means text 1
// with R#14 at page 0. Tests that need the V9958 call vdp_reset(true) themselves.
class VdpTest : public ::testing::Test {
protected:
    // The size is a power of two, so size - 1 works as the address mask: 0x20000 bytes give
    // 0x1FFFF and eight pages of 0x4000.
    std::vector<uint8_t> vram = std::vector<uint8_t>(128 * 1024, 0);

    void SetUp() override {
        vdp_attach_vram(vram.data(), uint32_t(vram.size()));
        vdp_reset(false);
    }
    // The vector dies with the fixture; leave the chip on its own scratch page.
    void TearDown() override { vdp_attach_vram(nullptr, 0); }

    // Sends one control pair. The top two bits of the second byte choose the action: 10 writes a
    // register, 01 sets up a write, 00 sets up a read and 11 is ignored. It needs the latch to be
    // waiting for a first byte, otherwise the two bytes land in different pairs.
    static void ctrl(uint8_t first, uint8_t second) {
        vdp_write_ctrl(first);
        vdp_write_ctrl(second);
    }
    // Takes the port route, unlike vdp_write_reg, which needs no pair. r must stay below 64, since
    // a higher bit would spill into the action bits.
    static void set_reg(int r, uint8_t v) { ctrl(v, uint8_t(0x80 | r)); }
    // addr must be below 0x4000 because its high byte is not masked here; the page comes from
    // R#14. For 0x1234 the bytes are 0x34 and 0x52.
    static void setup_write(uint16_t addr) { ctrl(uint8_t(addr), uint8_t(0x40 | (addr >> 8))); }
    // The mask keeps the two action bits at 00. The setup itself already fetches a byte and
    // advances the address, so vram_addr ends one past addr.
    static void setup_read(uint16_t addr) { ctrl(uint8_t(addr), uint8_t((addr >> 8) & 0x3F)); }
    // Two separate writes, so the mode may pass through the combination of the new R#0 with the
    // old R#1 before it settles.
    static void set_mode(uint8_t r0, uint8_t r1) {
        vdp_write_reg(0, r0);
        vdp_write_reg(1, r1);
    }
    // The first byte holds red in its high digit and blue in its low digit, the second holds
    // green. The entry written is the one R#16 points at.
    static void palette(uint8_t a, uint8_t b) {
        vdp_write_palette(a);
        vdp_write_palette(b);
    }
};

// ---- ports 0x98 / 0x99 ----------------------------------------------------------------------

TEST_F(VdpTest, WriteSetupThenDataStoresAtAddress) {
    ctrl(0x00, 0x40);
    vdp_write_data(0x55);
    EXPECT_EQ(vram[0x0000], 0x55);
    EXPECT_EQ(vdp.vram_addr, 0x0001);
    // A data write also replaces the read-ahead latch, so the latch holds the byte just written.
    EXPECT_EQ(vdp.read_buffer, 0x55);
    vdp_write_data(0x66);
    EXPECT_EQ(vram[0x0001], 0x66);
    EXPECT_EQ(vdp.vram_addr, 0x0002);
}

// A read setup leaves the address one ahead and the chip in read mode. The write then fetches the
// byte at 1 into the latch, advances to 2 and stores there, so the address stays at 2 and the
// latch holds 0x22, not 0x55.
TEST_F(VdpTest, DataWriteAfterReadSetupLandsOneFurther) {
    vram[0x0000] = 0x11;
    vram[0x0001] = 0x22;
    ctrl(0x00, 0x00);
    EXPECT_EQ(vdp.read_buffer, 0x11);
    EXPECT_EQ(vdp.vram_addr, 0x0001);
    vdp_write_data(0x55);
    EXPECT_EQ(vram[0x0000], 0x11);
    EXPECT_EQ(vram[0x0001], 0x22);
    EXPECT_EQ(vram[0x0002], 0x55);
    EXPECT_EQ(vdp.vram_addr, 0x0002);
    EXPECT_EQ(vdp.read_buffer, 0x22);
}

TEST_F(VdpTest, ReadSetupFillsReadAheadLatch) {
    const uint8_t bytes[] = {0xA1, 0xB2, 0xC3, 0xD4};
    std::memcpy(&vram[0x1230], bytes, sizeof bytes);
    setup_read(0x1230);
    for (uint8_t b : bytes) EXPECT_EQ(vdp_read_data(), b);
    // The setup fetches 0xA1 and moves to 0x1231; each of the four reads returns the latch,
    // refills it and moves one further.
    EXPECT_EQ(vdp.vram_addr, 0x1235);  // one ahead of the last byte returned
}

// Text 1, the power-on mode, does not carry into R#14, so the byte after 0x3FFF goes back to the
// start of the same page and 0x4000 stays clear.
TEST_F(VdpTest, AddressWrapsWithin14Bits) {
    setup_write(0x3FFF);
    vdp_write_data(0x01);
    vdp_write_data(0x02);
    EXPECT_EQ(vram[0x3FFF], 0x01);
    EXPECT_EQ(vram[0x0000], 0x02);
    EXPECT_EQ(vram[0x4000], 0x00);
}

TEST_F(VdpTest, DataAccessResetsControlLatch) {
    // If the data read did not reset the latch, 0x34 would complete this pair as a read setup and
    // 0x41 would be left waiting as a first byte.
    vdp_write_ctrl(0x12);  // half a pair, abandoned
    vdp_read_data();
    ctrl(0x34, 0x40 | 0x01);
    EXPECT_EQ(vdp.vram_addr, 0x0134);
    EXPECT_TRUE(vdp.write_mode);

    // The same rule for a data write. The address it moves does not matter, because the full pair
    // that follows replaces it with 0x0200.
    vdp_write_ctrl(0x12);
    vdp_write_data(0x00);
    ctrl(0x00, 0x40 | 0x02);
    EXPECT_EQ(vdp.vram_addr, 0x0200);
}

TEST_F(VdpTest, StatusReadResetsControlLatch) {
    // Without the reset by the status read, 0x07 would be taken as the second byte and R#7 would
    // keep its power-on 0.
    vdp_write_ctrl(0x12);
    vdp_read_status();
    ctrl(0x07, 0x87);
    EXPECT_EQ(vdp.reg[7], 0x07);
}

// One control pair, the register to look at and the value it must hold afterwards. For an ignored
// pair that is the value it held before.
struct CtrlCase {
    uint8_t first, second;
    int reg;
    uint8_t expect;
};

class VdpCtrlTest : public VdpTest, public ::testing::WithParamInterface<CtrlCase> {};

TEST_P(VdpCtrlTest, RegisterWriteThroughControlPort) {
    const CtrlCase& c = GetParam();
    uint8_t before[64];
    // A copy of all 64 registers lets the loop prove that the pair changed the one register and
    // left the other 63 alone.
    std::memcpy(before, vdp.reg, sizeof before);
    ctrl(c.first, c.second);
    before[c.reg] = c.expect;
    for (int r = 0; r < 64; ++r) EXPECT_EQ(vdp.reg[r], before[r]) << "R#" << r;
    // The latch must be ready for a new pair even after one that was ignored.
    EXPECT_TRUE(vdp.ctrl_first);
}

// The low six bits of the second byte are the register number: 0x94 is 0x80 + 20 and 0xBF is 0x80
// + 63. In the last case R#15 keeps four bits, so 0xFF is stored as 0x0F.
INSTANTIATE_TEST_SUITE_P(Pairs, VdpCtrlTest,
                         ::testing::Values(CtrlCase{0x07, 0x87, 7, 0x07},   // border colour
                                           CtrlCase{0x07, 0xC7, 7, 0x00},   // 11xxxxxx ignored
                                           CtrlCase{0xAB, 0x94, 20, 0xAB},  // R#20
                                           CtrlCase{0x3C, 0xBF, 63, 0x3C},  // R#63
                                           CtrlCase{0xFF, 0x8F, 15, 0x0F}));  // masked

// ---- port 0x9B ------------------------------------------------------------------------------

TEST_F(VdpTest, IndirectToR17WritesNothingAndAdvances) {
    // 0x11 is 17, so R#17 points at itself with bit 7 clear, which leaves auto-increment on. The
    // data byte is dropped, but the pointer still moves on to 0x12.
    vdp_write_reg(17, 0x11);
    uint8_t before[64];
    std::memcpy(before, vdp.reg, sizeof before);
    vdp_write_indirect(0x5A);
    before[17] = 0x12;
    EXPECT_EQ(std::memcmp(before, vdp.reg, sizeof before), 0);
}

TEST_F(VdpTest, IndirectToR17WithoutIncrementChangesNothing) {
    // 0x91 is the same pointer with bit 7 set, which stops the increment, so neither the data nor
    // the pointer changes.
    vdp_write_reg(17, 0x91);
    uint8_t before[64];
    std::memcpy(before, vdp.reg, sizeof before);
    vdp_write_indirect(0x5A);
    EXPECT_EQ(std::memcmp(before, vdp.reg, sizeof before), 0);
}

TEST_F(VdpTest, IndirectAutoIncrements) {
    // 0x20 points at R#32; three writes fill R#32 to R#34 and leave the pointer at 0x23.
    vdp_write_reg(17, 0x20);
    vdp_write_indirect(1);
    vdp_write_indirect(2);
    vdp_write_indirect(3);
    EXPECT_EQ(vdp.reg[32], 1);
    EXPECT_EQ(vdp.reg[33], 2);
    EXPECT_EQ(vdp.reg[34], 3);
    EXPECT_EQ(vdp.reg[17], 0x23);
}

TEST_F(VdpTest, IndirectWithoutIncrementRepeatsRegister) {
    // 0xA0 is R#32 with the increment off, so the second write overwrites the first.
    vdp_write_reg(17, 0xA0);
    vdp_write_indirect(1);
    vdp_write_indirect(2);
    EXPECT_EQ(vdp.reg[32], 2);
    EXPECT_EQ(vdp.reg[33], 0);
    EXPECT_EQ(vdp.reg[17], 0xA0);
}

TEST_F(VdpTest, IndirectWrapsAfterR63AndAppliesRegisterEffects) {
    vdp_write_reg(17, 0x3F);
    vdp_write_indirect(0x77);
    EXPECT_EQ(vdp.reg[63], 0x77);
    // The pointer wraps within six bits: 0x3F is followed by 0, not by 0x40.
    EXPECT_EQ(vdp.reg[17], 0x00);
    vdp_write_reg(17, 0x06);
    vdp_write_indirect(0xFF);
    // An indirect write passes through the same register mask as a direct one, so R#6 drops the
    // top two bits of 0xFF.
    EXPECT_EQ(vdp.reg[6], 0x3F);
}

// ---- port 0x9A ------------------------------------------------------------------------------

struct PaletteCase {
    // The entry and the two port bytes, followed by the 8-bit levels they must produce.
    uint8_t index, first, second;
    uint8_t r, g, b;
};

class VdpPaletteTest : public VdpTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(VdpPaletteTest, PaletteWrite) {
    const PaletteCase& c = GetParam();
    vdp_write_reg(16, c.index);
    palette(c.first, c.second);
    // The palette keeps colours as 0x00RRGGBB, while the display colour checked next is the
    // platform's pixel for the same levels.
    EXPECT_EQ(vdp.palette[c.index], uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    const uint16_t pixel = plat_map_rgb(c.r, c.g, c.b);
    if (c.index == 0) EXPECT_EQ(vdp.colour0, pixel);
    else EXPECT_EQ(vdp.display_colour[c.index], pixel);
    // A finished pair moves R#16 to the next entry, and entry 15 is followed by 0.
    EXPECT_EQ(vdp.reg[16], (c.index + 1) & 15);
    EXPECT_TRUE(vdp.pal_first);
}

// Each 3-bit level is spread over 0 to 255 as level * 255 / 7, rounded down: 1 gives 36, 3 gives
// 109, 5 gives 182 and 7 gives 255.
INSTANTIATE_TEST_SUITE_P(Entries, VdpPaletteTest,
                         ::testing::Values(PaletteCase{1, 0x77, 0x07, 255, 255, 255},
                                           PaletteCase{1, 0x10, 0x00, 36, 0, 0},
                                           PaletteCase{5, 0x03, 0x05, 0, 182, 109},
                                           PaletteCase{0, 0x70, 0x00, 255, 0, 0},
                                           PaletteCase{15, 0x00, 0x01, 0, 36, 0}));

TEST_F(VdpTest, PaletteAutoIncrementsAndR16RestartsPair) {
    vdp_write_reg(16, 14);
    palette(0x77, 0x07);
    palette(0x10, 0x00);
    EXPECT_EQ(vdp.palette[14], 0xFFFFFFu);
    // Red level 1 is 36, which is 0x24 in the top colour byte.
    EXPECT_EQ(vdp.palette[15], 0x240000u);
    EXPECT_EQ(vdp.reg[16], 0);

    vdp_write_palette(0x77);  // half a pair, abandoned by the R#16 write
    vdp_write_reg(16, 3);
    // Had the R#16 write left the latch alone, 0x10 would have become the second half of the pair
    // begun with 0x77.
    palette(0x10, 0x00);
    EXPECT_EQ(vdp.palette[3], 0x240000u);
    EXPECT_EQ(vdp.reg[16], 4);
}

TEST_F(VdpTest, SetColourRoutesEntryZeroApart) {
    // The old value shows that setting entry 0 does not leak into its neighbour; entry 0 lives in
    // colour0 rather than in the display_colour table.
    const uint16_t old1 = vdp.display_colour[1];
    vdp_set_colour(0, 10, 20, 30);
    EXPECT_EQ(vdp.colour0, plat_map_rgb(10, 20, 30));
    EXPECT_EQ(vdp.display_colour[1], old1);
    vdp_set_colour(9, 200, 100, 50);
    EXPECT_EQ(vdp.display_colour[9], plat_map_rgb(200, 100, 50));
}

// ---- status and interrupts ------------------------------------------------------------------

TEST_F(VdpTest, IrqSourcesKeepPendingVector) {
    // Both sources share one pending vector. It must stay at 0xFF while either is raised and go
    // back to CPU_NO_IRQ when the last one is withdrawn.
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
    vdp_set_irq(VDP_IRQ_VBLANK, true);
    EXPECT_EQ(cpu.pending_vector, 0xFF);
    vdp_set_irq(VDP_IRQ_LINE, true);
    vdp_set_irq(VDP_IRQ_VBLANK, false);
    EXPECT_EQ(vdp.irq_pending, VDP_IRQ_LINE);
    EXPECT_EQ(cpu.pending_vector, 0xFF);
    vdp_set_irq(VDP_IRQ_LINE, false);
    EXPECT_EQ(vdp.irq_pending, 0);
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
}

TEST_F(VdpTest, StatusZeroReadClearsTheFlagsAndWithdrawsVblank) {
    vdp.status[0] = 0xE3;  // F, fifth sprite, collision, sprite number 3
    vdp_set_irq(VDP_IRQ_VBLANK, true);
    // The read returns the value from before the clearing. The top three bits then go, so 0xE3
    // becomes 0x03, and the second read below sees that.
    EXPECT_EQ(vdp_read_status(), 0xE3);
    EXPECT_EQ(vdp.status[0], 0x03);  // the number stays
    EXPECT_EQ(vdp.irq_pending, 0);
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
    EXPECT_EQ(vdp_read_status(), 0x03);
}

// R#15 is 0 after a reset, so the read takes S#0. It may withdraw the vertical blank source only;
// the line source still holds the vector.
TEST_F(VdpTest, StatusZeroReadLeavesLineInterrupt) {
    vdp.status[0] = 0x80;
    vdp_set_irq(VDP_IRQ_VBLANK, true);
    vdp_set_irq(VDP_IRQ_LINE, true);
    vdp_read_status();
    EXPECT_EQ(vdp.irq_pending, VDP_IRQ_LINE);
    EXPECT_EQ(cpu.pending_vector, 0xFF);
}

TEST_F(VdpTest, StatusOneReadClearsFhAndWithdrawsLineInterrupt) {
    vdp_reset(true);
    vdp.status[1] |= 0x01;
    vdp_set_irq(VDP_IRQ_LINE, true);
    vdp_write_reg(15, 1);
    // 0x05 is the V9958 identity 0x04 from the reset plus the FH bit 0x01. Only FH is cleared by
    // the read.
    EXPECT_EQ(vdp_read_status(), 0x05);
    EXPECT_EQ(vdp.status[1], 0x04);
    EXPECT_EQ(vdp.irq_pending, 0);
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
}

TEST_F(VdpTest, OtherStatusReadsHaveNoSideEffects) {
    vdp.status[0] = 0x80;
    vdp_set_irq(VDP_IRQ_VBLANK, true);
    vdp_write_reg(15, 2);
    // 0x6C is the power-on S#2. Reading twice shows that it does not change, and that S#0 with its
    // interrupt is left alone while R#15 selects another status register.
    EXPECT_EQ(vdp_read_status(), 0x6C);
    EXPECT_EQ(vdp_read_status(), 0x6C);
    EXPECT_EQ(vdp.status[0], 0x80);
    EXPECT_EQ(vdp.irq_pending, VDP_IRQ_VBLANK);
}

TEST_F(VdpTest, StatusSevenReturnsValueBeforeEngineStep) {
    vdp.status[7] = 0x5A;
    vdp_write_reg(15, 7);
    EXPECT_EQ(vdp_read_status(), 0x5A);
}

TEST_F(VdpTest, R0ClearsFhWhenLineInterruptDisabled) {
    vdp.status[1] |= 0x01;
    vdp_set_irq(VDP_IRQ_LINE, true);
    vdp_write_reg(0, 0x10);  // IE1 on: FH stays
    EXPECT_EQ(vdp.status[1] & 0x01, 0x01);
    EXPECT_EQ(vdp.irq_pending, VDP_IRQ_LINE);
    // Turning IE1 off both clears FH and withdraws the line source, so no old request is left to
    // fire.
    vdp_write_reg(0, 0x00);
    EXPECT_EQ(vdp.status[1] & 0x01, 0x00);
    EXPECT_EQ(vdp.irq_pending, 0);
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
}

TEST_F(VdpTest, R1RaisesAndWithdrawsVblankWhileFrameFlagSet) {
    vdp_read_status();  // clears the F bit of the power-on S#0
    // Bit 0x20 enables the vertical blank interrupt and 0x40 is the display bit. With F clear,
    // enabling alone raises nothing.
    vdp_write_reg(1, 0x60);
    EXPECT_EQ(vdp.irq_pending, 0);

    vdp.status[0] |= 0x80;
    // The value is the same as before, yet the write must look at F again: a register write cannot
    // be skipped because nothing in the register changed.
    vdp_write_reg(1, 0x60);
    EXPECT_EQ(vdp.irq_pending, VDP_IRQ_VBLANK);
    EXPECT_EQ(cpu.pending_vector, 0xFF);
    vdp_write_reg(1, 0x40);
    EXPECT_EQ(vdp.irq_pending, 0);
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
}

// ---- register masks and effects -------------------------------------------------------------

struct MaskCase {
    // The register, the byte written and what remains of it after the register's mask.
    int reg;
    uint8_t written, stored;
};

class VdpMaskTest : public VdpTest, public ::testing::WithParamInterface<MaskCase> {};

// On the V9958, which has every register of the table.
TEST_P(VdpMaskTest, StoredMasked) {
    const MaskCase& c = GetParam();
    vdp_reset(true);
    vdp_write_reg(c.reg, c.written);
    EXPECT_EQ(vdp.reg[c.reg], c.stored);
}

// R#17 keeps 0xBF, which is the increment flag in bit 7 and a six-bit register number. R#14 keeps
// three bits, enough for the eight pages of 128 KB.
INSTANTIATE_TEST_SUITE_P(Registers, VdpMaskTest,
                         ::testing::Values(MaskCase{6, 0xFF, 0x3F}, MaskCase{10, 0xFF, 0x07},
                                           MaskCase{11, 0xFF, 0x03}, MaskCase{14, 0xFF, 0x07},
                                           MaskCase{15, 0xFF, 0x0F}, MaskCase{16, 0xFF, 0x0F},
                                           MaskCase{17, 0xFF, 0xBF}, MaskCase{7, 0xFF, 0xFF},
                                           MaskCase{8, 0xFF, 0xFF}, MaskCase{25, 0xFF, 0xFF},
                                           MaskCase{26, 0xFF, 0x3F}, MaskCase{27, 0xFF, 0x07},
                                           MaskCase{47, 0xA5, 0xA5}, MaskCase{63, 0xFF, 0xFF}));

TEST_F(VdpTest, R7SetsTextColours) {
    vdp_write_reg(7, 0xF4);
    EXPECT_EQ(vdp.text_fg, 0x0F);
    EXPECT_EQ(vdp.text_bg, 0x04);
}

TEST_F(VdpTest, R14SelectsPage) {
    vdp_write_reg(14, 5);
    EXPECT_EQ(vdp.vram_page_base, 5u * 0x4000);
    setup_write(0x0010);
    vdp_write_data(0x99);
    // The page base is added to the 14-bit address: 0x14000 + 0x10.
    EXPECT_EQ(vram[5 * 0x4000 + 0x10], 0x99);
}

TEST_F(VdpTest, AttachSetsGeometry) {
    EXPECT_EQ(vdp.vram, vram.data());
    EXPECT_EQ(vdp.vram_size, 0x20000u);
    EXPECT_EQ(vdp.vram_mask, 0x1FFFFu);
    EXPECT_EQ(vdp.vram_pages, 8u);
    vdp_attach_vram(vram.data(), 0x8000);
    EXPECT_EQ(vdp.vram_pages, 2u);
    EXPECT_EQ(vdp.vram_mask, 0x7FFFu);
    // With only two pages attached, the page number is cut to what exists: 0xFF is stored as 1.
    vdp_write_reg(14, 0xFF);
    EXPECT_EQ(vdp.reg[14], 1);
}

// ---- mode decoding ---------------------------------------------------------------------------

struct ModeCase {
    // The mode depends on bits 0x0E of R#0 and 0x18 of R#1. In the last case 0x07 leaves 0x06 and
    // 0x62 leaves nothing, which is graphic 4.
    uint8_t r0, r1;
    int mode;
};

class VdpModeTest : public VdpTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(VdpModeTest, Decodes) {
    const ModeCase& c = GetParam();
    set_mode(c.r0, c.r1);
    EXPECT_EQ(vdp.mode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VdpModeTest,
    ::testing::Values(ModeCase{0x00, 0x10, VDP_MODE_TEXT1}, ModeCase{0x00, 0x00, VDP_MODE_GRAPHIC1},
                      ModeCase{0x02, 0x00, VDP_MODE_GRAPHIC2},
                      ModeCase{0x00, 0x08, VDP_MODE_MULTICOLOUR},
                      ModeCase{0x04, 0x00, VDP_MODE_GRAPHIC3}, ModeCase{0x06, 0x00, VDP_MODE_GRAPHIC4},
                      ModeCase{0x08, 0x00, VDP_MODE_GRAPHIC5}, ModeCase{0x0A, 0x00, VDP_MODE_GRAPHIC6},
                      ModeCase{0x0E, 0x00, VDP_MODE_GRAPHIC7}, ModeCase{0x04, 0x10, VDP_MODE_TEXT2},
                      // bits outside the mode field do not matter
                      ModeCase{0x31, 0xE3, VDP_MODE_GRAPHIC1}, ModeCase{0x07, 0x62, VDP_MODE_GRAPHIC4}));

TEST_F(VdpTest, UnknownModeKeepsPreviousIndex) {
    // Single register writes from graphic 4 that give M = 0x06, 0x0B, 0x1B and 0x13.
    const uint8_t writes[][2] = {{0, 0x0C}, {1, 0x08}, {1, 0x18}, {1, 0x10}};
    // M is bits 1 to 3 of R#0 shifted down by one, joined with bits 0x18 of R#1. Graphic 4 gives
    // 3, so R#1 = 0x08 makes 0x0B. The mode is set again each round because the previous write is
    // still in its register.
    for (const auto& w : writes) {
        set_mode(0x06, 0x00);
        ASSERT_EQ(vdp.mode, VDP_MODE_GRAPHIC4);
        vdp_write_reg(w[0], w[1]);
        EXPECT_EQ(vdp.mode, VDP_MODE_GRAPHIC4) << "R#" << int(w[0]) << " = " << int(w[1]);
    }
}

TEST_F(VdpTest, R25Redecodes) {
    vdp_reset(true);
    vdp.reg[0] = 0x0E;  // behind the decoder's back
    vdp.reg[1] = 0x00;
    // Writing R#25 has to decode R#0 and R#1 afresh, which only happens on the V9958. The YJK bit
    // itself leaves the mode index at graphic 7.
    vdp_write_reg(25, 0x08);
    EXPECT_EQ(vdp.mode, VDP_MODE_GRAPHIC7);
    EXPECT_EQ(vdp.reg[25], 0x08);
}

// R#25..R#27 belong to the V9958: through the port, on the older chips (V9938 and TMS9918
// alike), they store nothing and change neither the mode nor the line renderers; a snapshot's
// values are dropped there. On the V9958 the renderers follow the scroll, the mask and SP2.
TEST_F(VdpTest, ScrollRegistersExistOnlyOnTheV9958) {
    for (bool v9958 : {false, true}) {
        SCOPED_TRACE(v9958 ? "V9958" : "older chip");
        vdp_reset(v9958);
        set_mode(0x0E, 0x40);  // graphic 7: R#25's YJK bit would make it graphic 7 YJK
        // 0x0B joins the YJK bit 0x08, the mask bit 0x02 and the SP2 bit 0x01.
        set_reg(25, 0x0B);
        set_reg(26, 0x05);
        set_reg(27, 0x03);
        EXPECT_EQ(vdp.mode, VDP_MODE_GRAPHIC7);
        EXPECT_EQ(vdp.reg[25], v9958 ? 0x0B : 0x00);
        EXPECT_EQ(vdp.reg[26], v9958 ? 0x05 : 0x00);
        EXPECT_EQ(vdp.reg[27], v9958 ? 0x03 : 0x00);
        EXPECT_EQ(render_renderers, v9958 ? SCROLLED_RENDERERS : RENDERERS);

        // Stored straight into the registers, as a restored snapshot would be, so vdp_redecode has
        // to apply the masks or, on the older chips, clear the values.
        vdp.reg[25] = 0x02;
        vdp.reg[26] = 0xFF;
        vdp.reg[27] = 0xFF;
        vdp_redecode();
        EXPECT_EQ(vdp.reg[25], v9958 ? 0x02 : 0x00);
        EXPECT_EQ(vdp.reg[26], v9958 ? 0x3F : 0x00);
        EXPECT_EQ(vdp.reg[27], v9958 ? 0x07 : 0x00);
        EXPECT_EQ(render_renderers, v9958 ? SCROLLED_RENDERERS : RENDERERS);
    }
    // Any one of them turns the scrolled renderers on; all clear, the plain ones are back.
    const uint8_t one_each[][2] = {{26, 0x01}, {27, 0x01}, {25, 0x01}, {25, 0x02}};
    for (const auto& w : one_each) {
        // The reset leaves the other scroll registers at 0, so the single write is the sole cause
        // of the switch.
        vdp_reset(true);
        vdp_write_reg(w[0], w[1]);
        EXPECT_EQ(render_renderers, SCROLLED_RENDERERS) << "R#" << int(w[0]) << " = " << int(w[1]);
        vdp_write_reg(w[0], 0);
        EXPECT_EQ(render_renderers, RENDERERS) << "R#" << int(w[0]);
    }
    vdp_write_reg(25, 0x08);  // YJK alone moves nothing
    EXPECT_EQ(render_renderers, RENDERERS);
}

// ---- table bases and masks -------------------------------------------------------------------

struct TableCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    uint8_t r0, r1, r2, r3, r4, r5, r6, r10, r11;
    // The expected results. The sprite generator has a base but no mask.
    uint32_t name_base, name_mask, colour_base, colour_mask, pattern_base, pattern_mask,
        attr_base, attr_mask, gen_base;
};

class VdpTableTest : public VdpTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(VdpTableTest, BasesAndMasks) {
    const TableCase& c = GetParam();
    // The registers are loaded while the chip is still in text 1, whose rules for the bases differ
    // from those of most cases.
    const uint8_t regs[][2] = {{2, c.r2}, {3, c.r3}, {4, c.r4}, {5, c.r5}, {6, c.r6}, {10, c.r10}, {11, c.r11}};
    for (const auto& rv : regs) vdp_write_reg(rv[0], rv[1]);
    set_mode(c.r0, c.r1);  // the mode change re-derives every table from the registers
    EXPECT_EQ(vdp.name_base, c.name_base);
    EXPECT_EQ(vdp.name_mask, c.name_mask);
    EXPECT_EQ(vdp.colour_base, c.colour_base);
    EXPECT_EQ(vdp.colour_mask, c.colour_mask);
    EXPECT_EQ(vdp.pattern_base, c.pattern_base);
    EXPECT_EQ(vdp.pattern_mask, c.pattern_mask);
    EXPECT_EQ(vdp.sprite_attr_base, c.attr_base);
    EXPECT_EQ(vdp.sprite_attr_mask, c.attr_mask);
    EXPECT_EQ(vdp.sprite_gen_base, c.gen_base);
}

// Bases are scaled register values: in graphic 2, R#2 = 0x06 times 0x400 is 0x1800 and R#5 = 0x36
// times 0x80 is 0x1B00. In graphic 1, R#10 adds 0x4000 to the 0x2000 from R#3. Low bits that are
// not part of a base become mask bits when clear: R#3 = 0x9F lacks bits 5 and 6, worth 0x800 and
// 0x1000, so 0x1800 drops out of the colour mask and leaves 0xFFFFE7FF.
INSTANTIATE_TEST_SUITE_P(
    Modes, VdpTableTest,
    ::testing::Values(
        // The usual screen 2 layout: no mirroring.
        TableCase{"graphic2", 0x02, 0x00, 0x06, 0xFF, 0x03, 0x36, 0x07, 0, 0, 0x1800, ALL_ONES,
                  0x2000, ALL_ONES, 0x0000, ALL_ONES, 0x1B00, ALL_ONES, 0x3800},
        // Low register bits clear: the colour and pattern tables fold onto 2 KB.
        TableCase{"graphic2_mirror", 0x02, 0x00, 0x06, 0x9F, 0x00, 0x36, 0x07, 0, 0, 0x1800,
                  ALL_ONES, 0x2000, 0xFFFFE7FF, 0x0000, 0xFFFFE7FF, 0x1B00, ALL_ONES, 0x3800},
        TableCase{"graphic1", 0x00, 0x00, 0x06, 0x80, 0x00, 0x36, 0x07, 1, 0, 0x1800, ALL_ONES,
                  0x6000, ALL_ONES, 0x0000, ALL_ONES, 0x1B00, ALL_ONES, 0x3800},
        TableCase{"text1", 0x00, 0x10, 0x00, 0xFF, 0x01, 0xFF, 0x3F, 0, 0, 0x0000, ALL_ONES,
                  0x0000, ALL_ONES, 0x0800, ALL_ONES, 0x0000, ALL_ONES, 0x1F800},
        TableCase{"graphic3", 0x04, 0x00, 0x06, 0xFF, 0x03, 0x3C, 0x07, 0, 0, 0x1800, ALL_ONES,
                  0x2000, ALL_ONES, 0x0000, ALL_ONES, 0x1E00, 0xFFFFFE7F, 0x3800},
        TableCase{"graphic4", 0x06, 0x00, 0x1F, 0x00, 0x00, 0xEF, 0x0F, 0, 0, 0x0000, ALL_ONES,
                  0x0000, ALL_ONES, 0x0000, ALL_ONES, 0x7600, ALL_ONES, 0x7800},
        TableCase{"graphic4_page1", 0x06, 0x00, 0x3F, 0x00, 0x00, 0xEF, 0x0F, 0, 1, 0x8000,
                  ALL_ONES, 0x0000, ALL_ONES, 0x0000, ALL_ONES, 0xF600, ALL_ONES, 0x7800},
        TableCase{"graphic4_fold", 0x06, 0x00, 0x0F, 0x00, 0x00, 0xEC, 0x0F, 0, 0, 0x0000,
                  0xFFFFBFFF, 0x0000, ALL_ONES, 0x0000, ALL_ONES, 0x7600, 0xFFFFFE7F, 0x7800},
        TableCase{"graphic5", 0x08, 0x00, 0x7F, 0x00, 0x00, 0xEF, 0x0F, 0, 0, 0x18000, ALL_ONES,
                  0x0000, ALL_ONES, 0x0000, ALL_ONES, 0x7600, ALL_ONES, 0x7800},
        TableCase{"graphic7", 0x0E, 0x00, 0x3F, 0x00, 0x00, 0xF7, 0x1E, 0, 1, 0x10000, ALL_ONES,
                  0x0000, ALL_ONES, 0x0000, ALL_ONES, 0xFA00, ALL_ONES, 0xF000},
        TableCase{"graphic7_fold", 0x0E, 0x00, 0x0F, 0x00, 0x00, 0xF7, 0x1E, 0, 1, 0x0000,
                  0xFFFF7FFF, 0x0000, ALL_ONES, 0x0000, ALL_ONES, 0xFA00, ALL_ONES, 0xF000},
        TableCase{"text2", 0x04, 0x10, 0x03, 0x27, 0x02, 0x00, 0x00, 0, 0, 0x0000, ALL_ONES,
                  0x0800, ALL_ONES, 0x1000, ALL_ONES, 0x0000, ALL_ONES, 0x0000},
        TableCase{"text2_fold", 0x04, 0x10, 0x00, 0x20, 0x02, 0x00, 0x00, 0, 0, 0x0000,
                  0xFFFFF3FF, 0x0800, 0xFFFFFE3F, 0x1000, ALL_ONES, 0x0000, ALL_ONES, 0x0000}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST_F(VdpTest, TableRegisterWritesFollowCurrentMode) {
    set_mode(0x06, 0x00);  // graphic 4
    // In graphic 4 only the page bits of R#2 form the base: bit 5 times 0x400 is 0x8000, and the
    // low five bits go to the mask.
    vdp_write_reg(2, 0x3F);
    EXPECT_EQ(vdp.name_base, 0x8000u);
    vdp_write_reg(10, 0xFF);
    EXPECT_EQ(vdp.colour_base, 7u * 0x4000);
    vdp_write_reg(11, 2);
    vdp_write_reg(5, 0xFF);
    // The low two bits of R#5 are no part of the base here, so 0xFF counts as 0xFC. That gives
    // 0x7E00, and R#11 adds 0x10000.
    EXPECT_EQ(vdp.sprite_attr_base, 0xFCu * 128 + 2 * 0x8000);
    vdp_write_reg(6, 0x3F);
    EXPECT_EQ(vdp.sprite_gen_base, 0x1F800u);
    vdp_write_reg(4, 0x3F);
    EXPECT_EQ(vdp.pattern_base, 0u);  // graphic 4 has no pattern generator base bits
}

// ---- page carry ------------------------------------------------------------------------------

struct CarryCase {
    // A mode, and whether an address running past 0x3FFF moves R#14 to the next page in it.
    uint8_t r0, r1;
    bool carries;
};

class VdpCarryTest : public VdpTest, public ::testing::WithParamInterface<CarryCase> {};

TEST_P(VdpCarryTest, ReadAcrossPageEnd) {
    const CarryCase& c = GetParam();
    set_mode(c.r0, c.r1);
    vdp_write_reg(14, 1);
    // Page 1 covers 0x4000 to 0x7FFF. The three marks are its last byte, the first byte of page 2
    // and its own first byte, so the second read tells a carry from a wrap.
    vram[0x7FFF] = 0x12;
    vram[0x8000] = 0x34;
    vram[0x4000] = 0x56;
    setup_read(0x3FFF);
    EXPECT_EQ(vdp.vram_addr, 0);
    // The carry has already happened here, because the read-ahead of the setup advanced past
    // 0x3FFF.
    EXPECT_EQ(vdp.reg[14], c.carries ? 2 : 1);
    EXPECT_EQ(vdp.vram_page_base, (c.carries ? 2u : 1u) * 0x4000);
    EXPECT_EQ(vdp_read_data(), 0x12);
    EXPECT_EQ(vdp_read_data(), c.carries ? 0x34 : 0x56);
}

// The first four cases, text 1, graphic 1, graphic 2 and multicolour, stay within the page; the
// other six carry.
INSTANTIATE_TEST_SUITE_P(
    Modes, VdpCarryTest,
    ::testing::Values(CarryCase{0x00, 0x10, false}, CarryCase{0x00, 0x00, false},
                      CarryCase{0x02, 0x00, false}, CarryCase{0x00, 0x08, false},
                      CarryCase{0x04, 0x00, true}, CarryCase{0x06, 0x00, true},
                      CarryCase{0x08, 0x00, true}, CarryCase{0x0A, 0x00, true},
                      CarryCase{0x0E, 0x00, true}, CarryCase{0x04, 0x10, true}));

TEST_F(VdpTest, WriteCarryWrapsAtLastPage) {
    set_mode(0x06, 0x00);
    vdp_write_reg(14, 7);
    setup_write(0x3FFF);
    vdp_write_data(0xAA);
    vdp_write_data(0xBB);
    EXPECT_EQ(vram[0x1FFFF], 0xAA);
    // The carry out of page 7 goes to page 0, so the byte after the end of VRAM lands at its
    // start.
    EXPECT_EQ(vram[0x00000], 0xBB);
    EXPECT_EQ(vdp.reg[14], 0);
}

TEST_F(VdpTest, WriteAfterReadSetupCarriesBeforeStoring) {
    set_mode(0x06, 0x00);
    vdp_write_reg(14, 1);
    setup_read(0x3FFE);
    vdp_write_data(0xCC);
    // The setup leaves the address at 0x3FFF. The write advances before storing, so the carry to
    // page 2 comes first and the byte lands at its start.
    EXPECT_EQ(vram[0x8000], 0xCC);
    EXPECT_EQ(vdp.reg[14], 2);
}

// ---- blink -----------------------------------------------------------------------------------

TEST_F(VdpTest, BlinkAlternatesPeriods) {
    vdp_write_reg(7, 0xF4);
    vdp_write_reg(12, 0xAB);
    vdp_write_reg(13, 0x21);  // on 20 frames, off 10 frames
    struct Step {
        // Each period lasts one step more than its count, since the step that loads the counter
        // does not count down: 10 takes 11 steps and 20 takes 21.
        int frames;  // steps with this outcome
        uint8_t fg, bg;
    };
    // Off-period first (the phase starts clear), then on, then off again.
    const Step plan[] = {{11, 0x0F, 0x04}, {21, 0x0A, 0x0B}, {11, 0x0F, 0x04}, {21, 0x0A, 0x0B}};
    int step = 0;
    for (const Step& s : plan) {
        for (int i = 0; i < s.frames; ++i, ++step) {
            vdp_blink_step();
            ASSERT_EQ(vdp.blink_fg, s.fg) << "step " << step;
            ASSERT_EQ(vdp.blink_bg, s.bg) << "step " << step;
        }
    }
}

TEST_F(VdpTest, BlinkCounterAndPhase) {
    vdp_write_reg(7, 0xF4);
    vdp_write_reg(12, 0xAB);
    vdp_write_reg(13, 0x21);
    vdp_blink_step();
    EXPECT_EQ(vdp.blink_counter, 10);
    // The phase flips when a counter is loaded, so it names the period to come: it is true while
    // the off period runs.
    EXPECT_TRUE(vdp.blink_phase);
    for (int i = 0; i < 10; ++i) vdp_blink_step();
    EXPECT_EQ(vdp.blink_counter, 0);
    EXPECT_TRUE(vdp.blink_phase);
    // The counter was at 0, so this step loads the on period of 20 and flips the phase back.
    vdp_blink_step();
    EXPECT_EQ(vdp.blink_counter, 20);
    EXPECT_FALSE(vdp.blink_phase);
}

TEST_F(VdpTest, BlinkOffFollowsTextColours) {
    vdp_write_reg(12, 0xAB);
    vdp_write_reg(13, 0x00);
    vdp_write_reg(7, 0xF4);
    // With R#13 at 0 there are no periods: each step copies the text colours and leaves the
    // counter at 0, so the later change of R#7 shows at the next step.
    vdp_blink_step();
    EXPECT_EQ(vdp.blink_fg, 0x0F);
    EXPECT_EQ(vdp.blink_bg, 0x04);
    EXPECT_EQ(vdp.blink_counter, 0);
    vdp_write_reg(7, 0x21);
    vdp_blink_step();
    EXPECT_EQ(vdp.blink_fg, 0x02);
    EXPECT_EQ(vdp.blink_bg, 0x01);
    EXPECT_EQ(vdp.blink_counter, 0);
}

// ---- reset -----------------------------------------------------------------------------------

TEST_F(VdpTest, ResetRestoresPowerOnState) {
    // Dirty everything first.
    set_mode(0x0E, 0x60);
    for (int r = 2; r < 64; ++r) vdp_write_reg(r, 0x5A);
    palette(0x77, 0x07);
    vdp_write_ctrl(0x12);
    vdp_write_palette(0x34);
    setup_write(0x1234);
    vdp.status[0] = 0x80;
    vdp_set_irq(VDP_IRQ_VBLANK, true);
    vdp.blink_counter = 7;
    vdp.blink_phase = true;

    vdp_reset(false);
    for (int r = 0; r < 64; ++r) {
        // R#1 = 0x10 selects text 1, and R#2 to R#5 start with all bits set.
        const uint8_t expect = r == 1 ? 0x10 : (r >= 2 && r <= 5) ? 0xFF : 0x00;
        EXPECT_EQ(vdp.reg[r], expect) << "R#" << r;
    }
    for (int s = 0; s < 16; ++s) {
        // S#4 and S#6 hold the high bits of the collision position, the others reading 1.
        const uint8_t expect = s == 0 ? 0x9F : s == 2 ? 0x6C : s == 4 ? 0xFE : s == 6 ? 0xFC : 0x00;
        EXPECT_EQ(vdp.status[s], expect) << "S#" << s;
    }
    // These levels are multiples of 32, so they differ from what the palette port yields for the
    // same 3-bit levels: 32 here against 36 there.
    const uint8_t rgb[16][3] = {{0, 0, 0},       {0, 0, 0},       {32, 192, 32},   {96, 224, 96},
                                {32, 32, 224},   {64, 96, 224},   {160, 32, 32},   {64, 192, 224},
                                {224, 32, 32},   {224, 96, 96},   {192, 192, 32},  {192, 192, 128},
                                {32, 128, 32},   {192, 64, 160},  {160, 160, 160}, {224, 224, 224}};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(vdp.palette[i], uint32_t(rgb[i][0]) << 16 | uint32_t(rgb[i][1]) << 8 | rgb[i][2]);
        const uint16_t pixel = plat_map_rgb(rgb[i][0], rgb[i][1], rgb[i][2]);
        EXPECT_EQ(i == 0 ? vdp.colour0 : vdp.display_colour[i], pixel) << "colour " << i;
    }
    EXPECT_EQ(vdp.vram_addr, 0);
    EXPECT_EQ(vdp.vram_page_base, 0u);
    EXPECT_EQ(vdp.read_buffer, 0xFF);
    EXPECT_TRUE(vdp.ctrl_first);
    EXPECT_TRUE(vdp.pal_first);
    EXPECT_FALSE(vdp.write_mode);
    EXPECT_EQ(vdp.text_fg, 0);
    EXPECT_EQ(vdp.text_bg, 0);
    EXPECT_EQ(vdp.blink_fg, 0);
    EXPECT_EQ(vdp.blink_bg, 0);
    EXPECT_EQ(vdp.blink_counter, 0);
    EXPECT_FALSE(vdp.blink_phase);
    EXPECT_EQ(vdp.irq_pending, 0);
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
    EXPECT_EQ(vdp.mode, VDP_MODE_TEXT1);
    EXPECT_EQ(vdp.name_mask, ALL_ONES);
    EXPECT_EQ(vdp.colour_mask, ALL_ONES);
    EXPECT_EQ(vdp.pattern_mask, ALL_ONES);
    EXPECT_EQ(vdp.sprite_attr_mask, ALL_ONES);
    // The bases follow the power-on registers of text 1.
    EXPECT_EQ(vdp.name_base, 0x1FC00u);
    // R#4 reads 0xFF, of which six bits count: 0x3F times 0x800. The colour and sprite attribute
    // bases are 0 although R#3 and R#5 are 0xFF, as text 1 derives none from them.
    EXPECT_EQ(vdp.pattern_base, 0x1F800u);
    EXPECT_EQ(vdp.colour_base, 0u);
    EXPECT_EQ(vdp.sprite_attr_base, 0u);
    EXPECT_EQ(vdp.sprite_gen_base, 0u);
    // The access latches really are fresh: a pair starts with its first byte.
    ctrl(0x07, 0x87);
    EXPECT_EQ(vdp.reg[7], 0x07);
}

TEST_F(VdpTest, ResetIdentifiesV9958) {
    vdp_reset(true);
    EXPECT_EQ(vdp.status[1], 0x04);
    vdp_reset(false);
    EXPECT_EQ(vdp.status[1], 0x00);
}

TEST_F(VdpTest, RedecodeRebuildsDerivedState) {
    // Plain stores, so nothing derived follows until vdp_redecode. It has to rebuild the mode
    // before the name base, as 0x3F means 0x8000 in graphic 4 but another address in text 1.
    vdp.reg[0] = 0x06;
    vdp.reg[1] = 0x40;
    vdp.reg[2] = 0x3F;
    vdp.reg[7] = 0x1D;
    vdp.reg[14] = 3;
    vdp.palette[4] = 0x102030;
    vdp.palette[0] = 0x405060;
    vdp_redecode();
    EXPECT_EQ(vdp.mode, VDP_MODE_GRAPHIC4);
    EXPECT_EQ(vdp.name_base, 0x8000u);
    EXPECT_EQ(vdp.vram_page_base, 3u * 0x4000);
    EXPECT_EQ(vdp.text_fg, 0x01);
    EXPECT_EQ(vdp.text_bg, 0x0D);
    EXPECT_EQ(vdp.display_colour[4], plat_map_rgb(0x10, 0x20, 0x30));
    EXPECT_EQ(vdp.colour0, plat_map_rgb(0x40, 0x50, 0x60));
}

} // namespace
