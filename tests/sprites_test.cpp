// Sprites of both modes on a hand-placed VRAM: line limits, Y wrap and the +1 offset, EC,
// CC, vertical scroll, 16 x 16 patterns, terminators, the colour table wrap, the collision
// check and sprites off, both through the sprite functions and through the renderers.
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

// Mode-1 tables where MSX1 software usually has them; mode-2 tables as in graphic 4.
constexpr uint32_t ATTR1 = 0x1B00, GEN1 = 0x3800;
constexpr uint32_t ATTR2 = 0xFA00, GEN2 = 0xF000;


struct SpriteFixture : testing::Test {
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x20000, 0);
    // 256 active pixels with guards on both sides to catch stray writes.
    uint16_t line[32 + 256 + 32];
    uint16_t* const active = line + 32;
    alignas(4) uint16_t screen[SCREEN_W * SCREEN_H];
    VdpState saved_vdp{};
    RenderTarget saved_target{};

    void SetUp() override {
        saved_vdp = vdp;
        vdp_fixture_reset(vram);
        mode1();
        clear_line();
        saved_target = render_target;
        render_target = {screen, SCREEN_W};
        render_blank(0);  // top border height back to 18
    }
    void TearDown() override {
        render_target = saved_target;
        vdp = saved_vdp;
    }

    void mode1() {
        vdp.mode = VDP_MODE_GRAPHIC1;
        vdp.sprite_attr_base = ATTR1;
        vdp.sprite_gen_base = GEN1;
        vram[ATTR1] = 208;
    }
    void mode2() {
        vdp.mode = VDP_MODE_GRAPHIC4;
        vdp.sprite_attr_base = ATTR2;
        vdp.sprite_gen_base = GEN2;
        vram[ATTR2] = 216;
    }
    void clear_line() { std::fill(std::begin(line), std::end(line), SENTINEL); }
    bool guards_intact() const {
        for (int i = 0; i < 32; ++i)
            if (line[i] != SENTINEL || line[32 + 256 + i] != SENTINEL) return false;
        return true;
    }

    // Attribute entry i (byte 3 is the colour byte in mode 1).
    void put(int i, uint8_t y, uint8_t x, uint8_t pattern, uint8_t colour = 0) {
        uint8_t* e = &vram[vdp.sprite_attr_base + uint32_t(i) * 4];
        e[0] = y;
        e[1] = x;
        e[2] = pattern;
        e[3] = colour;
    }
    // Ends the list at entry i with the terminator of the current mode.
    void end_at(int i) { vram[vdp.sprite_attr_base + uint32_t(i) * 4] = vdp.mode < VDP_MODE_GRAPHIC3 ? 208 : 216; }
    // Mode-2 colour bytes of sprite i, the same for every row.
    void colour2(int i, uint8_t c) {
        for (int r = 0; r < 16; ++r) vram[(vdp.sprite_attr_base - 512 + uint32_t(i) * 16 + uint32_t(r)) & 0x1FFFF] = c;
    }
    void pattern(int n, uint8_t rows_value, int rows = 8) {
        for (int r = 0; r < rows; ++r) vram[vdp.sprite_gen_base + uint32_t(n) * 8 + uint32_t(r)] = rows_value;
    }
    // Pattern n whose row r has only pixel r set, so the row drawn shows in the pixel position.
    void diagonal_pattern(int n) {
        for (int r = 0; r < 8; ++r) vram[vdp.sprite_gen_base + uint32_t(n) * 8 + uint32_t(r)] = uint8_t(0x80 >> r);
    }
    // Active pixel of display line n on the render target with R#18 = 0.
    uint16_t px(int n, int x) const { return screen[(n + TOP) * SCREEN_W + 8 + x]; }
    int lit(const uint8_t* s) const { return int(std::count_if(s, s + 256, [](uint8_t v) { return v != 0; })); }
};

// ---- Mode 1 ----

TEST_F(SpriteFixture, Mode1DrawsColourAndLowerNumberOnTop) {
    pattern(0, 0xFF);
    put(0, 9, 100, 0, 0x02);
    put(1, 9, 104, 0, 0x03);
    end_at(2);
    sprites_mode1(10, active);  // Y 9 covers 10..17
    EXPECT_EQ(active[99], SENTINEL);
    for (int x = 100; x < 108; ++x) EXPECT_EQ(active[x], colour_of(2)) << x;
    for (int x = 108; x < 112; ++x) EXPECT_EQ(active[x], colour_of(3)) << x;
    EXPECT_EQ(active[112], SENTINEL);
}

TEST_F(SpriteFixture, Mode1FifthSpriteOnALineIsNotDrawn) {
    pattern(0, 0xFF);
    for (int i = 0; i < 5; ++i) put(i, 9, uint8_t(i * 16), 0, uint8_t(i + 1));
    end_at(5);
    sprites_mode1(10, active);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(active[i * 16], colour_of(i + 1)) << i;
    EXPECT_EQ(active[64], SENTINEL);
    EXPECT_EQ(vdp.status[0] & 0x40, 0);  // the fifth-sprite flag is never raised
    // The check resets S#0 to "no fifth sprite, number 31".
    vdp.status[0] = 0x40 | 0x05;
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x5F, 0x1F);
    // A sprite on another line does not count towards the four.
    put(0, 100, 0, 0, 0x01);
    clear_line();
    sprites_mode1(10, active);
    EXPECT_EQ(active[64], colour_of(5));
}

TEST_F(SpriteFixture, Mode1YIsOneAboveTheFirstLineAnd255IsMinusOne) {
    diagonal_pattern(0);
    put(0, 255, 0, 0, 0x04);
    end_at(1);
    for (int y = 0; y < 8; ++y) {
        clear_line();
        sprites_mode1(y, active);
        EXPECT_EQ(active[y], colour_of(4)) << y;  // line y shows row y
    }
    clear_line();
    sprites_mode1(8, active);
    EXPECT_TRUE(std::all_of(active, active + 256, [](uint16_t v) { return v == SENTINEL; }));

    put(0, 0, 0, 0, 0x04);  // Y 0: lines 1..8
    clear_line();
    sprites_mode1(0, active);
    EXPECT_EQ(active[0], SENTINEL);
    clear_line();
    sprites_mode1(1, active);
    EXPECT_EQ(active[0], colour_of(4));
    clear_line();
    sprites_mode1(8, active);
    EXPECT_EQ(active[7], colour_of(4));
}

TEST_F(SpriteFixture, Mode1EarlyClockClipsAtTheLeftAndSkipsFullyHidden) {
    vdp.reg[1] |= 0x02;  // 16 x 16
    for (int r = 0; r < 32; ++r) vram[GEN1 + uint32_t(r)] = 0xFF;
    put(0, 9, 20, 0, 0x80 | 0x06);  // starts at -12
    end_at(1);
    sprites_mode1(10, active);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(active[x], colour_of(6)) << x;
    EXPECT_EQ(active[4], SENTINEL);
    EXPECT_TRUE(guards_intact());

    put(0, 9, 16, 0, 0x80 | 0x06);  // -16: skipped
    clear_line();
    sprites_mode1(10, active);
    EXPECT_TRUE(std::all_of(active, active + 256, [](uint16_t v) { return v == SENTINEL; }));
    EXPECT_TRUE(guards_intact());
}

TEST_F(SpriteFixture, Mode1ClipsAtTheRightEdgeAndSkipsColourZero) {
    pattern(0, 0xFF);
    put(0, 9, 250, 0, 0x07);
    end_at(1);
    sprites_mode1(10, active);
    for (int x = 250; x < 256; ++x) EXPECT_EQ(active[x], colour_of(7)) << x;
    EXPECT_EQ(active[249], SENTINEL);
    EXPECT_TRUE(guards_intact());

    put(0, 9, 100, 0, 0x00);  // colour 0 draws nothing
    clear_line();
    sprites_mode1(10, active);
    EXPECT_EQ(active[100], SENTINEL);
}

TEST_F(SpriteFixture, Mode1SixteenBySixteenUsesFourBlocks) {
    vdp.reg[1] |= 0x02;
    // Pattern 5 means blocks 4..7: upper left, lower left, upper right, lower right.
    for (int r = 0; r < 8; ++r) {
        vram[GEN1 + 4 * 8 + uint32_t(r)] = 0x80;  // upper left: pixel 0
        vram[GEN1 + 5 * 8 + uint32_t(r)] = 0x40;  // lower left: pixel 1
        vram[GEN1 + 6 * 8 + uint32_t(r)] = 0x01;  // upper right: pixel 15
        vram[GEN1 + 7 * 8 + uint32_t(r)] = 0x02;  // lower right: pixel 14
    }
    put(0, 239, 40, 5, 0x09);  // not above the 16 x 16 edge: lines 240..255
    end_at(1);
    sprites_mode1(10, active);
    EXPECT_EQ(active[40], SENTINEL);
    clear_line();
    sprites_mode1(255, active);  // row 15
    EXPECT_EQ(active[41], colour_of(9));

    put(0, 241, 40, 5, 0x09);  // -15: lines 0 and 1, line 0 shows row 14
    clear_line();
    sprites_mode1(0, active);
    EXPECT_EQ(active[41], colour_of(9));
    EXPECT_EQ(active[54], colour_of(9));
    EXPECT_EQ(active[40], SENTINEL);

    put(0, 9, 40, 5, 0x09);  // lines 10..25
    clear_line();
    sprites_mode1(10, active);  // row 0
    EXPECT_EQ(active[40], colour_of(9));
    EXPECT_EQ(active[55], colour_of(9));
    EXPECT_EQ(active[41], SENTINEL);
    clear_line();
    sprites_mode1(18, active);  // row 8
    EXPECT_EQ(active[41], colour_of(9));
    EXPECT_EQ(active[54], colour_of(9));
    EXPECT_EQ(active[40], SENTINEL);
    EXPECT_EQ(active[55], SENTINEL);
    clear_line();
    sprites_mode1(26, active);
    EXPECT_TRUE(std::all_of(active, active + 256, [](uint16_t v) { return v == SENTINEL; }));
}

TEST_F(SpriteFixture, MagnificationChangesNothing) {
    pattern(0, 0xFF);
    put(0, 9, 100, 0, 0x02);
    end_at(1);
    vdp.reg[1] |= 0x01;
    sprites_mode1(17, active);  // last row
    EXPECT_EQ(active[107], colour_of(2));
    EXPECT_EQ(active[108], SENTINEL);
    clear_line();
    sprites_mode1(18, active);
    EXPECT_EQ(active[100], SENTINEL);

    mode2();
    pattern(0, 0xFF);
    put(0, 9, 100, 0);
    end_at(1);
    colour2(0, 0x02);
    const uint8_t* s = sprites_mode2(17);
    EXPECT_EQ(s[107], 2);
    EXPECT_EQ(s[108], 0);
    EXPECT_EQ(lit(sprites_mode2(18)), 0);
}

TEST_F(SpriteFixture, Mode1ListEndsAt208Only) {
    pattern(0, 0xFF);
    put(0, 208, 0, 0, 0x02);
    put(1, 9, 100, 0, 0x03);
    end_at(2);
    sprites_mode1(10, active);
    EXPECT_EQ(active[100], SENTINEL);

    put(0, 216, 0, 0, 0x02);  // an ordinary Y in mode 1: lines 217..224
    clear_line();
    sprites_mode1(10, active);
    EXPECT_EQ(active[100], colour_of(3));
    clear_line();
    sprites_mode1(217, active);
    EXPECT_EQ(active[0], colour_of(2));
}

TEST_F(SpriteFixture, Mode1ThroughTheRendererScrollsOnce) {
    pattern(0, 0xFF);
    put(0, 8, 0, 0, 0x05);
    end_at(1);
    vdp.reg[23] = 8;  // Y 8 with scroll 8 shows like Y 0 without: display lines 1..8
    for (int line : {0, 1, 8, 9}) render_graphic1(line);
    EXPECT_NE(px(0, 0), colour_of(5));
    EXPECT_EQ(px(1, 0), colour_of(5));
    EXPECT_EQ(px(8, 0), colour_of(5));
    EXPECT_NE(px(9, 0), colour_of(5));
}

// ---- Mode 2 ----

TEST_F(SpriteFixture, Mode2DrawsEightPerLineWithPerRowColours) {
    mode2();
    pattern(0, 0xFF);
    for (int i = 0; i < 9; ++i) {
        put(i, 9, uint8_t(i * 16), 0);
        colour2(i, uint8_t(i + 1));
    }
    end_at(9);
    vram[ATTR2 - 512 + 3] = 0x0C;  // sprite 0, row 3
    const uint8_t* s = sprites_mode2(10);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i * 16], i + 1) << i;
    EXPECT_EQ(s[128], 0);  // the ninth is dropped
    EXPECT_EQ(s[8], 0);
    s = sprites_mode2(13);
    EXPECT_EQ(s[0], 0x0C);
    EXPECT_EQ(s[16], 2);
}

TEST_F(SpriteFixture, Mode2YIsOneAboveTheFirstLineAnd255IsMinusOne) {
    mode2();
    diagonal_pattern(0);
    put(0, 255, 0, 0);
    end_at(1);
    colour2(0, 0x04);
    for (int line = 0; line < 8; ++line) {
        const uint8_t* s = sprites_mode2(line);
        EXPECT_EQ(s[line], 4) << line;
        EXPECT_EQ(lit(s), 1) << line;
    }
    EXPECT_EQ(lit(sprites_mode2(8)), 0);
    put(0, 0, 0, 0);
    EXPECT_EQ(lit(sprites_mode2(0)), 0);
    EXPECT_EQ(sprites_mode2(1)[0], 4);
    EXPECT_EQ(sprites_mode2(8)[7], 4);
}

TEST_F(SpriteFixture, Mode2EarlyClockPerRowAndMarginsKeepTheLineClean) {
    mode2();
    pattern(0, 0xFF);
    put(0, 9, 40, 0);
    end_at(1);
    colour2(0, 0x05);
    vram[ATTR2 - 512 + 0] = 0x80 | 0x05;  // row 0 shifted 32 left
    const uint8_t* s = sprites_mode2(10);
    EXPECT_EQ(s[8], 5);
    EXPECT_EQ(s[15], 5);
    EXPECT_EQ(s[7], 0);
    EXPECT_EQ(s[16], 0);
    EXPECT_EQ(s[40], 0);
    s = sprites_mode2(11);  // row 1 in place
    EXPECT_EQ(s[40], 5);
    EXPECT_EQ(s[8], 0);

    // Wholly left of the screen, and past the right edge: only what is on screen shows.
    vdp.reg[1] |= 0x02;
    for (int r = 0; r < 32; ++r) vram[GEN2 + uint32_t(r)] = 0xFF;
    put(0, 9, 0, 0);
    put(1, 9, 255, 0);
    end_at(2);
    colour2(0, 0x80 | 0x06);
    colour2(1, 0x07);
    s = sprites_mode2(10);
    EXPECT_EQ(s[255], 7);
    EXPECT_EQ(lit(s), 1);
    EXPECT_EQ(lit(sprites_mode2(100)), 0);  // nothing left over from the margins
    bool any = true;
    sprites_mode2(100, any);
    EXPECT_FALSE(any);
    sprites_mode2(10, any);
    EXPECT_TRUE(any);
}

TEST_F(SpriteFixture, Mode2CcOrsWithTheSpriteDrawnBefore) {
    mode2();
    pattern(0, 0xFF);
    put(0, 9, 100, 0);
    put(1, 9, 104, 0);
    end_at(2);
    colour2(0, 0x03);
    colour2(1, 0x40 | 0x04);  // the higher-numbered one has CC
    const uint8_t* s = sprites_mode2(10);
    EXPECT_EQ(s[100], 3);
    EXPECT_EQ(s[104], 7);
    EXPECT_EQ(s[107], 7);
    EXPECT_EQ(s[108], 4);
    EXPECT_EQ(s[111], 4);

    // CC on the lower-numbered one does not combine: it simply covers.
    colour2(0, 0x40 | 0x03);
    colour2(1, 0x04);
    s = sprites_mode2(10);
    EXPECT_EQ(s[104], 3);
    EXPECT_EQ(s[108], 4);

    // A colour-0 sprite draws nothing but passes its CC on.
    put(1, 9, 0, 0);
    put(2, 9, 104, 0);
    end_at(3);
    colour2(0, 0x03);
    colour2(1, 0x40);
    colour2(2, 0x04);
    s = sprites_mode2(10);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[104], 7);
    EXPECT_EQ(s[100], 3);
}

TEST_F(SpriteFixture, Mode2VerticalScroll) {
    mode2();
    diagonal_pattern(0);
    put(0, 0, 0, 0);
    end_at(1);
    colour2(0, 0x02);
    uint8_t unscrolled[10][256];
    for (int line = 0; line < 10; ++line) std::memcpy(unscrolled[line], sprites_mode2(line), 256);

    put(0, 8, 0, 0);
    vdp.reg[23] = 8;
    for (int line = 0; line < 10; ++line)
        EXPECT_EQ(std::memcmp(unscrolled[line], sprites_mode2(line), 256), 0) << line;
    EXPECT_EQ(sprites_mode2(1)[0], 2);
    EXPECT_EQ(sprites_mode2(8)[7], 2);

    // The colour row follows the scrolled row: line + R#23 - Y - 1.
    vram[ATTR2 - 512 + 2] = 0x0A;
    EXPECT_EQ(sprites_mode2(3)[2], 0x0A);

    // Scroll carries a sprite across the top: Y 4 with R#23 8 sits at -4, lines 0..4 show
    // rows 3..7.
    put(0, 4, 0, 0);
    EXPECT_EQ(sprites_mode2(0)[3], 2);
    EXPECT_EQ(sprites_mode2(4)[7], 2);
    EXPECT_EQ(lit(sprites_mode2(5)), 0);
}

TEST_F(SpriteFixture, Mode2SixteenBySixteen) {
    mode2();
    vdp.reg[1] |= 0x02;
    for (int r = 0; r < 8; ++r) {
        vram[GEN2 + 8 * 8 + uint32_t(r)] = 0x80;
        vram[GEN2 + 9 * 8 + uint32_t(r)] = 0x40;
        vram[GEN2 + 10 * 8 + uint32_t(r)] = 0x01;
        vram[GEN2 + 11 * 8 + uint32_t(r)] = 0x02;
    }
    put(0, 9, 40, 11);  // low two bits ignored: blocks 8..11
    end_at(1);
    colour2(0, 0x0E);
    const uint8_t* s = sprites_mode2(10);
    EXPECT_EQ(s[40], 14);
    EXPECT_EQ(s[55], 14);
    EXPECT_EQ(lit(s), 2);
    s = sprites_mode2(25);  // row 15
    EXPECT_EQ(s[41], 14);
    EXPECT_EQ(s[54], 14);
    EXPECT_EQ(lit(s), 2);
    EXPECT_EQ(lit(sprites_mode2(26)), 0);
}

TEST_F(SpriteFixture, Mode2ListEndsAt216Only) {
    mode2();
    pattern(0, 0xFF);
    put(0, 208, 0, 0);  // an ordinary Y in mode 2: lines 209..216
    put(1, 9, 100, 0);
    end_at(2);
    colour2(0, 0x02);
    colour2(1, 0x03);
    EXPECT_EQ(sprites_mode2(10)[100], 3);
    EXPECT_EQ(sprites_mode2(210)[0], 2);
    end_at(0);
    EXPECT_EQ(lit(sprites_mode2(10)), 0);
}

TEST_F(SpriteFixture, Mode2ColourTableWrapsAt128K) {
    mode2();
    vdp.sprite_attr_base = 0x0100;  // colour table 512 below: 0x1FF00
    pattern(0, 0xFF);
    put(0, 9, 0, 0);
    put(1, 9, 16, 0);
    end_at(2);
    vram[0x1FF00] = 0x0B;      // sprite 0, row 0
    vram[0x1FF10 + 1] = 0x0D;  // sprite 1, row 1
    EXPECT_EQ(sprites_mode2(10)[0], 0x0B);
    EXPECT_EQ(sprites_mode2(11)[16], 0x0D);

    // Attribute table at the very top (R#11 = 3, R#5 = 0xFF).
    vdp.sprite_attr_base = 0x1FF80;
    put(0, 9, 0, 0);
    end_at(1);
    vram[0x1FD80] = 0x09;
    EXPECT_EQ(sprites_mode2(10)[0], 0x09);
}

TEST_F(SpriteFixture, Mode2MergedByTheRenderers) {
    mode2();
    pattern(0, 0x80);
    put(0, 255, 16, 0);
    end_at(1);
    colour2(0, 0x0F);
    vdp.reg[7] = 0x04;
    vdp.text_bg = 4;
    render_graphic4(0);
    EXPECT_EQ(px(0, 16), colour_of(15));
    EXPECT_EQ(px(0, 17), colour_of(4));
    vdp.mode = VDP_MODE_GRAPHIC7;
    vdp.reg[7] = 0x00;
    vdp.text_bg = 0;
    render_graphic7(0);
    EXPECT_EQ(px(0, 16), colour_table_256[0xDB]);
    EXPECT_EQ(px(0, 17), colour_table_256[0x00]);
}

// ---- Sprites off ----

TEST_F(SpriteFixture, SpritesOffDrawNothing) {
    vdp.reg[8] = 0x02;
    vdp.reg[7] = 0x04;
    vdp.text_bg = 4;
    pattern(0, 0xFF);
    put(0, 255, 0, 0, 0x0F);
    end_at(1);
    render_graphic1(0);
    EXPECT_NE(px(0, 0), colour_of(15));
    vdp.reg[8] = 0;
    render_graphic1(0);
    EXPECT_EQ(px(0, 0), colour_of(15));

    mode2();
    vdp.reg[8] = 0x02;
    pattern(0, 0xFF);
    put(0, 255, 0, 0);
    end_at(1);
    colour2(0, 0x0F);
    EXPECT_EQ(lit(sprites_mode2(0)), 0);
    render_graphic4(0);
    EXPECT_EQ(px(0, 0), colour_of(4));
    vdp.reg[8] = 0;
    EXPECT_EQ(lit(sprites_mode2(0)), 8);
}

// ---- Collision ----

TEST_F(SpriteFixture, CollisionNeedsASharedPixel) {
    pattern(0, 0xFF);
    // Full 8 x 8 blocks touching at the corner: no pixel in common.
    put(0, 10, 10, 0, 0x01);
    put(1, 18, 18, 0, 0x02);
    end_at(2);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0);
    // One pixel shared: j's (7, 7) is k's (0, 0).
    put(1, 17, 17, 0, 0x02);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);

    // Single-pixel patterns one step apart diagonally: the boxes overlap, the pixels do not.
    vram[GEN1 + 8] = 0x80;
    put(0, 50, 50, 1, 0x01);
    put(1, 51, 51, 1, 0x02);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0);
    put(1, 50, 50, 1, 0x02);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);
    // k above and left of j.
    put(0, 51, 51, 0, 0x01);
    put(1, 44, 44, 0, 0x02);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);
    put(1, 43, 44, 0, 0x02);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0);
}

TEST_F(SpriteFixture, CollisionStatusAndExclusions) {
    pattern(0, 0xFF);
    put(0, 10, 10, 0, 0x01);
    put(1, 12, 12, 0, 0x00);  // colour 0 takes no part...
    end_at(2);
    vdp.status[0] = 0x80 | 0x60 | 0x03;
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0], 0x9F);  // F kept, number 31, no collision
    vdp.reg[8] = 0x20;               // ...unless TP is set
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0], 0x9F | 0x20);
    vdp.reg[8] = 0;

    // The list ends at 208 in every mode.
    put(0, 208, 10, 0, 0x01);
    put(1, 10, 10, 0, 0x02);
    vdp.mode = VDP_MODE_GRAPHIC3;
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0);
    vdp.mode = VDP_MODE_GRAPHIC1;

    // Offsets are taken modulo 256; EC and the scroll play no part.
    put(0, 254, 252, 0, 0x81);
    put(1, 2, 2, 0, 0x02);
    vdp.reg[23] = 100;
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);
}

// A sprite without pixels meets nothing, and does not hide a collision of the others.
TEST_F(SpriteFixture, CollisionSkipsEmptyPatterns) {
    pattern(0, 0xFF);
    put(0, 10, 10, 1, 0x01);  // pattern 1 is empty
    put(1, 10, 10, 0, 0x02);
    end_at(2);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0);
    put(2, 14, 6, 0, 0x03);   // k left of j, sharing the lower-left corner
    end_at(3);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);
}

TEST_F(SpriteFixture, CollisionSixteenBySixteen) {
    vdp.reg[1] |= 0x02;
    // Pattern 6 (blocks 4..7): only the lower-right pixel; pattern 8: only the upper-left.
    vram[GEN1 + 7 * 8 + 7] = 0x01;
    vram[GEN1 + 8 * 8] = 0x80;
    put(0, 20, 20, 6, 0x01);
    put(1, 35, 35, 8, 0x02);  // k's (0, 0) on j's (15, 15)
    end_at(2);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);
    put(1, 36, 35, 8, 0x02);
    sprites_check_collision();
    EXPECT_EQ(vdp.status[0] & 0x20, 0);
}

} // namespace
