// The front-end's display: fonts, text layout, backgrounds, rectangles, clipping, the splash, and
// the button-reading routines, on the headless backend.
#include "frontend/display.h"
#include "frontend/fonts.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "platform/headless.h"
#include "platform/png_io.h"
#include "test_support.h"
#include "video/frame_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The tests draw through the front-end's display functions on a headless backend and compare whole
// screens, pixel by pixel, with pictures built by an independent model. reference_layout says
// where glyphs land, paint puts them on a copy of the expected background, and screen reads back
// what was drawn. The backend's clock is virtual and its button presses are scripted, so durations
// and input can be checked to the millisecond. In the Display fixture pictures are written first
// and start comes after them, since start-up already shows the splash.
constexpr int W = PLAT_SCREEN_W;
constexpr int H = PLAT_SCREEN_H;
constexpr uint16_t WHITE = ui_rgb(255, 255, 255);
constexpr uint16_t FILL = 0x1234;  // never produced by the test pictures (blue bits differ)

using Screen = std::vector<uint16_t>;

// Copies the surface being drawn to, while headless_presented gives the picture last shown. Rows
// are pitch pixels apart in the surface but packed at W in the copy.
Screen screen() {
    PlatSurface* s = display_surface();
    Screen out(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) out[y * W + x] = s->pixels[y * s->pitch + x];
    return out;
}

// Ten bytes per glyph, one per row, with the six columns in bits 5 to 0 and bit 5 leftmost.
bool glyph_bit(uint8_t c, int col, int row) { return (FONT_6X10[c * 10 + row] >> (5 - col)) & 1; }

// The test's own model of the layout: where each glyph of a byte string lands.
struct Placed {
    int x, y;
    uint8_t c;
};
// The row test comes before a glyph is placed and the wrap test after the advance. So the first
// glyph of a line is placed even beyond the right edge, and from x = 5000 each glyph gets a line
// of its own.
std::vector<Placed> reference_layout(int x, int y, const std::vector<uint8_t>& glyphs) {
    std::vector<Placed> out;
    int px = x, py = y;
    for (uint8_t c : glyphs) {
        if (py + 10 > H) break;
        out.push_back({px, py, c});
        px += 6;
        // The limit is 314, not 320: from x = 0 the 53rd glyph sits at 312, the next x is 318, and
        // the line wraps.
        if (px >= W - 6) {
            px = x;
            py += 10;
        }
    }
    return out;
}

// Paints glyphs into a copy of a screen: fg on glyph pixels, `bg(x, y)` elsewhere (or keep).
template <typename Bg>
void paint(Screen& img, const std::vector<Placed>& placed, uint16_t fg, Bg bg) {
    for (const Placed& p : placed)
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 6; ++c) {
                const int x = p.x + c, y = p.y + r;
                // Clipping is per pixel, so a glyph across an edge keeps its visible columns and
                // rows.
                if (x < 0 || x >= W || y < 0 || y >= H) continue;
                if (glyph_bit(p.c, c, r)) img[y * W + x] = fg;
                else bg(img[y * W + x], x, y);
            }
}

// The two backgrounds for paint: keep for text that leaves or restores what lies under the cell,
// to_black for cells filled with black.
void keep(uint16_t&, int, int) {}
void to_black(uint16_t& p, int, int) { p = 0; }

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A 320x240 picture with a colour per position, none of them FILL.
Screen pattern_picture(uint8_t blue) {
    // FILL has 0x14 in its five blue bits, which a blue of 160 to 167 would also give. Callers
    // must pass a value outside that range, or tests that count untouched pixels go wrong.
    Screen p(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) p[y * W + x] = ui_rgb(uint8_t(x * 3), uint8_t(y), blue);
    return p;
}

// Pictures are looked up in the working directory, so each test runs inside its own temporary one.
// The order of the members matters: cwd is built after dir and destroyed before it, so the
// directory is left before it is removed.
class Display : public testing::Test {
protected:
    TempDir dir;
    ScopedCwd cwd{dir.path};

    void start(HeadlessConfig cfg = {}) {
        // The display does not start without the keyboard skin; the other pictures stay absent.
        std::filesystem::copy(POCKETMSX_ASSETS_DIR "/graphics", dir.file("graphics"),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
        // The backend is configured before the display starts, and the button state is reset with
        // it. A test may therefore call start several times, each with a new script and a clock
        // that begins again.
        headless_configure(cfg);
        input_state = InputState{};
        ASSERT_TRUE(ui_video_init());
    }
    // To be called before start when the picture is needed at start-up, as the splash is.
    void write_picture(const char* name, const Screen& p, int w = W, int h = H) {
        ASSERT_TRUE(png_write_rgb565(dir.file(name).c_str(), p.data(), w, h, w));
    }
};

// ---- fonts ------------------------------------------------------------------------------------

TEST(Fonts, TableSizesAndLayout) {
    // 256 glyphs of ten and of eight bytes. The narrow font uses six bits per row, so the top two
    // must be 0.
    EXPECT_EQ(sizeof FONT_6X10, 2560u);
    EXPECT_EQ(sizeof FONT_8X8, 2048u);
    for (uint8_t b : FONT_6X10) EXPECT_EQ(b & 0xC0, 0);
}

TEST(Fonts, SpotChecks) {
    auto blank6 = [](int c) {
        for (int r = 0; r < 10; ++r)
            if (FONT_6X10[c * 10 + r]) return false;
        return true;
    };
    auto blank8 = [](int c) {
        for (int r = 0; r < 8; ++r)
            if (FONT_8X8[c * 8 + r]) return false;
        return true;
    };
    // Accented letters and the degree sign are included because text is drawn as Latin-1; code 1
    // is the one control code with a shape.
    for (int c : {int('A'), int('z'), int('0'), 0xE9, 0xC0, 0xFF, 0xB0, 1}) {
        EXPECT_FALSE(blank6(c)) << c;
        EXPECT_FALSE(blank8(c)) << c;
    }
    EXPECT_TRUE(blank6(32));
    EXPECT_TRUE(blank8(32));
    // Control codes are blank, except glyph 1, the tab mark.
    for (int c = 0; c < 256; ++c) {
        // What remains to be checked is 0, 2 to 31, and 127 to 159, which includes the upper
        // control range of Latin-1.
        if (c == 1 || (c >= 32 && c < 127) || c >= 160) continue;
        EXPECT_TRUE(blank6(c)) << c;
        EXPECT_TRUE(blank8(c)) << c;
    }
    // The capital A's apex sits on the top rows and its legs reach the baseline, not the
    // descender rows: the boxes are placed against the baseline.
    EXPECT_EQ(FONT_6X10['A' * 10 + 8], 0);
    EXPECT_EQ(FONT_6X10['A' * 10 + 9], 0);
    EXPECT_NE(FONT_6X10['g' * 10 + 8], 0);  // descender
    EXPECT_NE(FONT_6X10['A' * 10 + 7], 0);
}

TEST(Colours, ConstantsMatchTheDisplayFormat) {
    // The constants are fixed at compile time, while ui_map_rgb maps a colour through the display.
    // The two must agree, or text would not match other drawing.
    EXPECT_EQ(UI_COLOUR_ITEM, ui_map_rgb(128, 128, 128));
    EXPECT_EQ(UI_COLOUR_SELECTED, ui_map_rgb(0, 255, 255));
    EXPECT_EQ(UI_COLOUR_SELECTED_SLOT, ui_map_rgb(255, 0, 128));
    EXPECT_EQ(UI_COLOUR_INFO, ui_map_rgb(255, 255, 0));
    EXPECT_EQ(UI_COLOUR_FAILURE, ui_map_rgb(255, 0, 0));
    EXPECT_EQ(UI_COLOUR_VERSION, ui_map_rgb(160, 160, 160));
}

// ---- set-up -----------------------------------------------------------------------------------

TEST_F(Display, InitSelectsTheSmallFontAndCreatesThumbnails) {
    start();
    EXPECT_EQ(current_font.glyphs, FONT_6X10);
    EXPECT_EQ(current_font.w, 6);
    EXPECT_EQ(current_font.h, 10);
    for (const UiSurface& t : slot_thumbnails) {
        EXPECT_EQ(t.w, 136);
        EXPECT_EQ(t.h, 114);
        EXPECT_EQ(t.pixels.size(), 136u * 114u);
    }
    EXPECT_EQ(preview_thumbnail.w, 136);
    // No background is current until one of the background functions has run.
    EXPECT_EQ(current_background, nullptr);
}

TEST_F(Display, SplashShowsPictureAndVersionOnBothBuffers) {
    const Screen pic = pattern_picture(77);
    write_picture("splash.png", pic);
    start();
    Screen expected = pic;
    // The version is painted with keep, since only its glyph pixels may cover the splash picture.
    // Both the shown picture and the drawing surface must hold the result, so that a later flip
    // does not bring up something else.
    paint(expected, reference_layout(140, 224, bytes("1.1.0")), ui_rgb(160, 160, 160), keep);
    EXPECT_EQ(headless_presented(), expected);
    EXPECT_EQ(screen(), expected);
}

TEST_F(Display, SplashWithoutPictureDrawsOnlyTheVersion) {
    start();
    Screen expected(W * H, 0);
    paint(expected, reference_layout(140, 224, bytes("1.1.0")), ui_rgb(160, 160, 160), keep);
    EXPECT_EQ(headless_presented(), expected);
}

TEST_F(Display, SplashPollsFiftyTimesOrUntilBOrStart) {
    start();
    // The clock starts at 0 with start, so its value afterwards is the time the splash took.
    const uint32_t full = plat_ticks_ms();
    EXPECT_GE(full, 40u);  // idle polls move the virtual clock

    HeadlessConfig cfg;
    // A press is a button code, the time it goes down and how long it is held, both in
    // milliseconds. B at 5 ms must end the splash before 10 ms, well short of the 40 ms or more
    // that an idle one takes.
    cfg.presses = {{56 /* B */, 5, 1000}};
    start(cfg);
    EXPECT_LT(plat_ticks_ms(), 10u);

    cfg.presses = {{28 /* START */, 5, 1000}};
    start(cfg);
    EXPECT_LT(plat_ticks_ms(), 10u);

    cfg.presses = {{29 /* A */, 5, 1000}};  // A does not end it
    start(cfg);
    EXPECT_GE(plat_ticks_ms(), 40u);
}

// ---- text -------------------------------------------------------------------------------------

TEST_F(Display, TextWrapsAtTheRightEdgeToTheStartingX) {
    start();
    ui_fill_screen(FILL);
    const std::string text(60, 'A');
    ui_draw_text(10, 20, text, WHITE);
    const std::vector<Placed> placed = reference_layout(10, 20, bytes(text));
    // 51 glyphs on the first line (the last at x = 310), the rest one glyph height lower.
    ASSERT_EQ(placed.size(), 60u);
    EXPECT_EQ(placed[50].x, 310);
    EXPECT_EQ(placed[50].y, 20);
    EXPECT_EQ(placed[51].x, 10);
    EXPECT_EQ(placed[51].y, 30);
    Screen expected(W * H, FILL);
    paint(expected, placed, WHITE, to_black);
    EXPECT_EQ(screen(), expected);
}

TEST_F(Display, TextStopsBeforeRow240) {
    start();
    ui_fill_screen(FILL);
    // The first line fits (rows 225..234); the wrapped one (235..244) would not.
    const std::string text(70, 'W');
    // From x = 0 the first line takes 53 of the 70 glyphs. The other 17 would need rows up to 244,
    // so they are dropped whole instead of being cut at the bottom edge.
    ui_draw_text(0, 225, text, WHITE);
    Screen s = screen();
    for (int y = 235; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(s[y * W + x], FILL) << x << "," << y;
    Screen expected(W * H, FILL);
    paint(expected, reference_layout(0, 225, bytes(text)), WHITE, to_black);
    EXPECT_EQ(s, expected);

    // A line that ends exactly at row 240 is drawn.
    ui_fill_screen(FILL);
    ui_draw_text(0, 230, "W", WHITE);
    // W has no pixel in the last row of its cell, so black there shows that row 239 was really
    // drawn.
    EXPECT_EQ(screen()[239 * W + 0], 0);  // bottom row of the cell: background black
    EXPECT_NE(screen()[239 * W + 0], FILL);
}

TEST_F(Display, Utf8PairsFoldToLatin1) {
    start();
    ui_fill_screen(FILL);
    // The lead byte supplies the top two bits of the result: C3 A9 gives 0xC0 + 0x29 = 0xE9, and
    // C2 B0 gives 0x80 + 0x30 = 0xB0. Each pair takes one cell, so the Z after it must land at the
    // same x as in the Latin-1 string.
    ui_draw_text(5, 5, "\xC3\xA9Z \xC2\xB0Z", WHITE);
    const Screen folded = screen();
    ui_fill_screen(FILL);
    ui_draw_text(5, 5, "\xE9Z \xB0Z", WHITE);
    EXPECT_EQ(screen(), folded);

    Screen expected(W * H, FILL);
    paint(expected, reference_layout(5, 5, {0xE9, 'Z', ' ', 0xB0, 'Z'}), WHITE, to_black);
    EXPECT_EQ(folded, expected);
    // Other bytes are drawn as they are, a lone lead byte at the end too.
    ui_fill_screen(FILL);
    ui_draw_text(5, 5, "\xE9\xC3", WHITE);
    expected.assign(W * H, FILL);
    paint(expected, reference_layout(5, 5, {0xE9, 0xC3}), WHITE, to_black);
    EXPECT_EQ(screen(), expected);
}

TEST_F(Display, TextCellsRestoreTheBackground) {
    const Screen pic = pattern_picture(200);
    write_picture("background.png", pic);
    start();
    ui_draw_menu_background();
    // Without a current background the cells would be filled with black, and the comparison below
    // would test something else.
    ASSERT_NE(current_background, nullptr);
    ui_draw_text(40, 60, "Hello", WHITE);
    ui_draw_text(40, 60, "Hello", UI_COLOUR_SELECTED);  // redrawn in place, no erase needed
    Screen expected = pic;
    paint(expected, reference_layout(40, 60, bytes("Hello")), UI_COLOUR_SELECTED, keep);
    EXPECT_EQ(screen(), expected);
}

TEST_F(Display, OpaqueAndGlyphOnlyText) {
    start();
    ui_fill_screen(FILL);
    ui_draw_text_opaque(0, 0, "60", WHITE, 0);
    Screen expected(W * H, FILL);
    paint(expected, reference_layout(0, 0, bytes("60")), WHITE, to_black);
    EXPECT_EQ(screen(), expected);

    ui_fill_screen(FILL);
    // The last two flags choose which pixels of the cell are written: first the glyph alone, then
    // the background alone. In both cases the other pixels keep FILL.
    ui_draw_glyph(100, 100, 'Q', WHITE, 0, true, false);
    expected.assign(W * H, FILL);
    paint(expected, {{100, 100, 'Q'}}, WHITE, keep);
    EXPECT_EQ(screen(), expected);

    ui_fill_screen(FILL);
    ui_draw_glyph(100, 100, 'Q', WHITE, 0x0F0F, false, true);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(screen()[(100 + r) * W + 100 + c], glyph_bit('Q', c, r) ? FILL : 0x0F0F);
}

// ---- backgrounds ------------------------------------------------------------------------------

TEST_F(Display, MissingBackgroundIsBlackAndTextCellsBlack) {
    // With no picture the menu background still clears the screen, and text cells then use black
    // in place of the picture.
    start();
    ui_fill_screen(FILL);
    ui_draw_menu_background();
    EXPECT_EQ(current_background, nullptr);
    EXPECT_EQ(screen(), Screen(W * H, 0));
    ui_draw_text(50, 50, "Menu", WHITE);
    Screen expected(W * H, 0);
    paint(expected, reference_layout(50, 50, bytes("Menu")), WHITE, to_black);
    EXPECT_EQ(screen(), expected);
}

TEST_F(Display, MissingHelpPictureLeavesTheScreen) {
    write_picture("background.png", pattern_picture(1));
    start();
    // Makes a background current first, so that the null pointer checked below shows it was
    // dropped. Unlike the menu background, an absent help picture leaves the pixels alone.
    ui_draw_menu_background();
    ui_fill_screen(FILL);
    ui_draw_help_background();
    EXPECT_EQ(current_background, nullptr);
    EXPECT_EQ(screen(), Screen(W * H, FILL));
}

TEST_F(Display, HelpBackgroundBecomesCurrent) {
    const Screen pic = pattern_picture(99);
    write_picture("help.png", pic);
    start();
    ui_draw_help_background();
    ASSERT_NE(current_background, nullptr);
    EXPECT_EQ(screen(), pic);
    ui_fill_screen(FILL);
    // Width and height count the distance to the last pixel, so W - 1 and H - 1 cover the whole
    // screen. The restored pixels show that the help picture is now the source.
    ui_restore_rect(0, 0, W - 1, H - 1);
    EXPECT_EQ(screen(), pic);
}

TEST_F(Display, PicturesLoadOnceWithThePlaceholder) {
    const Screen pic = pattern_picture(50);
    write_picture("background.png", pic);
    // The placeholder has the size of a slot thumbnail, 136 by 114, and must be loaded once the
    // menu background has been drawn.
    write_picture("thumb.png", Screen(136 * 114, WHITE), 136, 114);
    start();
    ui_draw_menu_background();
    EXPECT_EQ(ui_pictures.placeholder_thumbnail.w, 136);
    EXPECT_EQ(ui_pictures.placeholder_thumbnail.h, 114);
    // Removing the file later changes nothing: the picture is kept for the run.
    std::remove(dir.file("background.png").c_str());
    ui_fill_screen(FILL);
    ui_draw_menu_background();
    EXPECT_EQ(screen(), pic);
}

TEST_F(Display, RestoreRectBoundsAreInclusive) {
    const Screen pic = pattern_picture(10);
    write_picture("background.png", pic);
    start();
    ui_draw_menu_background();
    ui_fill_screen(FILL);
    // Both ends belong to the rectangle: x runs from 0 to 170 and y from 15 to 15 + 200 = 215,
    // which is 171 * 201 pixels. Counting works because the picture never contains FILL.
    ui_restore_rect(0, 15, 170, 200);
    const Screen s = screen();
    int restored = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x <= 170 && y >= 15 && y <= 215;
            EXPECT_EQ(s[y * W + x], inside ? pic[y * W + x] : FILL) << x << "," << y;
            restored += s[y * W + x] != FILL;
        }
    EXPECT_EQ(restored, 171 * 201);
}

TEST_F(Display, RestoreRectWithoutBackgroundIsBlackAndClipped) {
    start();
    ui_fill_screen(FILL);
    // The rectangle would reach x = 350 and y = 280. Only the 20 by 10 pixels on the screen may
    // change, with no spill into the next row.
    ui_restore_rect(300, 230, 50, 50);
    const Screen s = screen();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_EQ(s[y * W + x], (x >= 300 && y >= 230) ? 0 : FILL);
}

// ---- rectangles, blits, clipping --------------------------------------------------------------

TEST_F(Display, InvertRectTwiceRestoresAndSparesCorners) {
    const Screen pic = pattern_picture(33);
    write_picture("background.png", pic);
    start();
    ui_draw_menu_background();
    // The last argument chooses xor with the colour instead of a fill. The area is 6 by 10 pixels,
    // and its four corner pixels stay as they were.
    ui_draw_rect(20, 30, 5, 9, 0xFFFF, true);
    const Screen once = screen();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 20 && x <= 25 && y >= 30 && y <= 39;
            const bool corner = (x == 20 || x == 25) && (y == 30 || y == 39);
            const uint16_t want = inside && !corner ? uint16_t(pic[y * W + x] ^ 0xFFFF) : pic[y * W + x];
            ASSERT_EQ(once[y * W + x], want) << x << "," << y;
        }
    // Xor with the same value twice gives the first value back, so such a mark can be removed
    // without redrawing the background.
    ui_draw_rect(20, 30, 5, 9, 0xFFFF, true);
    EXPECT_EQ(screen(), pic);
}

TEST_F(Display, FilledRectIsInclusive) {
    start();
    ui_fill_screen(FILL);
    ui_draw_rect(10, 10, 3, 2, WHITE, false);
    const Screen s = screen();
    int n = 0;
    for (uint16_t p : s) n += p == WHITE;
    // Extents 3 and 2 give 4 columns and 3 rows, and the far corner is at x = 13, y = 12.
    EXPECT_EQ(n, 4 * 3);
    EXPECT_EQ(s[12 * W + 13], WHITE);
}

TEST_F(Display, RectanglesClipToTheScreen) {
    start();
    ui_fill_screen(FILL);
    // In turn: across the top left corner, across the bottom right corner, wholly to the right,
    // wholly above, and far away with a huge width. Only the first two may leave pixels, each of
    // them at most 6 by 6.
    ui_draw_rect(-5, -5, 10, 10, WHITE, false);
    ui_draw_rect(315, 235, 100, 100, WHITE, false);
    ui_draw_rect(400, 10, 5, 5, WHITE, false);
    ui_draw_rect(10, -50, 5, 5, WHITE, false);
    ui_draw_rect(-2000000000, -2000000000, 2100000000, 5, WHITE, false);  // no overflow
    Screen s = screen();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = (x <= 5 && y <= 5) || (x >= 315 && y >= 235);
            ASSERT_EQ(s[y * W + x], in ? WHITE : FILL) << x << "," << y;
        }

    // An inverted rectangle whose corners lie off-screen spares only the visible corner.
    ui_fill_screen(FILL);
    // Three corners of this rectangle lie at -5, so only (5, 5) is spared. Clipping must not turn
    // the edge of the visible part into new corners: (0, 0) is inverted like the rest.
    ui_draw_rect(-5, -5, 10, 10, 0x00FF, true);
    s = screen();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = x <= 5 && y <= 5 && !(x == 5 && y == 5);
            ASSERT_EQ(s[y * W + x], in ? uint16_t(FILL ^ 0x00FF) : FILL) << x << "," << y;
        }
}

TEST_F(Display, TextClipsAtEveryEdge) {
    start();
    struct Case {
        int x, y;
        std::string text;
    };
    const Case cases[] = {
        {-3, 50, "AB"},             // left edge
        {318, 50, "AB"},            // right edge: cut, then wrapped back to x = 318
        {100, -5, "Top"},           // top edge
        {-1000, 100, "Far left"},   // nothing visible
        {5000, 100, "Far right"},   // nothing visible, every glyph on a new line
        {10, -100000, std::string(300, 'x')},
        {2147483000, 2147483000, "huge"},
        {-2147483000, -2147483000, "huge"},
    };
    for (const Case& c : cases) {
        ui_fill_screen(FILL);
        ui_draw_text(c.x, c.y, c.text, WHITE);
        Screen expected(W * H, FILL);
        // The two cases at about plus and minus two thousand million do not go through the model;
        // for them the screen must simply stay at FILL. The case at y = -100000 does go through
        // it, and its six lines end far above the screen.
        if (c.x > -100000 && c.x < 100000 && c.y > -200000)
            paint(expected, reference_layout(c.x, c.y, bytes(c.text)), WHITE, to_black);
        EXPECT_EQ(screen(), expected) << c.x << "," << c.y;
    }
}

TEST_F(Display, BlitClips) {
    start();
    UiSurface surf;
    surf.w = 136;
    surf.h = 114;
    surf.pixels.resize(136 * 114);
    // Values run from 1 to 997, so none equals the cleared screen, and neighbouring rows differ
    // because 136 does not divide 997. A blit that is off by a row or column is therefore noticed.
    for (int i = 0; i < 136 * 114; ++i) surf.pixels[i] = uint16_t(i % 997 + 1);
    // Cut at the right and bottom, cut at the left and top, wholly to the right, and wholly above,
    // where the last row would be -87.
    for (auto [bx, by] : {std::pair{250, 200}, std::pair{-20, -30}, std::pair{400, 0}, std::pair{0, -200}}) {
        ui_fill_screen(0);
        ui_blit_at(bx, by, surf);
        const Screen s = screen();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Turns the screen position back into a position in the surface. At (-20, -30) the
                // screen's first pixel must show column 20 of row 30.
                const int sx = x - bx, sy = y - by;
                const bool in = sx >= 0 && sx < 136 && sy >= 0 && sy < 114;
                ASSERT_EQ(s[y * W + x], in ? surf.pixels[sy * 136 + sx] : 0) << bx << "," << by;
            }
    }
}

// ---- helpers ----------------------------------------------------------------------------------

TEST(PadToWidth, PadsAndCuts) {
    std::string s = "abc";
    ui_pad_to_width(s, 6);
    EXPECT_EQ(s, "abc   ");
    s = "abcdefgh";
    ui_pad_to_width(s, 5);
    EXPECT_EQ(s, "abcde");
    // The character array form works in place and ends the text at the width, so the array needs
    // room for one character more than that.
    char buf[16] = "xy";
    ui_pad_to_width(buf, 4);
    EXPECT_STREQ(buf, "xy  ");
    std::strcpy(buf, "long text");
    ui_pad_to_width(buf, 4);
    EXPECT_STREQ(buf, "long");
    ui_pad_to_width(buf, 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(Display, GameTitleIsRightAlignedAt300) {
    start();
    // The directory and the extension do not appear in the title. It is 16 characters long, so it
    // starts at 300 - 6 * 16 = 204 and ends just before x = 300.
    game_set_name("roms/Knightmare.rom");
    ui_fill_screen(FILL);
    ui_draw_game_title();
    const std::string title = "Game: Knightmare";
    Screen expected(W * H, FILL);
    paint(expected, reference_layout(300 - 6 * int(title.size()), 5, bytes(title)), WHITE, to_black);
    EXPECT_EQ(screen(), expected);

    // Cut to the room the main menu leaves beside the screenshot counter, shown to be cut.
    game_set_name("A_very_long_game_name_that_goes_on.rom");
    ui_fill_screen(FILL);
    ui_draw_game_title();
    const std::string cut = "Game: A_very_long_game...";
    // The cut title, dots included, is 25 characters, and 300 - 150 is exactly the left limit. One
    // more character would cross it.
    ASSERT_EQ(300 - 6 * int(cut.size()), UI_TITLE_LEFT);
    expected.assign(W * H, FILL);
    paint(expected, reference_layout(UI_TITLE_LEFT, 5, bytes(cut)), WHITE, to_black);
    EXPECT_EQ(screen(), expected);
    // The game name is global and would otherwise carry over into later tests.
    game_set_name("");
}

TEST_F(Display, MessageIsShownForOneSecond) {
    start();
    ui_fill_screen(FILL);
    const uint32_t t0 = plat_ticks_ms();
    ui_show_message(UI_MENU_MESSAGE_X, UI_MENU_MESSAGE_Y, "File saved !", UI_COLOUR_INFO);
    // The wait runs on the virtual clock, so it can be checked for exactly 1000 ms. The shown
    // picture is compared, because the message has to be presented during the wait.
    EXPECT_EQ(plat_ticks_ms() - t0, 1000u);
    Screen expected(W * H, FILL);
    paint(expected, reference_layout(120, 100, bytes("File saved !")), UI_COLOUR_INFO, to_black);
    EXPECT_EQ(headless_presented(), expected);
}

TEST_F(Display, ClearScreenBufferAndFlipTwice) {
    start();
    ui_clear_screen_buffer(0xABCD);
    // This buffer is separate from the display surface, which the second half of the test clears.
    for (uint16_t p : screen_buffer) ASSERT_EQ(p, 0xABCD);
    ui_fill_screen(FILL);
    // Two flips are needed to blacken both the shown picture and the one drawn next; after a
    // single one the old FILL could come back.
    ui_clear_and_flip_twice();
    EXPECT_EQ(screen(), Screen(W * H, 0));
    EXPECT_EQ(headless_presented(), Screen(W * H, 0));
}

// ---- buttons ----------------------------------------------------------------------------------

TEST(PadButtons, Table) {
    // The index of an entry is its position and also its bit number: START is entry 9 with bit
    // 0x200. Key codes that belong to no button give 0, so they can be or-ed in without effect.
    ASSERT_EQ(PAD_BUTTONS.size(), 17u);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(PAD_BUTTONS[i].index, i);
    EXPECT_STREQ(PAD_BUTTONS[9].name, "START");
    EXPECT_EQ(PAD_BUTTONS[9].bit, 0x200u);
    EXPECT_EQ(PAD_BUTTONS[9].key_code, 28);
    EXPECT_EQ(pad_bit_for_key(103), PAD_UP);
    EXPECT_EQ(pad_bit_for_key(14), PAD_RTRIGGER);
    EXPECT_EQ(pad_bit_for_key(-1), 0u);
    EXPECT_EQ(pad_bit_for_key(200), 0u);
    // The runner's button names reach the same codes.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(headless_button_code(PAD_BUTTONS[i].name), PAD_BUTTONS[i].key_code);
}

TEST_F(Display, PadReadComposesOneEventPerCall) {
    HeadlessConfig cfg;
    // A is held from 1000 to 1500 ms, the unknown code from 1100 to 1200 and B from 1200 to 1300.
    // At 1200 two events are due at once, which shows that each read takes just one.
    cfg.presses = {{29 /* A */, 1000, 500}, {200 /* not a button */, 1100, 100}, {56 /* B */, 1200, 100}};
    start(cfg);
    PadState pad;
    // The result tells whether a button is held, not whether an event arrived: it is false before
    // A goes down and after it comes up.
    EXPECT_FALSE(pad_read(pad));
    plat_sleep_until_ms(1000);
    EXPECT_TRUE(pad_read(pad));
    EXPECT_EQ(pad.buttons, PAD_A);
    EXPECT_EQ(pad.time_us, 1000000u);
    EXPECT_TRUE(pad_read(pad));  // nothing pending: the last state, new time
    EXPECT_EQ(pad.buttons, PAD_A);

    plat_sleep_until_ms(1100);
    EXPECT_TRUE(pad_read(pad));  // the unknown code is taken and ignored
    EXPECT_EQ(pad.buttons, PAD_A);

    plat_sleep_until_ms(1200);
    // The release at 1200 ms comes before the press of the same time, so B appears only with the
    // second read.
    pad_read(pad);  // unknown code's release
    EXPECT_EQ(pad.buttons, PAD_A);
    pad_read(pad);  // B down
    EXPECT_EQ(pad.buttons, PAD_A | PAD_B);
    EXPECT_EQ(input_state.held_buttons, PAD_A | PAD_B);

    plat_sleep_until_ms(1300);
    pad_read(pad);
    EXPECT_EQ(pad.buttons, PAD_A);
    plat_sleep_until_ms(1500);
    // A's release leaves nothing held, and the state is kept in input_state with the time in
    // microseconds, 1500 ms being 1500000.
    EXPECT_FALSE(pad_read(pad));
    EXPECT_EQ(pad.buttons, 0u);
    EXPECT_EQ(input_state.last_pad.time_us, 1500000u);
}

TEST_F(Display, PadWaitAnyAndRelease) {
    HeadlessConfig cfg;
    cfg.presses = {{15 /* LTRIGGER */, 2000, 300}};
    start(cfg);
    plat_sleep_until_ms(1000);
    PadState pad;
    pad_wait_any(pad);
    // The wait starts at 1000 ms and looks every 100 ms, so the press at 2000 must be seen before
    // 2100 and the clock must stand on a multiple of 100 after the start.
    EXPECT_EQ(pad.buttons, PAD_LTRIGGER);
    EXPECT_GE(pad.time_us, 2000000u);
    EXPECT_LT(pad.time_us, 2100000u);  // 100 ms sleeps
    EXPECT_EQ((plat_ticks_ms() - 1000) % 100, 0u);
    pad_wait_release();
    // The trigger is held for 300 ms from 2000, so the release cannot be seen before 2300.
    EXPECT_GE(plat_ticks_ms(), 2300u);
    EXPECT_EQ(input_state.last_pad.buttons, 0u);
}

TEST_F(Display, PadWaitsEndWhenTheRunEnds) {
    HeadlessConfig cfg;
    // The run ends at 3000 ms while X would stay down for 100 seconds. Both waits must therefore
    // also watch for the end of the run, or they would keep going.
    cfg.until_ms = 3000;
    cfg.presses = {{57 /* X */, 100, 100000}};
    start(cfg);
    PadState pad;
    plat_sleep_until_ms(200);
    ASSERT_TRUE(pad_read(pad));
    pad_wait_release();  // X held past the end of the run
    EXPECT_TRUE(plat_quit_requested());
    // The second run has no presses at all, so only the quit request can end the wait for a
    // button.
    cfg.presses.clear();
    start(cfg);
    pad_wait_any(pad);
    EXPECT_TRUE(plat_quit_requested());
}

} // namespace
