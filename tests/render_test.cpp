// Line renderers: one small VRAM fixture per screen mode checked pixel by pixel, plus the
// frame (borders, adjust, top and bottom fills, clipping), colour 0, display disable, scroll,
// text-2 blink, the 256-colour and YJK colours, and the V9958's horizontal scroll in every mode.
#include "video/colours.h"
#include "video/render.h"
#include "video/sprites.h"
#include "video/vdp.h"
#include "platform/platform.h"

#include "vdp_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t SENTINEL = 0x1234;
constexpr int TOP = 18;  // top border with R#18 = 0 and 192 lines


struct RenderFixture : testing::Test {
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x20000, 0);
    alignas(4) uint16_t buf[SCREEN_W * SCREEN_H];
    RenderTarget saved_target{};
    VdpState saved_vdp{};

    void SetUp() override {
        saved_vdp = vdp;
        vdp_fixture_reset(vram);
        render_follow_scroll();
        saved_target = render_target;
        render_target = {buf, SCREEN_W};
        // The top border height is kept from the last line 0 drawn: start every test at 18.
        render_blank(0);
        std::fill(std::begin(buf), std::end(buf), SENTINEL);
    }
    void TearDown() override {
        render_target = saved_target;
        vdp = saved_vdp;
        render_follow_scroll();
    }

    void set_r7(uint8_t v) {
        vdp.reg[7] = v;
        vdp.text_fg = v >> 4;
        vdp.text_bg = v & 15;
    }
    // Text 2 with names at 0x0000, patterns at 0x1000, blink bits at 0x0800; white on blue,
    // blinking in 2 on 3.
    void text2_tables() {
        vdp.mode = VDP_MODE_TEXT2;
        vdp.name_base = 0x0000;
        vdp.pattern_base = 0x1000;
        vdp.colour_base = 0x0800;
        set_r7(0xF4);
        vdp.blink_fg = 2;
        vdp.blink_bg = 3;
    }
    uint16_t at(int row, int x) const { return buf[row * SCREEN_W + x]; }
    // Active pixel x of display line n with R#18 = 0.
    uint16_t px(int line, int x) const { return at(line + TOP, 8 + x); }
    bool row_untouched(int row) const {
        for (int x = 0; x < SCREEN_W; ++x)
            if (at(row, x) != SENTINEL) return false;
        return true;
    }
    bool row_is(int row, uint16_t c) const {
        for (int x = 0; x < SCREEN_W; ++x)
            if (at(row, x) != c) return false;
        return true;
    }
    void text1_setup() {
        vdp.mode = VDP_MODE_TEXT1;
        vdp.name_base = 0x0000;
        vdp.pattern_base = 0x0800;
        set_r7(0xF4);
    }
    void graphic4_setup() {
        vdp.mode = VDP_MODE_GRAPHIC4;
        vdp.name_base = 0x0000;
        set_r7(0x04);
    }
    void yjk_setup() {
        vdp.mode = VDP_MODE_GRAPHIC7;
        vdp.name_base = 0x0000;
        vdp.reg[25] = 0x08;
        set_r7(0x00);
    }
};

// ---- text 1 ----

TEST_F(RenderFixture, Text1PixelsAndMargins) {
    text1_setup();
    vram[0] = 1;                     // row 0, column 0
    vram[39] = 2;                    // row 0, column 39
    vram[40] = 1;                    // row 1, column 0
    vram[0x800 + 1 * 8 + 0] = 0xA8;  // 101010..
    vram[0x800 + 2 * 8 + 0] = 0x04;  // only the sixth pixel
    render_text1(0);
    const uint16_t fg = colour_of(15), bg = colour_of(4);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(px(0, x), bg) << x;
    const uint16_t expect[6] = {fg, bg, fg, bg, fg, bg};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px(0, 9 + i), expect[i]) << i;
    EXPECT_EQ(px(0, 15), bg);                 // column 1: character 0, empty
    for (int i = 0; i < 5; ++i) EXPECT_EQ(px(0, 9 + 39 * 6 + i), bg);
    EXPECT_EQ(px(0, 9 + 39 * 6 + 5), fg);     // x 248, carried across the pair
    for (int x = 249; x < 256; ++x) EXPECT_EQ(px(0, x), bg) << x;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(TOP, x), bg);
    for (int x = 264; x < 272; ++x) EXPECT_EQ(at(TOP, x), bg);

    render_text1(8);  // second character row, pattern row 0
    EXPECT_EQ(px(8, 9), fg);
    EXPECT_EQ(px(8, 10), bg);
    render_text1(1);  // pattern row 1 of character 1 is empty
    EXPECT_EQ(px(1, 9), bg);
}

TEST_F(RenderFixture, Text1VerticalScrollMovesPatternRowsOnly) {
    text1_setup();
    vdp.reg[23] = 3;
    vram[0] = 1;
    vram[40] = 2;
    vram[0x800 + 1 * 8 + 3] = 0xFC;
    vram[0x800 + 1 * 8 + 0] = 0x80;
    vram[0x800 + 2 * 8 + 3] = 0x04;
    const uint16_t fg = colour_of(15), bg = colour_of(4);
    render_text1(0);  // pattern row 3 of the characters of name row 0
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px(0, 9 + i), fg) << i;
    render_text1(5);  // (5 + 3) & 7 = 0, still name row 0
    EXPECT_EQ(px(5, 9), fg);
    EXPECT_EQ(px(5, 10), bg);
    render_text1(8);  // name row 1, pattern row 3
    EXPECT_EQ(px(8, 9), bg);
    EXPECT_EQ(px(8, 14), fg);
}

// ---- text 2 ----

TEST_F(RenderFixture, Text2PixelsAndBlinkAttributes) {
    text2_tables();
    vram[0] = 1;
    vram[1] = 1;
    vram[79] = 1;
    vram[80] = 1;                    // row 1, column 0
    vram[0x1000 + 8] = 0xC4;         // (b7|b6, b5|b4, b3|b2) = 1, 0, 1
    vram[0x0800 + 0] = 0x40;         // column 1 blinks
    vram[0x0800 + 10] = 0x80;        // row 1: column 0 blinks
    const uint16_t fg = colour_of(15), bg = colour_of(4), bfg = colour_of(2), bbg = colour_of(3);
    render_text2(0);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(px(0, x), bg) << x;
    EXPECT_EQ(px(0, 9), fg);
    EXPECT_EQ(px(0, 10), bg);
    EXPECT_EQ(px(0, 11), fg);
    EXPECT_EQ(px(0, 12), bfg);
    EXPECT_EQ(px(0, 13), bbg);
    EXPECT_EQ(px(0, 14), bfg);
    EXPECT_EQ(px(0, 15), bg);       // column 2: character 0, not blinking
    EXPECT_EQ(px(0, 246), fg);      // column 79
    EXPECT_EQ(px(0, 247), bg);
    EXPECT_EQ(px(0, 248), fg);
    for (int x = 249; x < 256; ++x) EXPECT_EQ(px(0, x), bg) << x;

    render_text2(8);
    EXPECT_EQ(px(8, 9), bfg);
    EXPECT_EQ(px(8, 10), bbg);
    EXPECT_EQ(px(8, 12), bg);
}

// A step of four text-2 characters ends on column 3: its last pixel, carried into the next
// step, keeps the blink colours; column 4 does not blink.
TEST_F(RenderFixture, Text2BlinkCarriesIntoTheNextStep) {
    text2_tables();
    vram[3] = 1;
    vram[4] = 1;
    vram[0x1000 + 8] = 0x0C;   // (0, 0, 1)
    vram[0x0800 + 0] = 0x10;   // column 3 blinks
    const uint16_t fg = colour_of(15), bg = colour_of(4), bfg = colour_of(2), bbg = colour_of(3);
    render_text2(0);
    EXPECT_EQ(px(0, 17), bg);  // column 2
    EXPECT_EQ(px(0, 18), bbg);
    EXPECT_EQ(px(0, 19), bbg);
    EXPECT_EQ(px(0, 20), bfg);
    EXPECT_EQ(px(0, 21), bg);
    EXPECT_EQ(px(0, 22), bg);
    EXPECT_EQ(px(0, 23), fg);
}

// ---- graphic 1, 2, 3, multicolour ----

TEST_F(RenderFixture, Graphic1PatternAndColourGroups) {
    vdp.mode = VDP_MODE_GRAPHIC1;
    vdp.name_base = 0x1800;
    vdp.pattern_base = 0x0000;
    vdp.colour_base = 0x2000;
    set_r7(0x01);
    vram[0x1800] = 8;               // colour group 1
    vram[0x1800 + 32 + 1] = 9;      // character row 1, column 1
    vram[8 * 8 + 0] = 0xF0;
    vram[9 * 8 + 1] = 0x81;
    vram[0x2000 + 1] = 0x6A;
    render_graphic1(0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(0, x), colour_of(6));
    for (int x = 4; x < 8; ++x) EXPECT_EQ(px(0, x), colour_of(10));
    render_graphic1(9);
    EXPECT_EQ(px(9, 8), colour_of(6));
    for (int x = 9; x < 15; ++x) EXPECT_EQ(px(9, x), colour_of(10));
    EXPECT_EQ(px(9, 15), colour_of(6));
}

// A hand-set pattern base whose 2 KB run passes the end of VRAM wraps to its start.
TEST_F(RenderFixture, Graphic1PatternTableWrapsAtTheEndOfVram) {
    vdp.mode = VDP_MODE_GRAPHIC1;
    vdp.name_base = 0x1800;
    vdp.pattern_base = 0x1FC00;
    vdp.colour_base = 0x2000;
    set_r7(0x01);
    vram[0x1800 + 1] = 0x90;        // 0x1FC00 + 0x90 * 8 = 0x20080: VRAM 0x80
    vram[0x1FC00] = 0x0F;
    vram[0x80] = 0xFF;
    vram[0x2000] = 0x41;
    vram[0x2000 + 0x90 / 8] = 0xF1;
    render_graphic1(0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(0, x), colour_of(1)) << x;
    for (int x = 4; x < 8; ++x) EXPECT_EQ(px(0, x), colour_of(4)) << x;
    for (int x = 8; x < 16; ++x) EXPECT_EQ(px(0, x), colour_of(15)) << x;
}

TEST_F(RenderFixture, Graphic1VerticalScrollMovesWholePicture) {
    vdp.mode = VDP_MODE_GRAPHIC1;
    vdp.name_base = 0x1800;
    vdp.colour_base = 0x2000;
    set_r7(0x01);
    vdp.reg[23] = 9;                // line 0 shows y = 9
    vram[0x1800 + 32] = 8;
    vram[8 * 8 + 1] = 0x80;
    vram[0x2000 + 1] = 0xF2;
    render_graphic1(0);
    EXPECT_EQ(px(0, 0), colour_of(15));
    EXPECT_EQ(px(0, 1), colour_of(2));
}

struct Graphic2Fixture : RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        vdp.mode = VDP_MODE_GRAPHIC2;
        vdp.name_base = 0x3800;
        vdp.pattern_base = 0x0000;
        vdp.colour_base = 0x2000;
        set_r7(0x01);
        vram[0x3800 + 8 * 32] = 5;        // line 64: second third, column 0
        vram[2048 + 5 * 8] = 0x81;        // second bank
        vram[5 * 8] = 0x0F;               // first bank
        vram[0x2000 + 2048 + 5 * 8] = 0xF2;
    }
};

TEST_F(Graphic2Fixture, ThirdsUseTheirBank) {
    render_graphic2(64);
    EXPECT_EQ(px(64, 0), colour_of(15));
    for (int x = 1; x < 7; ++x) EXPECT_EQ(px(64, x), colour_of(2));
    EXPECT_EQ(px(64, 7), colour_of(15));
}

TEST_F(Graphic2Fixture, PatternMaskOfR4ZeroFoldsThirdsOntoFirstBank) {
    vdp.reg[4] = 0x00;
    vdp.pattern_mask = ((0x00u | 0xFCu) << 11) | 0x7FF;
    render_graphic2(64);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(64, x), colour_of(2)) << x;
    for (int x = 4; x < 8; ++x) EXPECT_EQ(px(64, x), colour_of(15)) << x;
}

TEST_F(Graphic2Fixture, R4ZeroThroughTheRegisterDecoding) {
    vdp_write_reg(0, 0x02);
    vdp_write_reg(1, 0x40);
    vdp_write_reg(2, 0x0E);  // name table 0x3800
    vdp_write_reg(3, 0xFF);  // colour table 0x2000, all thirds
    vdp_write_reg(4, 0x00);  // pattern generator 0x0000, first bank only
    vdp_write_reg(7, 0x01);
    ASSERT_EQ(vdp.mode, VDP_MODE_GRAPHIC2);
    render_line(64);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(64, x), colour_of(2)) << x;
    for (int x = 4; x < 8; ++x) EXPECT_EQ(px(64, x), colour_of(15)) << x;
    vdp_write_reg(4, 0x03);  // all three banks
    render_line(64);
    EXPECT_EQ(px(64, 0), colour_of(15));
    EXPECT_EQ(px(64, 1), colour_of(2));
}

TEST_F(Graphic2Fixture, Graphic3DrawsLikeGraphic2WithoutSprites) {
    vdp.mode = VDP_MODE_GRAPHIC3;
    vdp.reg[8] = 0x02;  // sprites off
    render_graphic3(64);
    EXPECT_EQ(px(64, 0), colour_of(15));
    for (int x = 1; x < 7; ++x) EXPECT_EQ(px(64, x), colour_of(2));
    EXPECT_EQ(px(64, 7), colour_of(15));
}

TEST_F(RenderFixture, MulticolourBlocks) {
    vdp.mode = VDP_MODE_MULTICOLOUR;
    vdp.name_base = 0x0800;
    vdp.pattern_base = 0x0000;
    set_r7(0x01);
    vram[0x0800] = 3;
    vram[3 * 8 + 0] = 0x5C;
    vram[3 * 8 + 1] = 0x27;
    render_multicolour(0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(0, x), colour_of(5));
    for (int x = 4; x < 8; ++x) EXPECT_EQ(px(0, x), colour_of(12));
    render_multicolour(4);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(4, x), colour_of(2));
    for (int x = 4; x < 8; ++x) EXPECT_EQ(px(4, x), colour_of(7));
}

// ---- graphic 4 to 7 ----

TEST_F(RenderFixture, Graphic4NibblesAndScroll) {
    graphic4_setup();
    vram[0] = 0x12;
    vram[1] = 0x3F;
    vram[127] = 0x9A;
    vram[2 * 128] = 0xE5;
    render_graphic4(0);
    EXPECT_EQ(px(0, 0), colour_of(1));
    EXPECT_EQ(px(0, 1), colour_of(2));
    EXPECT_EQ(px(0, 2), colour_of(3));
    EXPECT_EQ(px(0, 3), colour_of(15));
    EXPECT_EQ(px(0, 254), colour_of(9));
    EXPECT_EQ(px(0, 255), colour_of(10));
    vdp.reg[23] = 2;
    render_graphic4(0);
    EXPECT_EQ(px(0, 0), colour_of(14));
    EXPECT_EQ(px(0, 1), colour_of(5));
}

TEST_F(RenderFixture, ColourZeroShowsBackdropUnlessTp) {
    graphic4_setup();  // R#7 = 0x04, VRAM byte 0 = two colour-0 pixels
    render_graphic4(0);
    EXPECT_EQ(px(0, 0), colour_of(4));
    vdp.reg[8] = 0x20;
    render_graphic4(0);
    EXPECT_EQ(px(0, 0), colour_of(0));
    EXPECT_EQ(at(TOP, 0), colour_of(4));  // the border stays the backdrop
}

TEST_F(RenderFixture, HorizontalAdjustMinusOneShiftsRight) {
    graphic4_setup();
    vdp.reg[18] = 0x0F;
    vram[0] = 0x12;
    vram[127] = 0x9A;
    render_graphic4(0);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(at(TOP, x), colour_of(4)) << x;
    EXPECT_EQ(at(TOP, 9), colour_of(1));
    EXPECT_EQ(at(TOP, 10), colour_of(2));
    EXPECT_EQ(at(TOP, 263), colour_of(9));
    EXPECT_EQ(at(TOP, 264), colour_of(10));
    for (int x = 265; x < 272; ++x) EXPECT_EQ(at(TOP, x), colour_of(4)) << x;
}

TEST_F(RenderFixture, HorizontalAdjustPlusOneShiftsLeft) {
    graphic4_setup();
    vdp.reg[18] = 0x01;
    vram[0] = 0x12;
    vram[127] = 0x9A;
    render_graphic4(0);
    for (int x = 0; x < 7; ++x) EXPECT_EQ(at(TOP, x), colour_of(4)) << x;
    EXPECT_EQ(at(TOP, 7), colour_of(1));
    EXPECT_EQ(at(TOP, 8), colour_of(2));
    EXPECT_EQ(at(TOP, 262), colour_of(10));
    for (int x = 263; x < 272; ++x) EXPECT_EQ(at(TOP, x), colour_of(4)) << x;
}

TEST_F(RenderFixture, VerticalAdjustSevenStartsSevenRowsHigher) {
    graphic4_setup();
    vdp.reg[18] = 0x70;
    vram[0] = 0x12;
    render_graphic4(0);
    for (int r = 0; r < TOP - 7; ++r) EXPECT_TRUE(row_is(r, colour_of(4))) << r;
    EXPECT_EQ(at(TOP - 7, 8), colour_of(1));
    EXPECT_TRUE(row_untouched(TOP - 6));
    render_graphic4(1);
    EXPECT_EQ(at(TOP - 6, 8), colour_of(4));  // line 1 is all colour 0: backdrop
}

TEST_F(RenderFixture, TopAndBottomFills) {
    graphic4_setup();
    render_graphic4(0);
    for (int r = 0; r < TOP; ++r) EXPECT_TRUE(row_is(r, colour_of(4))) << r;
    render_graphic4(190);
    for (int r = 191 + TOP; r < SCREEN_H; ++r) EXPECT_TRUE(row_untouched(r)) << r;
    render_graphic4(191);
    for (int r = 192 + TOP; r < SCREEN_H; ++r) EXPECT_TRUE(row_is(r, colour_of(4))) << r;
}

TEST_F(RenderFixture, TopAndBottomFillsWith212Lines) {
    graphic4_setup();
    vdp.reg[9] = 0x80;
    render_graphic4(0);
    for (int r = 0; r < 8; ++r) EXPECT_TRUE(row_is(r, colour_of(4))) << r;
    EXPECT_TRUE(row_untouched(9));
    render_graphic4(191);
    EXPECT_TRUE(row_untouched(192 + 8));
    render_graphic4(211);
    for (int r = 212 + 8; r < SCREEN_H; ++r) EXPECT_TRUE(row_is(r, colour_of(4))) << r;
}

TEST_F(RenderFixture, RowsBeyondThePictureAreNotDrawn) {
    graphic4_setup();
    render_graphic4(0);  // T = 18
    std::fill(std::begin(buf), std::end(buf), SENTINEL);
    render_graphic4(210);  // row 228
    render_graphic4(255);
    for (int r = 0; r < SCREEN_H; ++r) ASSERT_TRUE(row_untouched(r)) << r;
    render_graphic4(209);  // row 227, the last one
    EXPECT_TRUE(row_is(227, colour_of(4)));
}

TEST_F(RenderFixture, DisplayDisabledIsAllBorder) {
    graphic4_setup();
    vram[0] = 0x12;
    vdp.reg[1] = 0x00;
    render_graphic4(5);
    EXPECT_TRUE(row_is(5 + TOP, colour_of(4)));
    text1_setup();
    render_text1(6);
    EXPECT_TRUE(row_is(6 + TOP, colour_of(4)));
    vdp.mode = VDP_MODE_GRAPHIC7;
    set_r7(0x1C);
    render_graphic7(7);
    EXPECT_TRUE(row_is(7 + TOP, plat_map_rgb(255, 0, 0)));
}

TEST_F(RenderFixture, Graphic5TwoBitPixelsAndDisabledFill) {
    vdp.mode = VDP_MODE_GRAPHIC5;
    vdp.name_base = 0x0000;
    set_r7(0x06);
    vram[0] = 0xD8;  // 11 01 10 00: shown 3, 2
    vram[1] = 0x44;  // 01 00 01 00: shown 1, 1
    render_graphic5(0);
    EXPECT_EQ(px(0, 0), colour_of(3));
    EXPECT_EQ(px(0, 1), colour_of(2));
    EXPECT_EQ(px(0, 2), colour_of(1));
    EXPECT_EQ(px(0, 3), colour_of(1));
    EXPECT_EQ(px(0, 4), colour_of(6));  // colour 0 -> backdrop
    vdp.reg[1] = 0x00;
    render_graphic5(1);
    EXPECT_EQ(at(1 + TOP, 0), colour_of(6));
    for (int x = 0; x < 256; ++x) ASSERT_EQ(px(1, x), colour_of(6 & 3)) << x;
    EXPECT_EQ(at(1 + TOP, 271), colour_of(6));
}

TEST_F(RenderFixture, Graphic6HighNibbleOfEachByte) {
    vdp.mode = VDP_MODE_GRAPHIC6;
    vdp.name_base = 0x0000;
    set_r7(0x01);
    vram[0] = 0x5A;
    vram[1] = 0xC3;
    vram[255] = 0x7F;
    vram[256] = 0x90;
    render_graphic6(0);
    EXPECT_EQ(px(0, 0), colour_of(5));
    EXPECT_EQ(px(0, 1), colour_of(12));
    EXPECT_EQ(px(0, 255), colour_of(7));
    render_graphic6(1);
    EXPECT_EQ(px(1, 0), colour_of(9));
}

TEST_F(RenderFixture, Graphic7Colours) {
    vdp.mode = VDP_MODE_GRAPHIC7;
    vdp.name_base = 0x0000;
    set_r7(0xE0);
    vram[0] = 0xFF;
    vram[1] = 0x1C;
    vram[2] = 0x03;
    render_graphic7(0);
    EXPECT_EQ(px(0, 0), plat_map_rgb(255, 255, 255));
    EXPECT_EQ(px(0, 1), plat_map_rgb(255, 0, 0));
    EXPECT_EQ(px(0, 2), plat_map_rgb(0, 0, 255));
    EXPECT_EQ(px(0, 3), plat_map_rgb(0, 0, 0));
    EXPECT_EQ(at(TOP, 0), plat_map_rgb(0, 255, 0));  // border: R#7 as a 256-colour byte
    EXPECT_EQ(G7_SPRITE_COLOURS[15], 0xDB);
    EXPECT_EQ(colour_table_256[0xDB], plat_map_rgb(255, 255, 255));
    EXPECT_EQ(colour_table_256[G7_SPRITE_COLOURS[9]], plat_map_rgb(85, 85, 255));  // 0x4B
}

// The 256-colour table is read again when it changed.
TEST_F(RenderFixture, Graphic7FollowsAChangedColourTable) {
    vdp.mode = VDP_MODE_GRAPHIC7;
    vdp.name_base = 0x0000;
    vram[1] = 0x1C;
    render_graphic7(0);
    EXPECT_EQ(px(0, 1), plat_map_rgb(255, 0, 0));
    colour_table_256[0x1C] = SENTINEL;
    render_graphic7(0);
    EXPECT_EQ(px(0, 1), SENTINEL);
    colours_build();
    render_graphic7(0);
    EXPECT_EQ(px(0, 1), plat_map_rgb(255, 0, 0));
}

// A mode-2 sprite of colour 15 at x 16 on lines 0..7 (Y 255 counts as -1).
TEST_F(RenderFixture, Graphic7SpriteColour15ShowsEntryDB) {
    vdp.mode = VDP_MODE_GRAPHIC7;
    vdp.name_base = 0x0000;
    vdp.sprite_attr_base = 0xFA00;
    vdp.sprite_gen_base = 0xF000;
    set_r7(0x00);
    const uint8_t attr[8] = {255, 16, 0, 0, 216, 0, 0, 0};
    std::memcpy(&vram[0xFA00], attr, sizeof attr);
    vram[0xFA00 - 512] = 0x0F;
    vram[0xF000] = 0x80;
    const uint8_t* s = sprites_mode2(0);
    EXPECT_EQ(s[16], 15);
    EXPECT_EQ(s[17], 0);
    render_graphic7(0);
    EXPECT_EQ(px(0, 16), colour_table_256[0xDB]);
    EXPECT_EQ(px(0, 17), colour_table_256[0x00]);
    vdp.mode = VDP_MODE_GRAPHIC4;
    set_r7(0x04);
    render_graphic4(0);
    EXPECT_EQ(px(0, 16), colour_of(15));
    EXPECT_EQ(px(0, 17), colour_of(4));
}

// ---- YJK ----

int clamp31(int v) { return v < 0 ? 0 : v > 31 ? 31 : v; }
uint16_t yjk_reference(int y, int j, int k) {
    const int r = clamp31(y + j), g = clamp31(y + k), b = clamp31((5 * y - 2 * j - k) / 4);
    return colour_table_256[(r & 0x1C) | (g & 0x1C) << 3 | b >> 3];
}
// One group: K = -5 (6-bit 0b111011), J = 6 (0b000110), Y = 10, 20, 31, 0.
void put_group(std::vector<uint8_t>& v, uint32_t at) {
    v[at + 0] = uint8_t(10 << 3 | 3);
    v[at + 1] = uint8_t(20 << 3 | 7);
    v[at + 2] = uint8_t(31 << 3 | 6);
    v[at + 3] = uint8_t(0 << 3 | 0);
}

TEST_F(RenderFixture, YjkGroupColours) {
    yjk_setup();
    set_r7(0x1C);
    put_group(vram, 4);
    render_yjk(0);
    // Y 10: R 16, G 5, B (50 - 12 + 5) / 4 = 10 -> 0x10 | 0x04 << 3 | 1
    EXPECT_EQ(px(0, 4), colour_table_256[0x31]);
    // Y 0: R 6, G 0 (negative), B 0 (negative) -> 0x04
    EXPECT_EQ(px(0, 7), colour_table_256[0x04]);
    EXPECT_EQ(px(0, 4), yjk_reference(10, 6, -5));
    EXPECT_EQ(px(0, 5), yjk_reference(20, 6, -5));
    EXPECT_EQ(px(0, 6), yjk_reference(31, 6, -5));
    // The first group is masked with the border colour.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(0, x), plat_map_rgb(255, 0, 0)) << x;
    EXPECT_EQ(at(TOP, 0), plat_map_rgb(255, 0, 0));
    // An all-zero group: Y = J = K = 0 is black.
    EXPECT_EQ(px(0, 8), colour_table_256[0]);
}

// The scroll moves YJK pixel by pixel; a pixel keeps the J and K of its own group however the
// groups fall on the screen, and the picture wraps within its row.
TEST_F(RenderFixture, YjkScrollKeepsGroupsAndWrapsWithinTheRow) {
    yjk_setup();
    vdp.v9958 = true;
    put_group(vram, 12);
    vdp_write_reg(26, 1);
    vdp_write_reg(27, 1);  // seven to the left: screen x shows byte x + 7
    render_yjk(0);
    EXPECT_EQ(px(0, 4), colour_table_256[0]);  // byte 11, an empty group
    EXPECT_EQ(px(0, 5), yjk_reference(10, 6, -5));
    EXPECT_EQ(px(0, 6), yjk_reference(20, 6, -5));
    EXPECT_EQ(px(0, 7), yjk_reference(31, 6, -5));
    EXPECT_EQ(px(0, 8), yjk_reference(0, 6, -5));
    EXPECT_EQ(px(0, 9), colour_table_256[0]);

    // The last row of VRAM, 248 to the left: its last group, then its first.
    vdp.name_base = 0x10000;
    vdp.reg[23] = 255;
    put_group(vram, 0x1FFFC);
    put_group(vram, 0x1FF00);
    vram[0x1FF00] = uint8_t(1 << 3 | 3);
    vdp_write_reg(26, 31);
    vdp_write_reg(27, 0);
    render_yjk(0);
    EXPECT_EQ(px(0, 4), yjk_reference(10, 6, -5));
    EXPECT_EQ(px(0, 7), yjk_reference(0, 6, -5));
    EXPECT_EQ(px(0, 8), yjk_reference(1, 6, -5));
    EXPECT_EQ(px(0, 9), yjk_reference(20, 6, -5));
}

TEST_F(RenderFixture, YjkAttributeBitShowsPalette) {
    yjk_setup();
    vdp.reg[25] = 0x18;
    put_group(vram, 4);
    vram[5] = 0x58 | 7;  // bit 3: palette entry 5 (K bits still 7)
    render_yjk_attr(0);
    EXPECT_EQ(px(0, 4), yjk_reference(10, 6, -5));
    EXPECT_EQ(px(0, 5), colour_of(5));
    EXPECT_EQ(px(0, 6), colour_of(15));  // Y 31 has bit 3 set as well
    EXPECT_EQ(px(0, 7), yjk_reference(0, 6, -5));
}

// ---- horizontal scroll (V9958) ----

// Each mode set up through the registers over VRAM full of noise (sprites off), so every pixel
// of a line comes from somewhere else. The unscrolled renderer, checked above, is the oracle:
// the scrolled line must show the unscrolled picture moved left by `left` and wrapped within
// its width (the two pages side by side with SP2 in the bitmap modes, the 240 pixels of text
// between their margins in the text modes), the borders unchanged, MSK's 8 pixels as border.
enum class Kind { PATTERN, BITMAP, TEXT };
struct ScrollMode {
    const char* name;
    Kind kind;
    uint8_t r0, r1, r2, r3, r4, r25;
    uint8_t r2_even;  // bitmap modes: R#2 naming the even page of R#2's pair
};
constexpr ScrollMode SCROLL_MODES[] = {
    {"text 1", Kind::TEXT, 0x00, 0x50, 0x00, 0x00, 0x01, 0x00, 0},
    {"text 2", Kind::TEXT, 0x04, 0x50, 0x03, 0x27, 0x02, 0x00, 0},
    {"graphic 1", Kind::PATTERN, 0x00, 0x40, 0x06, 0x80, 0x00, 0x00, 0},
    {"graphic 2", Kind::PATTERN, 0x02, 0x40, 0x06, 0xFF, 0x03, 0x00, 0},
    {"multicolour", Kind::PATTERN, 0x00, 0x48, 0x02, 0x00, 0x00, 0x00, 0},
    {"graphic 3", Kind::PATTERN, 0x04, 0x40, 0x06, 0xFF, 0x03, 0x00, 0},
    {"graphic 4", Kind::BITMAP, 0x06, 0x40, 0x3F, 0x00, 0x00, 0x00, 0x1F},
    {"graphic 5", Kind::BITMAP, 0x08, 0x40, 0x3F, 0x00, 0x00, 0x00, 0x1F},
    {"graphic 6", Kind::BITMAP, 0x0A, 0x40, 0x3F, 0x00, 0x00, 0x00, 0x1F},
    {"graphic 7", Kind::BITMAP, 0x0E, 0x40, 0x3F, 0x00, 0x00, 0x00, 0x1F},
    {"YJK", Kind::BITMAP, 0x0E, 0x40, 0x3F, 0x00, 0x00, 0x08, 0x1F},
    {"YJK with attributes", Kind::BITMAP, 0x0E, 0x40, 0x3F, 0x00, 0x00, 0x18, 0x1F},
};

struct ScrollCase {
    uint8_t r25, r26, r27;  // R#25's SP2 (bit 0) and MSK (bit 1)
    int left;        // how far the picture moves left over 256 pixels
    int left_pages;  // the bitmap modes with SP2, over 512
    int left_text;   // the text modes, over 240
};
constexpr ScrollCase SCROLL_CASES[] = {
    {0x00, 0x00, 1, 255, 255, 239},  // one to the right, the last pixel wrapped in on the left
    {0x00, 0x01, 0, 8, 8, 8},
    {0x00, 0x03, 6, 18, 18, 18},
    {0x00, 0x21, 0, 8, 8, 8},        // bit 5 counts only with SP2
    {0x00, 0x1F, 7, 241, 241, 1},
    {0x01, 0x00, 0, 0, 0, 0},        // SP2 alone: the even page on the left
    {0x01, 0x21, 0, 8, 264, 8},
    {0x01, 0x20, 1, 255, 255, 239},
    {0x01, 0x00, 1, 255, 511, 239},  // the end of the odd page wrapped in on the left
    {0x02, 0x00, 0, 0, 0, 0},        // MSK alone
    {0x03, 0x04, 3, 29, 29, 29},
};

struct ScrollFixture : RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        uint32_t seed = 12345;
        for (auto& b : vram) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        vdp.v9958 = true;
        vdp.blink_fg = 2;
        vdp.blink_bg = 3;
        vdp_write_reg(8, 0x02);  // sprites off: they do not scroll (tested apart)
        set_r7(0xF4);
    }
    void set_mode(const ScrollMode& m) {
        vdp_write_reg(0, m.r0);
        vdp_write_reg(1, m.r1);
        vdp_write_reg(2, m.r2);
        vdp_write_reg(3, m.r3);
        vdp_write_reg(4, m.r4);
        vdp_write_reg(25, m.r25);
        vdp_write_reg(26, 0);
        vdp_write_reg(27, 0);
    }
    // The row of display line `line` as the scanline timing draws it.
    std::vector<uint16_t> drawn(const ScrollMode& m, int line) {
        if (m.r25 & 0x08) (m.r25 & 0x10) ? render_yjk_attr(line) : render_yjk(line);
        else render_line(line);
        const uint16_t* r = buf + (line + TOP) * SCREEN_W;
        return std::vector<uint16_t>(r, r + SCREEN_W);
    }
};

TEST_F(ScrollFixture, EveryModeShowsThePictureMovedAndWrapped) {
    for (const ScrollMode& m : SCROLL_MODES) {
        for (const ScrollCase& c : SCROLL_CASES) {
            for (int line : {3, 77}) {
                SCOPED_TRACE(testing::Message() << m.name << ", R#25 " << int(c.r25) << " R#26 " << int(c.r26)
                                                << " R#27 " << int(c.r27) << ", line " << line);
                set_mode(m);
                const bool pages = m.kind == Kind::BITMAP && (c.r25 & 1);
                // The source picture: the active pixels of the unscrolled line, with SP2 the even
                // page's line and then the odd one's.
                std::vector<uint16_t> source;
                if (pages) {
                    vdp_write_reg(2, m.r2_even);
                    const std::vector<uint16_t> even = drawn(m, line);
                    source.assign(even.begin() + 8, even.begin() + 264);
                    vdp_write_reg(2, m.r2);
                }
                const std::vector<uint16_t> plain = drawn(m, line);
                source.insert(source.end(), plain.begin() + 8, plain.begin() + 264);
                ASSERT_EQ(render_renderers, RENDERERS);

                vdp_write_reg(25, uint8_t(m.r25 | c.r25));
                vdp_write_reg(26, c.r26);
                vdp_write_reg(27, c.r27);
                ASSERT_EQ(render_renderers, SCROLLED_RENDERERS);
                const std::vector<uint16_t> shown = drawn(m, line);

                const uint16_t border = plain[0];
                for (int x = 0; x < 8; ++x) ASSERT_EQ(shown[size_t(x)], border) << "left border " << x;
                for (int x = 264; x < SCREEN_W; ++x) ASSERT_EQ(shown[size_t(x)], border) << "right border " << x;
                for (int x = 0; x < 256; ++x) {
                    const uint16_t got = shown[size_t(8 + x)];
                    if ((c.r25 & 2) && x < 8) {
                        ASSERT_EQ(got, border) << "masked " << x;
                        continue;
                    }
                    int from;
                    if (m.kind == Kind::TEXT) from = (x < 9 || x >= 249) ? x : 9 + (x - 9 + c.left_text) % 240;
                    else if (pages) from = (x + c.left_pages) % 512;
                    else from = (x + c.left) % 256;
                    if (m.r25 & 0x08) {
                        // YJK: the first four shown pixels are border, and the unscrolled
                        // line shows no colours for the first group of a row.
                        if (x < 4) {
                            ASSERT_EQ(got, border) << x;
                            continue;
                        }
                        if (from % 256 < 4) continue;
                    }
                    ASSERT_EQ(got, source[size_t(from)]) << "x " << x << " from " << from;
                }
            }
        }
    }
}

// The scroll moves the picture, not the sprites; MSK covers them as well.
TEST_F(RenderFixture, SpritesStayWhereTheyAreAndTheMaskCoversThem) {
    vdp.v9958 = true;
    const uint8_t mode2_regs[][2] = {{0, 0x06}, {1, 0x40}, {2, 0x1F}, {5, 0xF7}, {11, 0x01}, {6, 0x1E}, {7, 0x04}};
    for (const auto& w : mode2_regs) vdp_write_reg(w[0], w[1]);
    ASSERT_EQ(vdp.mode, VDP_MODE_GRAPHIC4);
    ASSERT_EQ(vdp.sprite_attr_base, 0xFA00u);
    ASSERT_EQ(vdp.sprite_gen_base, 0xF000u);
    // Mode-2 sprites of colour 15 at x 4 and x 16 on lines 0..7.
    const uint8_t attr2[12] = {255, 4, 0, 0, 255, 16, 0, 0, 216, 0, 0, 0};
    std::memcpy(&vram[0xFA00], attr2, sizeof attr2);
    vram[0xFA00 - 512] = 0x0F;
    vram[0xFA00 - 512 + 16] = 0x0F;
    vram[0xF000] = 0x80;
    vram[16 / 2] = 0x11;  // picture pixels 16 and 17
    vdp_write_reg(27, 1);
    render_line(0);
    EXPECT_EQ(px(0, 4), colour_of(15));
    EXPECT_EQ(px(0, 16), colour_of(15));
    EXPECT_EQ(px(0, 17), colour_of(1));  // the picture's pixel 16, one to the right
    EXPECT_EQ(px(0, 18), colour_of(1));
    EXPECT_EQ(px(0, 19), colour_of(4));
    vdp_write_reg(25, 0x02);
    render_line(0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(0, x), colour_of(4)) << x;
    EXPECT_EQ(px(0, 16), colour_of(15));

    // Graphic 1: a mode-1 sprite of colour 15 at x 16; pattern 0, in every column, is 0x80.
    const uint8_t mode1_regs[][2] = {{25, 0x00}, {0, 0x00}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {11, 0x00}, {6, 0x07}};
    for (const auto& w : mode1_regs) vdp_write_reg(w[0], w[1]);
    ASSERT_EQ(vdp.mode, VDP_MODE_GRAPHIC1);
    const uint8_t attr1[8] = {255, 16, 0, 15, 208, 0, 0, 0};
    std::memcpy(&vram[0x1B00], attr1, sizeof attr1);
    vram[0x3800] = 0x80;
    vram[0] = 0x80;
    vram[0x2000] = 0x21;
    vdp_write_reg(26, 1);
    vdp_write_reg(27, 0);
    render_line(0);
    EXPECT_EQ(px(0, 16), colour_of(15));
    EXPECT_EQ(px(0, 8), colour_of(2));
    EXPECT_EQ(px(0, 17), colour_of(1));
}

// ---- table and blank line ----

TEST_F(RenderFixture, TableDispatchAndBlankLine) {
    graphic4_setup();
    vram[0] = 0x12;
    render_line(0);
    EXPECT_EQ(px(0, 0), colour_of(1));
    vdp.mode = 9;
    render_line(1);
    EXPECT_TRUE(row_is(1 + TOP, colour_of(4)));
    EXPECT_EQ(RENDERERS[VDP_MODE_TEXT2], &render_text2);
    EXPECT_EQ(RENDERERS[10], &render_yjk_attr);
    EXPECT_EQ(RENDERERS[11], &render_yjk_attr);
    EXPECT_EQ(RENDERERS[12], &render_yjk);
}

TEST_F(RenderFixture, DirectTargetPitch) {
    // The display surface: pitch 320, 4-byte aligned start.
    std::vector<uint16_t> surface(320 * 240, SENTINEL);
    render_target = {surface.data() + 6 * 320 + 24, 320};
    graphic4_setup();
    render_graphic4(0);
    vram[128] = 0x12;
    render_graphic4(1);
    EXPECT_EQ(surface[(6 + 1 + TOP) * 320 + 24 + 8], colour_of(1));
    EXPECT_EQ(surface[(6 + 1 + TOP) * 320 + 24 + 9], colour_of(2));
    EXPECT_EQ(surface[(6 + 1 + TOP) * 320 + 23], SENTINEL);
    EXPECT_EQ(surface[(6 + 1 + TOP) * 320 + 24 + 272], SENTINEL);
}

} // namespace
