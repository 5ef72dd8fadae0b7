// Sprites of both modes on a hand-placed VRAM: line limits, Y wrap and the +1 offset, EC,
// CC, vertical scroll, 16 x 16 patterns, magnification, terminators, the colour table wrap and
// sprites off, through the sprite functions and the renderers; the status of each line (fifth /
// ninth sprite, numbers, collisions and their position) through sprites_line, and through the
// whole program with the probe cartridges sprite_mode1.rom and sprite_mode2.rom.
#include "video/colours.h"
#include "video/render.h"
#include "video/sprites.h"
#include "video/vdp.h"
#include "video/vdp_command.h"
#include "cpu/cpu.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "machine/timing.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/png_io.h"

#include "test_support.h"
#include "vdp_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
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
        sprite_attr_watch = vdp.sprite_attr_base;  // as the register decoding keeps it
        vram[ATTR1] = 208;
    }
    void mode2() {
        vdp.mode = VDP_MODE_GRAPHIC4;
        vdp.sprite_attr_base = ATTR2;
        vdp.sprite_gen_base = GEN2;
        sprite_attr_watch = vdp.sprite_attr_base;  // as the register decoding keeps it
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
        sprites_table_written();
    }
    // Ends the list at entry i with the terminator of the current mode.
    void end_at(int i) {
        vram[vdp.sprite_attr_base + uint32_t(i) * 4] = vdp.mode < VDP_MODE_GRAPHIC3 ? 208 : 216;
        sprites_table_written();
    }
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

    // The chip's pass over active lines first..last - 1.
    static void lines(int first, int last) {
        for (int l = first; l < last; ++l) sprites_line(l);
    }
    static void frame(int n = 192) { lines(0, n); }
    // S#3..S#6 as the X (9 bits) and the line (10 bits) they hold.
    static int collision_x() { return vdp.status[3] | (vdp.status[4] & 1) << 8; }
    static int collision_y() { return vdp.status[5] | (vdp.status[6] & 3) << 8; }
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

// ---- Magnification ----

// Pattern 4 with other dots in every row: row r of the left half has dot r % 8; the right half
// of a 16 x 16 pattern has dot 15 - r % 8 in its lower eight rows. Magnified, sprite 0 at
// Y 9 / X 100 shows row r on lines 10 + 2r and 11 + 2r, each dot as pixels 100 + 2d, 101 + 2d.
TEST_F(SpriteFixture, MagnifiedDotsAreTwoByTwo) {
    for (const bool m2 : {false, true}) {
        for (const bool wide : {false, true}) {
            m2 ? mode2() : mode1();
            const int s = wide ? 16 : 8;
            for (int r = 0; r < 16; ++r) {
                vram[vdp.sprite_gen_base + 4 * 8 + uint32_t(r)] = uint8_t(0x80 >> (r & 7));
                vram[vdp.sprite_gen_base + 6 * 8 + uint32_t(r)] = uint8_t(r >= 8 ? 0x01 << (r & 7) : 0);
                vram[vdp.sprite_attr_base - 512 + uint32_t(r)] = uint8_t(r % 15 + 1);  // mode 2: colour per row
            }
            put(0, 9, 100, 4, 0x05);
            end_at(1);
            vdp.reg[1] = uint8_t(0x40 | (wide ? 0x02 : 0) | 0x01);
            for (int line = 8; line < 12 + 2 * s; ++line) {
                const int r = (line - 10) >> 1;
                const bool on = line >= 10 && line < 10 + 2 * s;
                std::vector<int> dots;
                if (on) {
                    dots.push_back(r & 7);
                    if (wide && r >= 8) dots.push_back(15 - (r & 7));
                }
                std::vector<bool> expect(256, false);
                for (int d : dots) expect[size_t(100 + 2 * d)] = expect[size_t(101 + 2 * d)] = true;
                std::vector<bool> shown(256);
                if (m2) {
                    const uint8_t* p = sprites_mode2(line);
                    for (int x = 0; x < 256; ++x) {
                        shown[size_t(x)] = p[x] != 0;
                        if (p[x]) { EXPECT_EQ(p[x], r % 15 + 1) << "line " << line << " x " << x; }
                    }
                } else {
                    clear_line();
                    sprites_mode1(line, active);
                    for (int x = 0; x < 256; ++x) shown[size_t(x)] = active[x] != SENTINEL;
                }
                EXPECT_EQ(shown, expect) << "mode " << (m2 ? 2 : 1) << " size " << s << " line " << line;
            }
        }
    }
}

// 16 x 16 magnified is 32 pixels wide: EC, both screen edges and the mode-2 margins.
TEST_F(SpriteFixture, MagnifiedSixteenAtTheEdges) {
    const struct {
        int x;
        bool ec;
        int first, last;  // shown pixels, first > last for none
    } cases[] = {{20, true, 0, 19}, {31, true, 0, 30}, {0, true, 1, 0}, {240, false, 240, 255}, {255, false, 255, 255}};
    for (const bool m2 : {false, true}) {
        m2 ? mode2() : mode1();
        vdp.reg[1] = 0x40 | 0x03;
        for (int r = 0; r < 32; ++r) vram[vdp.sprite_gen_base + uint32_t(r)] = 0xFF;
        for (const auto& c : cases) {
            put(0, 9, uint8_t(c.x), 0, uint8_t((c.ec ? 0x80 : 0) | 0x06));
            end_at(1);
            colour2(0, uint8_t((c.ec ? 0x80 : 0) | 0x06));
            for (const int line : {10, 41}) {  // first and last line
                std::vector<bool> shown(256);
                if (m2) {
                    const uint8_t* p = sprites_mode2(line);
                    for (int x = 0; x < 256; ++x) shown[size_t(x)] = p[x] != 0;
                } else {
                    clear_line();
                    sprites_mode1(line, active);
                    for (int x = 0; x < 256; ++x) shown[size_t(x)] = active[x] != SENTINEL;
                    EXPECT_TRUE(guards_intact()) << c.x;
                }
                std::vector<bool> expect(256, false);
                for (int x = c.first; x <= c.last; ++x) expect[size_t(x)] = true;
                EXPECT_EQ(shown, expect) << "mode " << (m2 ? 2 : 1) << " x " << c.x << " line " << line;
            }
            if (m2) { EXPECT_EQ(lit(sprites_mode2(42)), 0) << "nothing left in the line after x " << c.x; }
        }
    }
}

// The four (mode 1) a line shows are counted with the magnified height: sprite 0 reaches line 12
// only magnified, and then pushes sprite 4 out as the fifth.
TEST_F(SpriteFixture, MagnifiedSpritesCountOnEveryLineTheyCover) {
    pattern(0, 0xFF);
    put(0, 1, 200, 0, 0x0F);
    for (int i = 1; i <= 4; ++i) put(i, 9, uint8_t((i - 1) * 32), 0, uint8_t(i));
    end_at(5);
    for (const bool mag : {false, true}) {
        vdp.reg[1] = uint8_t(0x40 | (mag ? 1 : 0));
        sprites_recheck();
        vdp.status[0] = 0;
        sprites_line(12);
        clear_line();
        sprites_mode1(12, active);
        EXPECT_EQ(vdp.status[0], mag ? 0x44 : 0x05) << mag;
        EXPECT_EQ(active[200], mag ? colour_of(15) : SENTINEL) << mag;
        EXPECT_EQ(active[96], mag ? SENTINEL : colour_of(4)) << mag;
        EXPECT_EQ(active[64], colour_of(3)) << mag;
    }
}

// ---- Status: fifth / ninth sprite and the sprite number ----

TEST_F(SpriteFixture, StatusAfterAFrame) {
    struct Group {
        int first, count;
        uint8_t y;
    };
    const struct {
        const char* what;
        int mode;
        std::vector<Group> groups;  // sprites first.. at Y, 20 pixels apart
        int end;                    // terminator entry, 32 for none
        uint8_t s0;
    } cases[] = {
        {"five on a line", 1, {{0, 5, 99}}, 5, 0x44},
        {"four and the terminator", 1, {{0, 4, 99}}, 4, 0x04},
        {"no terminator", 1, {{0, 32, 200}}, 32, 0x1F},
        {"the list ends at 208", 1, {}, 0, 0x00},
        {"the first line with five", 1, {{0, 5, 99}, {5, 5, 49}}, 10, 0x49},
        {"five below the display", 1, {{0, 5, 200}}, 5, 0x05},
        {"nine on a line", 2, {{0, 9, 99}}, 9, 0x48},
        {"eight and the terminator", 2, {{0, 8, 99}}, 8, 0x08},
        {"208 is a Y in mode 2", 2, {{0, 1, 208}}, 1, 0x01},
        {"the first line with nine", 2, {{0, 9, 99}, {9, 9, 49}}, 18, 0x51},
    };
    for (const auto& c : cases) {
        c.mode == 1 ? mode1() : mode2();
        pattern(0, 0xFF);
        for (const Group& g : c.groups)
            for (int k = 0; k < g.count; ++k) put(g.first + k, g.y, uint8_t(k * 20), 0);  // colour 0
        if (c.end < 32) end_at(c.end);
        vdp.status[0] = 0x80;  // F stays as it is
        frame();
        EXPECT_EQ(vdp.status[0], 0x80 | c.s0) << c.what;
    }
}

// The flag and number of the first overflow stay until S#0 is read; the reading clears the flag
// (and F and C), later lines set it again.
TEST_F(SpriteFixture, FifthSpriteHeldUntilRead) {
    pattern(0, 0xFF);
    for (int k = 0; k < 5; ++k) {
        put(k, 99, uint8_t(k * 20), 0);      // line 100: the fifth is 4
        put(5 + k, 49, uint8_t(k * 20), 0);  // line 50: the fifth is 9
    }
    end_at(10);
    lines(0, 60);
    EXPECT_EQ(vdp.status[0], 0x49);
    lines(60, 192);
    EXPECT_EQ(vdp.status[0], 0x49);
    vdp.status[0] |= 0xA0;
    EXPECT_EQ(vdp_read_status(), 0xE9);
    EXPECT_EQ(vdp.status[0], 0x09);
    lines(0, 60);
    EXPECT_EQ(vdp.status[0], 0x49);
    vdp_read_status();
    lines(60, 192);
    EXPECT_EQ(vdp.status[0], 0x44);
}

// Without the display, with sprites off (R#8 bit 1) and in the text modes the chip looks up no
// sprites: S#0 keeps its number and flags.
TEST_F(SpriteFixture, NoLookUpWithoutDisplayOrSprites) {
    const struct {
        const char* what;
        int mode;
        uint8_t r1, r8;
    } cases[] = {
        {"display off, mode 1", VDP_MODE_GRAPHIC1, 0x00, 0x00},
        {"display off, mode 2", VDP_MODE_GRAPHIC4, 0x00, 0x00},
        {"sprites off, mode 1", VDP_MODE_GRAPHIC1, 0x40, 0x02},
        {"sprites off, mode 2", VDP_MODE_GRAPHIC4, 0x40, 0x02},
        {"text 1", VDP_MODE_TEXT1, 0x40, 0x00},
        {"text 2", VDP_MODE_TEXT2, 0x40, 0x00},
    };
    for (const auto& c : cases) {
        c.mode == VDP_MODE_GRAPHIC1 ? mode1() : mode2();
        vdp.mode = uint8_t(c.mode);
        pattern(0, 0xFF);
        for (int k = 0; k < 9; ++k) put(k, 99, 100, 0, 0x0F);  // overflowing and colliding
        colour2(0, 0x0F);
        colour2(1, 0x0F);
        end_at(9);
        vdp.reg[1] = c.r1;
        vdp.reg[8] = c.r8;
        sprites_recheck();
        vdp.status[0] = 0x03;
        frame();
        EXPECT_EQ(vdp.status[0], 0x03) << c.what;
    }
}

// ---- Collision ----

TEST_F(SpriteFixture, CollisionWhereSpritesMeet) {
    struct Sprite {
        uint8_t y, x, pattern, colour;  // mode 2: the colour byte of every row...
        int late = -1;                  // ...or from row 7 on this one
    };
    // Patterns: 0 solid, 5 empty, 4 the top left dot, 8 (16 x 16) the bottom right dot, 12 (16 x
    // 16) the top left dot.
    const struct {
        const char* what;
        int mode;
        uint8_t size, r8, r23;
        std::vector<Sprite> sprites;
        int x, line;  // where they first meet; -1: nowhere
    } cases[] = {
        {"solid blocks touching at the corner", 1, 0, 0, 0, {{10, 10, 0, 1}, {18, 18, 0, 2}}, -1, 0},
        {"one pixel shared", 1, 0, 0, 0, {{10, 10, 0, 1}, {17, 17, 0, 2}}, 17, 18},
        {"dots a step apart diagonally", 1, 0, 0, 0, {{50, 50, 4, 1}, {51, 51, 4, 2}}, -1, 0},
        {"dots on one place", 1, 0, 0, 0, {{50, 50, 4, 1}, {50, 50, 4, 2}}, 50, 51},
        {"12 apart", 1, 0, 0, 0, {{50, 100, 0, 1}, {50, 112, 0, 2}}, -1, 0},
        {"12 apart magnified", 1, 1, 0, 0, {{50, 100, 0, 1}, {50, 112, 0, 2}}, 112, 51},
        {"16 x 16 corner dots", 1, 2, 0, 0, {{20, 20, 8, 1}, {35, 35, 12, 2}}, 35, 36},
        {"16 x 16 corner dots a line apart", 1, 2, 0, 0, {{20, 20, 8, 1}, {36, 35, 12, 2}}, -1, 0},
        {"16 x 16 magnified corner dots", 1, 3, 0, 0, {{20, 20, 8, 1}, {50, 51, 12, 2}}, 51, 51},
        {"EC moves a sprite", 1, 0, 0, 0, {{10, 40, 0, 1}, {10, 72, 0, 0x82}}, 40, 11},
        {"met left of the screen only", 1, 0, 0, 0, {{10, 0, 0, 0x81}, {10, 4, 0, 0x82}}, -1, 0},
        {"met at the right edge", 1, 2, 0, 0, {{10, 250, 0, 1}, {10, 255, 0, 2}}, 255, 11},
        {"Y 254 covers the top lines", 1, 0, 0, 0, {{254, 10, 0, 1}, {2, 10, 0, 2}}, 10, 3},
        {"scrolled: the display line", 1, 0, 0, 100, {{110, 10, 0, 1}, {112, 12, 0, 2}}, 12, 13},
        {"colour 0 takes no part", 1, 0, 0, 0, {{10, 10, 0, 1}, {10, 10, 0, 0}}, -1, 0},
        {"colour 0 with TP", 1, 0, 0x20, 0, {{10, 10, 0, 1}, {10, 10, 0, 0}}, 10, 11},
        {"an empty pattern hides nothing", 1, 0, 0, 0, {{10, 10, 5, 1}, {10, 10, 0, 2}, {14, 6, 0, 3}}, 10, 15},
        {"the fifth is not shown", 1, 0, 0, 0,
         {{99, 0, 0, 1}, {99, 20, 0, 1}, {99, 40, 0, 1}, {99, 60, 0, 1}, {99, 0, 0, 1}}, -1, 0},
        {"mode 2", 2, 0, 0, 0, {{99, 100, 0, 0x0F}, {99, 100, 0, 0x08}}, 100, 100},
        {"mode 2, the ninth is not shown", 2, 0, 0, 0,
         {{99, 0, 0, 1}, {99, 20, 0, 1}, {99, 40, 0, 1}, {99, 60, 0, 1}, {99, 80, 0, 1}, {99, 100, 0, 1},
          {99, 120, 0, 1}, {99, 140, 0, 1}, {99, 0, 0, 1}}, -1, 0},
        {"mode 2, CC on the second", 2, 0, 0, 0, {{99, 100, 0, 0x0F}, {99, 100, 0, 0x48}}, -1, 0},
        {"mode 2, CC on the first", 2, 0, 0, 0, {{99, 100, 0, 0x4F}, {99, 100, 0, 0x08}}, -1, 0},
        {"mode 2, CC on the second of three", 2, 0, 0, 0,
         {{99, 100, 0, 0x0F}, {99, 100, 0, 0x48}, {99, 104, 0, 0x02}}, 104, 100},
        {"mode 2, IC", 2, 0, 0, 0, {{99, 100, 0, 0x2F}, {99, 100, 0, 0x08}}, -1, 0},
        {"mode 2, the attribute byte is no colour", 2, 0, 0, 0, {{99, 100, 0, 0x00}, {99, 100, 0, 0x00}}, -1, 0},
        {"mode 2, colour of the row", 2, 0, 0, 0, {{99, 100, 0, 0x0F}, {99, 100, 0, 0x00, 0x08}}, 100, 107},
        {"mode 2, the row's colour on both its lines", 2, 1, 0, 0, {{99, 100, 0, 0x0F}, {99, 100, 0, 0x00, 0x08}}, 100, 114},
        {"mode 2, colour 0 with TP", 2, 0, 0x20, 0, {{99, 100, 0, 0x0F}, {99, 100, 0, 0x00}}, 100, 100},
    };
    for (const uint32_t gen : {GEN1, GEN2}) {
        for (int r = 0; r < 32; ++r) vram[gen + uint32_t(r)] = 0xFF;
        vram[gen + 4 * 8] = 0x80;
        vram[gen + 11 * 8 + 7] = 0x01;
        vram[gen + 12 * 8] = 0x80;
    }
    for (const auto& c : cases) {
        c.mode == 1 ? mode1() : mode2();
        vdp.reg[1] = uint8_t(0x40 | c.size);
        vdp.reg[8] = c.r8;
        vdp.reg[23] = c.r23;
        int i = 0;
        for (const Sprite& s : c.sprites) {
            // Mode 2 keeps the colour in its table; byte 3 gets a colour that must not count.
            put(i, s.y, s.x, s.pattern, c.mode == 1 ? s.colour : 0x0F);
            colour2(i, s.colour);
            if (s.late >= 0)
                for (int r = 7; r < 16; ++r) vram[ATTR2 - 512 + uint32_t(i) * 16 + uint32_t(r)] = uint8_t(s.late);
            ++i;
        }
        end_at(i);
        vdp.status[0] = 0;
        frame();
        if (c.x < 0) {
            EXPECT_EQ(vdp.status[0] & 0x20, 0) << c.what;
            continue;
        }
        EXPECT_EQ(vdp.status[0] & 0x20, 0x20) << c.what;
        EXPECT_EQ(collision_x(), c.x + 12) << c.what;
        EXPECT_EQ(collision_y(), c.line + 8) << c.what;
        EXPECT_EQ(vdp.status[4] & 0xFE, 0xFE) << c.what;
        EXPECT_EQ(vdp.status[6] & 0xFC, 0xFC) << c.what;
    }
}

// The flag and the position are those of the first meeting after S#0 was read; reading S#5
// clears the position.
TEST_F(SpriteFixture, CollisionHeldUntilRead) {
    pattern(0, 0xFF);
    put(0, 10, 10, 0, 1);
    put(1, 17, 17, 0, 2);  // meet at 17, line 18
    put(2, 99, 50, 0, 3);
    put(3, 99, 50, 0, 4);  // and at 50, line 100
    end_at(4);
    frame();
    frame();
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);
    EXPECT_EQ(collision_x(), 17 + 12);
    EXPECT_EQ(collision_y(), 18 + 8);

    lines(0, 50);
    EXPECT_EQ(vdp_read_status() & 0x20, 0x20);
    EXPECT_EQ(vdp.status[0] & 0x20, 0);
    EXPECT_EQ(collision_y(), 18 + 8);  // S#0 keeps the position
    lines(50, 192);
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);
    EXPECT_EQ(collision_x(), 50 + 12);
    EXPECT_EQ(collision_y(), 100 + 8);

    vdp_write_reg(15, 3);
    EXPECT_EQ(vdp_read_status(), 50 + 12);
    EXPECT_EQ(collision_x(), 50 + 12);
    vdp_write_reg(15, 5);
    EXPECT_EQ(vdp_read_status(), 100 + 8);
    EXPECT_EQ(vdp.status[3], 0x00);
    EXPECT_EQ(vdp.status[4], 0xFE);
    EXPECT_EQ(vdp.status[5], 0x00);
    EXPECT_EQ(vdp.status[6], 0xFC);
    EXPECT_EQ(vdp.status[0] & 0x20, 0x20);  // the flag is S#0's
}

// ---- One look-up for many lines ----

// Through the data port, as the CPU writes it.
void port_write(uint32_t addr, uint8_t value) {
    vdp_write_reg(14, uint8_t(addr >> 14));
    vdp_write_ctrl(uint8_t(addr));
    vdp_write_ctrl(uint8_t(0x40 | ((addr >> 8) & 0x3F)));
    vdp_write_data(value);
}

// A look-up holds for the lines where no sprite starts or ends; a sprite moved by the CPU or by
// a command in between is seen on the next line.
TEST_F(SpriteFixture, LookUpFollowsPortWritesAndCommands) {
    mode2();
    pattern(0, 0xFF);
    put(0, 9, 40, 0);
    end_at(1);
    colour2(0, 0x02);
    lines(0, 30);
    port_write(ATTR2, 39);  // lines 40..47
    lines(30, 40);
    sprites_line(40);
    EXPECT_EQ(sprites_mode2(40)[40], 2);

    // PSET on graphic 4's (0, 500) is the high nibble of the byte at 500 * 128 = FA00h, sprite 0's
    // Y: 0x27 becomes 0x57, lines 88..95.
    lines(41, 60);
    vdp_write_reg(36, 0);
    vdp_write_reg(37, 0);
    vdp_write_reg(38, 500 & 0xFF);
    vdp_write_reg(39, 500 >> 8);
    vdp_write_reg(44, 5);
    vdp_write_reg(45, 0);
    vdp_write_reg(46, 0x50);
    for (int l = 60; l < 88; ++l) {
        vdp_command_slice();
        sprites_line(l);
    }
    EXPECT_EQ(vram[ATTR2], 0x57);
    sprites_line(88);
    EXPECT_EQ(sprites_mode2(88)[40], 2);

    // HMMV over rows 490..500 reaches the table only lines after its start: then every byte of
    // it is 0x57, 32 sprites on lines 88..95.
    lines(89, 192);
    vdp_write_reg(38, 490 & 0xFF);
    vdp_write_reg(39, 490 >> 8);
    vdp_write_reg(40, 0);
    vdp_write_reg(41, 1);  // NX 256
    vdp_write_reg(42, 11);
    vdp_write_reg(43, 0);
    vdp_write_reg(44, 0x57);
    vdp_write_reg(46, 0xC0);
    vdp.status[0] = 0;
    int finished = -1;
    for (int l = 0; l < 88; ++l) {
        if (l == 0) {
            EXPECT_EQ(vram[ATTR2 + 1], 40) << "not yet written";
        }
        vdp_command_slice();
        sprites_line(l);
        if (finished < 0 && !vdp_cmd.step) finished = l;
    }
    EXPECT_GT(finished, 2);
    EXPECT_EQ(vram[ATTR2 + 127], 0x57);
    EXPECT_EQ(vdp.status[0], 0x1F);
    sprites_line(88);
    EXPECT_EQ(vdp.status[0], 0x48);
}

// A register written in the middle of a frame counts from the next line: five sprites at Y, S#0
// read at line 49, the register written after line 50.
TEST_F(SpriteFixture, RegisterWritesCountFromTheNextLine) {
    const struct {
        const char* what;
        uint8_t r1, r8, y;
        int r;
        uint8_t value;
        uint8_t s0;  // after the frame
    } cases[] = {
        {"scrolled onto line 60", 0x40, 0x00, 99, 23, 40, 0x44},
        {"magnified onto line 51", 0x40, 0x00, 40, 1, 0x43, 0x44},
        {"sprites back on", 0x40, 0x02, 99, 8, 0x00, 0x44},
        {"sprites off", 0x40, 0x00, 99, 8, 0x02, 0x05},
        {"the display on", 0x00, 0x00, 99, 1, 0x40, 0x44},
        {"the display off", 0x40, 0x00, 99, 1, 0x00, 0x05},
    };
    for (const auto& c : cases) {
        vdp_write_reg(0, 0x00);
        vdp_write_reg(5, 0x36);
        vdp_write_reg(6, 0x07);
        vdp_write_reg(1, c.r1);
        vdp_write_reg(8, c.r8);
        vdp_write_reg(23, 0);
        pattern(0, 0xFF);
        for (int k = 0; k < 5; ++k) put(k, c.y, uint8_t(k * 20), 0);
        end_at(5);
        vdp.status[0] = 0x05;
        lines(0, 49);
        vdp_read_status();
        lines(49, 51);
        vdp_write_reg(c.r, c.value);
        lines(51, 192);
        EXPECT_EQ(vdp.status[0], c.s0) << c.what;
    }
}

// Random tables with writes through the port and the registers and reads of S#0 at random lines:
// each line's status and sprites with the look-up carried over lines are those of a look-up of
// the line alone.
TEST_F(SpriteFixture, LookUpCarriedOverLinesMatchesOneOfTheLineAlone) {
    std::mt19937 rng(26);
    for (uint32_t p = 0; p < 256 * 8; ++p) {
        vram[GEN1 + p] = uint8_t(rng() & rng());
        vram[GEN2 + p] = uint8_t(rng() & rng());
    }
    for (int round = 0; round < 120; ++round) {
        const bool m2 = round & 1;
        // The tables of mode1() and mode2() through the registers.
        vdp_write_reg(0, m2 ? 0x06 : 0x00);
        vdp_write_reg(1, 0x40);
        vdp_write_reg(5, m2 ? 0xF7 : 0x36);
        vdp_write_reg(11, m2 ? 1 : 0);
        vdp_write_reg(6, m2 ? 0x1E : 0x07);
        ASSERT_EQ(vdp.sprite_attr_base, m2 ? ATTR2 : ATTR1);
        ASSERT_EQ(vdp.sprite_gen_base, m2 ? GEN2 : GEN1);
        const int count = int(rng() % 33);
        const int base = int(rng() % 256);
        std::vector<uint8_t> ys, xs;
        for (int i = 0; i < 32; ++i) {
            ys.push_back(uint8_t(base + int(rng() % 48)));
            xs.push_back(uint8_t(rng()));
        }
        for (int i = 0; i < 32; ++i) colour2(i, uint8_t(rng()));
        const uint8_t r1 = uint8_t(0x40 | (rng() & 3)), r8 = (rng() & 3) ? 0 : 0x20;
        const uint8_t r23 = (rng() & 3) ? 0 : uint8_t(rng());
        struct Event {
            int line, kind, n;  // kind 0: Y of entry n; 1..3: R#1, R#8, R#23; 4: S#0 read
            uint8_t value;
        };
        std::vector<Event> events;
        for (int k = 0; k < 6; ++k) {
            const int kind = int(rng() % 5);
            uint8_t v = uint8_t(base + int(rng() % 48));
            if (kind == 1) v = uint8_t((rng() % 8 ? 0x40 : 0) | (rng() & 3));
            if (kind == 2) v = uint8_t(rng() % 8 ? rng() & 0x20 : 0x02);
            if (kind == 3) v = uint8_t(rng() % 64);
            events.push_back({int(rng() % 212), kind, int(rng() % 32), v});
        }

        struct Line {
            uint8_t status[7];
            std::vector<uint8_t> pixels;
        };
        auto pass = [&](bool alone) {
            vdp_write_reg(1, r1);
            vdp_write_reg(8, r8);
            vdp_write_reg(23, r23);
            for (int i = 0; i < 32; ++i) put(i, ys[size_t(i)], xs[size_t(i)], uint8_t(i * 3), uint8_t(i * 7));
            if (count < 32) end_at(count);
            std::memset(vdp.status, 0, 7);
            std::vector<Line> out;
            for (int l = 0; l < 212; ++l) {
                for (const Event& e : events) {
                    if (e.line != l) continue;
                    if (e.kind == 0) port_write(vdp.sprite_attr_base + uint32_t(e.n) * 4, e.value);
                    if (e.kind == 1) vdp_write_reg(1, e.value);
                    if (e.kind == 2) vdp_write_reg(8, e.value);
                    if (e.kind == 3) vdp_write_reg(23, e.value);
                    if (e.kind == 4) vdp_read_status();
                }
                if (alone) sprites_table_written();
                sprites_line(l);
                Line r;
                std::memcpy(r.status, vdp.status, 7);
                if (alone) sprites_table_written();  // the renderer's own look-up
                if (m2) {
                    const uint8_t* p = sprites_mode2(l);
                    r.pixels.assign(p, p + 256);
                } else {
                    clear_line();
                    sprites_mode1((l + vdp.reg[23]) & 0xFF, active);
                    for (int x = 0; x < 256; ++x)
                        r.pixels.push_back(uint8_t(active[x] == SENTINEL ? 0 : 1 + (active[x] & 0x7F)));
                }
                out.push_back(std::move(r));
            }
            return out;
        };
        const std::vector<Line> carried = pass(false);
        const std::vector<Line> alone = pass(true);
        for (int l = 0; l < 212; ++l) {
            const Line &c = carried[size_t(l)], &a = alone[size_t(l)];
            ASSERT_EQ(std::memcmp(c.status, a.status, 7), 0) << "round " << round << " line " << l;
            ASSERT_EQ(c.pixels, a.pixels) << "round " << round << " line " << l;
        }
    }
}

// ---- Through the scanline timing ----

// Every active line of every frame, drawn or not: two sprites meeting on line 200 collide with
// 212 lines only, and not with the display off.
TEST(SpriteTiming, StatusOnTheActiveLinesOfEveryFrame) {
    std::vector<uint8_t> vram(0x20000, 0);
    headless_configure({});
    settings_apply_defaults();
    machine_cfg = MachineConfig{1, 59736, 228, 1, 3, 8};  // hardly a frame drawn
    vdp_attach_vram(vram.data(), uint32_t(vram.size()));
    const struct {
        uint8_t r1, r9;
        bool collide;
    } cases[] = {{0x40, 0x00, false}, {0x40, 0x80, true}, {0x00, 0x80, false}};
    for (const auto& c : cases) {
        std::fill(vram.begin(), vram.end(), uint8_t(0));
        vdp_reset(false);
        timing_reset();
        std::memset(&cpu, 0, sizeof cpu);
        cpu.pending_vector = CPU_NO_IRQ;
        vdp_write_reg(0, 0x06);  // graphic 4
        vdp_write_reg(1, c.r1);
        vdp_write_reg(5, 0xEF);  // attributes 7600h, colours 7400h
        vdp_write_reg(6, 0x0F);  // patterns 7800h
        vdp_write_reg(9, c.r9);
        for (int r = 0; r < 8; ++r) vram[0x7800 + size_t(r)] = 0xFF;
        for (int r = 0; r < 32; ++r) vram[0x7400 + size_t(r)] = 0x0F;
        const uint8_t table[] = {199, 100, 0, 0, 199, 100, 0, 0, 216};
        std::memcpy(&vram[0x7600], table, sizeof table);
        sprites_table_written();
        vdp.status[0] = 0;
        bool drawn = false;
        for (int i = 0; i < 2 * 262 * 2; ++i) {
            machine_tick();
            drawn |= timing.frame_drawn;
        }
        EXPECT_FALSE(drawn);
        EXPECT_EQ((vdp.status[0] & 0x20) != 0, c.collide) << int(c.r1) << " " << int(c.r9);
        if (c.collide) { EXPECT_EQ(vdp.status[5], 200 + 8); }
    }
    vdp_attach_vram(nullptr, 0);
}

// ---- Through the whole program ----

// The probe cartridges' reports, and their last picture: each box of sprite pixels, in a colour
// of its own, and the backdrop everywhere else in the 256 x 192 active area.
struct Box {
    int x0, y0, x1, y1;  // active pixels [x0, x1) x [y0, y1)
};

void expect_boxes(const PlatPicture& pic, const std::vector<Box>& boxes) {
    ASSERT_EQ(pic.w, 320);
    ASSERT_EQ(pic.h, 240);
    // The emulated picture sits at (24, 6); with 192 lines its active area 8 and 18 further in.
    auto px = [&pic](int x, int y) {
        const uint8_t* p = &pic.rgb[size_t(((24 + y) * pic.w + 32 + x) * 3)];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    auto count = [&](uint32_t colour, const Box& b) {
        int n = 0;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) n += px(x, y) == colour;
        return n;
    };
    const Box all{0, 0, 256, 192};
    const uint32_t backdrop = px(200, 20);
    int covered = 0;
    for (const Box& b : boxes) {
        const uint32_t c = px(b.x0, b.y0);
        const int area = (b.x1 - b.x0) * (b.y1 - b.y0);
        EXPECT_NE(c, backdrop) << b.x0 << "," << b.y0;
        EXPECT_EQ(count(c, b), area) << b.x0 << "," << b.y0;
        EXPECT_EQ(count(c, all), area) << "the colour of " << b.x0 << "," << b.y0 << " elsewhere";
        covered += area;
    }
    EXPECT_EQ(count(backdrop, all), 256 * 192 - covered);
}

struct ProbeRun {
    std::string out;
    PlatPicture picture;
};

ProbeRun run_probe(const char* rom, int version) {
    ProbeRun result;
    TempDir dir;
    EXPECT_TRUE(prepare_run_dir(dir.path));
    std::filesystem::copy_file(std::string(POCKETMSX_TEST_ROM_DIR "/") + rom, dir.file("carta.rom"));
    std::filesystem::create_directories(dir.file("set"));
    write_file(dir.file("set/carta.set"), "msx_version=" + std::to_string(version) + "\n");
    const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--press", "Y@1300", "--until", "9000",
                                                      "--shot", "8900:" + dir.file("end.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    result.out = r.out;
    EXPECT_TRUE(png_read_rgb(dir.file("end.png").c_str(), result.picture));
    return result;
}

TEST(SpriteProbe, Mode1OnTheMsx1AndTheMsx2) {
    if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx1.rom")) GTEST_SKIP() << "needs C-BIOS";
    for (const int version : {0, 1}) {
        const ProbeRun r = run_probe("sprite_mode1.rom", version);
        EXPECT_EQ(r.out,
                  "N8 08 08\nM8 10 10\nN6 10 10\nM6 20 20\n"
                  "5S 44\n4S 04\nC1 20\nC0 00\nEND\n")
            << "model " << version;
        expect_boxes(r.picture, {{40, 40, 56, 56}, {100, 100, 102, 102}, {0, 150, 4, 166}, {250, 150, 256, 166}});
    }
}

TEST(SpriteProbe, Mode2OnTheMsx2AndTheMsx2Plus) {
    if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2+.rom")) GTEST_SKIP() << "needs C-BIOS";
    for (const int version : {1, 2}) {
        const ProbeRun r = run_probe("sprite_mode2.rom", version);
        EXPECT_EQ(r.out,
                  "M8 10 10\nM6 20 20\n9S 48\n8S 08\nFL 51\nC1 20\nC0 00\n"
                  "PL 20\nCC 00\nIC 00\nK0 00\nTP 20\nRW 20\n"
                  "XY 7C FE FC 3B\nXC 00 FE 00 FC\nEND\n")
            << "model " << version;
        expect_boxes(r.picture, {{40, 40, 72, 56}, {40, 56, 72, 72}, {100, 100, 102, 102}, {0, 150, 20, 182},
                                 {240, 150, 256, 182}});
    }
}

} // namespace
