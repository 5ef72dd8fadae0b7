// The PC keyboard types on the MSX in the windowed program: MSXgl's keyboard sample puts
// brackets around every MSX key that is down, so keys held on the virtual X server show as
// brackets in the window's picture. The keyboard mode (Scroll Lock) shows KEYBOARD on screen
// and hands the button keys (Space, Escape) to the MSX.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "window_support.h"

namespace {

const std::string KEYBOARD_SAMPLE = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_keybrd.rom";

// A rectangle of the 320x240 display, read from a grab of the window (integer scale, centred).
struct Area {
    int x0, y0, x1, y1;
};

struct Grab {
    RgbPicture pic;
    int scale = 1, ox = 0, oy = 0;
    bool load(const std::string& path) {
        if (!read_png_rgb(path, pic) || pic.w < 320 || pic.h < 240) return false;
        scale = std::min(pic.w / 320, pic.h / 240);
        ox = (pic.w - 320 * scale) / 2;
        oy = (pic.h - 240 * scale) / 2;
        return true;
    }
    uint32_t at(int x, int y) const { return pic.at(ox + x * scale + scale / 2, oy + y * scale + scale / 2); }
};

// Display pixels of `area` that differ between two grabs.
int differing(const Grab& a, const Grab& b, Area area) {
    int n = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

bool bright(uint32_t c) { return (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0; }

// Yellow (the mode's label) pixels in `area`.
int yellow(const Grab& g, Area area) {
    int n = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x) {
            const uint32_t c = g.at(x, y);
            n += (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) < 0x40;
        }
    return n;
}

// The sample's picture of the keyboard (six rows of key names) and the rows in it.
constexpr Area KEYBOARD = {45, 52, 279, 107};
constexpr Area ROW_ASDF = {45, 79, 279, 88};    // CTRL A S D F ...
constexpr Area LEFT_OF_F = {45, 79, 125, 88};   // CTRL [A][S][D] up to F
constexpr Area ROW_SPACE = {45, 96, 279, 104};  // CAPS GRPH SPACE CODE
constexpr Area MODE_LABEL = {256, 0, 320, 8};

class WindowKeyboard : public testing::Test {
protected:
    WindowRun w;
    void SetUp() override {
        if (!window_tools_present()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (tools/install-deps.sh)";
        if (!std::filesystem::exists(KEYBOARD_SAMPLE)) GTEST_SKIP() << "needs " << KEYBOARD_SAMPLE;
        std::filesystem::copy_file(KEYBOARD_SAMPLE, w.dir.file("carta.rom"));
        ASSERT_TRUE(w.start()) << w.error;
        sleep_ms(1500);
        ASSERT_TRUE(w.key("Shift_L"));  // the Y button leaves the start menu
        // The BIOS's start-up takes a few seconds before the sample draws its keyboard.
        for (int i = 0; i < 40 && !sample_shown(); ++i) sleep_ms(500);
        ASSERT_TRUE(sample_shown()) << "the sample never showed";
        sleep_ms(500);
    }
    // The sample's screen: black around its white frames.
    bool sample_shown() {
        Grab g;
        const std::string path = w.dir.file("wait.png");
        if (!w.grab(path) || !g.load(path)) return false;
        int white = 0, black = 0;
        for (int x = KEYBOARD.x0 - 2; x < KEYBOARD.x1 + 2; ++x) {
            white += bright(g.at(x, KEYBOARD.y0 - 1)) || bright(g.at(x, KEYBOARD.y0));
            black += g.at(x, 30) == 0;
        }
        return white > 200 && black > 200;
    }
    Grab grab(const std::string& name) {
        Grab g;
        const std::string path = w.dir.file(name + ".png");
        EXPECT_TRUE(w.grab(path)) << name;
        EXPECT_TRUE(g.load(path)) << name;
        return g;
    }
};

TEST_F(WindowKeyboard, HeldLettersShowOnTheSample) {
    const Grab idle = grab("idle");
    for (const char* k : {"a", "s", "d"}) ASSERT_TRUE(w.key_down(k));
    sleep_ms(600);
    const Grab held = grab("held");
    for (const char* k : {"a", "s", "d"}) ASSERT_TRUE(w.key_up(k));
    sleep_ms(600);
    const Grab released = grab("released");

    // All three at once: brackets in the A S D part of their row, nowhere else on the keyboard.
    EXPECT_GT(differing(idle, held, LEFT_OF_F), 30);
    EXPECT_EQ(differing(idle, held, KEYBOARD) , differing(idle, held, LEFT_OF_F));
    EXPECT_EQ(differing(idle, released, KEYBOARD), 0);
    EXPECT_EQ(yellow(held, MODE_LABEL), 0);
    EXPECT_TRUE(w.running());
}

TEST_F(WindowKeyboard, TheModeKeyHandsTheButtonKeysToTheMsx) {
    const Grab idle = grab("idle");
    ASSERT_TRUE(w.key("Scroll_Lock"));
    sleep_ms(500);
    ASSERT_TRUE(w.key_down("space"));  // the X button outside the mode
    sleep_ms(600);
    const Grab space = grab("space");
    ASSERT_TRUE(w.key_up("space"));
    EXPECT_GT(yellow(space, MODE_LABEL), 20);
    EXPECT_GT(differing(idle, space, ROW_SPACE), 10);
    EXPECT_EQ(differing(idle, space, KEYBOARD), differing(idle, space, ROW_SPACE));

    // Escape (SELECT outside the mode) is the MSX's ESC: the menu stays shut.
    ASSERT_TRUE(w.key("Escape"));
    sleep_ms(800);
    const Grab after_escape = grab("after_escape");
    EXPECT_EQ(differing(idle, after_escape, KEYBOARD), 0);

    // Out of the mode: the label goes, letters still type, Escape opens the menu again.
    ASSERT_TRUE(w.key("Scroll_Lock"));
    sleep_ms(500);
    ASSERT_TRUE(w.key_down("a"));
    sleep_ms(600);
    const Grab letter = grab("letter");
    ASSERT_TRUE(w.key_up("a"));
    EXPECT_EQ(yellow(letter, MODE_LABEL), 0);
    EXPECT_GT(differing(idle, letter, ROW_ASDF), 10);
    ASSERT_TRUE(w.key("Escape"));
    sleep_ms(1000);
    const Grab menu = grab("menu");
    EXPECT_GT(differing(idle, menu, KEYBOARD), (KEYBOARD.x1 - KEYBOARD.x0) * (KEYBOARD.y1 - KEYBOARD.y0) / 4);
}

} // namespace
