// The desktop's hotkeys in the windowed program under a virtual X server: fast-forward (F12 held)
// against the wall clock, pause (F9) with its mark, quick save and load (F6, F7) and the
// screenshot key (F8) with their notices, fullscreen (F11, Alt+Enter). The test cartridge
// frame_count.rom turns the screen from red to green after 150 emulated frames.
#include <gtest/gtest.h>

#include "window_support.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

enum class Shade { Red, Green, Other };

Shade shade(uint32_t px) {
    const int r = int(px >> 16), g = int((px >> 8) & 0xFF);
    if (r > g + 60) return Shade::Red;
    if (g > r + 60) return Shade::Green;
    return Shade::Other;
}

// Pixels in the rectangle (display coordinates of the 320x240 picture, scaled to the grab) that
// are the yellow of the notices of success and of the pause mark (failures are red).
int yellow_pixels(const RgbPicture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0 * p.h / 240; y < y1 * p.h / 240; ++y)
        for (int x = x0 * p.w / 320; x < x1 * p.w / 320; ++x) {
            const uint32_t px = p.at(x, y);
            n += (px >> 16) > 200 && ((px >> 8) & 0xFF) > 200 && (px & 0xFF) < 80;
        }
    return n;
}
// The notice's band low in the picture, and the pause mark's across the middle.
int notice_pixels(const RgbPicture& p) { return yellow_pixels(p, 24, 212, 296, 226); }
int pause_mark_pixels(const RgbPicture& p) { return yellow_pixels(p, 40, 112, 280, 128); }

// The emulated picture's colour, sampled inside it away from the marks.
Shade picture_shade(const RgbPicture& p) { return shade(p.at(p.w * 100 / 320, p.h * 60 / 240)); }

struct HotkeyWindow : testing::Test {
    WindowRun w;
    std::string last_error;

    void SetUp() override {
        if (!window_tools_present()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (tools/install-deps.sh)";
        std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/frame_count.rom", w.dir.file("carta.rom"));
        std::filesystem::create_directories(w.dir.file("save"));
        std::filesystem::create_directories(w.dir.file("scr"));
        ASSERT_TRUE(w.start()) << w.error;
        sleep_ms(1500);
        // Y leaves the start menu. The first focus request can come before the server maps the
        // window; it is asked again.
        bool sent = false;
        for (int i = 0; i < 3 && !sent; ++i) {
            sent = w.key("Shift_L");
            if (!sent) sleep_ms(300);
        }
        ASSERT_TRUE(sent);
    }

    // The picture once the cartridge's frames are counted (green), so it no longer changes.
    void wait_for_green() {
        const RgbPicture p = grab_until("green", 8000, [](const RgbPicture& p) { return picture_shade(p) == Shade::Green; });
        ASSERT_EQ(picture_shade(p), Shade::Green);
    }

    RgbPicture grab(const std::string& name) {
        RgbPicture p;
        const std::string file = w.dir.file(name + ".png");
        EXPECT_TRUE(w.grab(file) && read_png_rgb(file, p)) << name;
        return p;
    }

    // Grabs until `ok` holds or `timeout_ms` of wall time passed; the last grab.
    RgbPicture grab_until(const std::string& name, int timeout_ms, const std::function<bool(const RgbPicture&)>& ok) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        RgbPicture p = grab(name);
        while (!ok(p) && std::chrono::steady_clock::now() < end) {
            sleep_ms(200);
            p = grab(name);
        }
        return p;
    }
};

TEST_F(HotkeyWindow, FastForwardWhileHeldRunsFasterThanRealTime) {
    // 150 frames take 2.5 s at 60 Hz (3 s at 50 Hz), after the BIOS's start: red at first.
    const RgbPicture before = grab_until("before", 10000, [](const RgbPicture& p) { return picture_shade(p) == Shade::Red; });
    ASSERT_EQ(picture_shade(before), Shade::Red);
    sleep_ms(300);
    ASSERT_EQ(picture_shade(grab("still")), Shade::Red);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(w.key_down("F12"));
    const RgbPicture fast = grab_until("fast", 3000, [](const RgbPicture& p) { return picture_shade(p) == Shade::Green; });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(w.key_up("F12"));
    EXPECT_EQ(picture_shade(fast), Shade::Green);
    // Well under the 2.5 s the 150 frames last at full speed (the grabs themselves take time).
    EXPECT_LT(s, 1.6);
    EXPECT_TRUE(w.running());
}

TEST_F(HotkeyWindow, PauseStopsTheMachineAndShowsItsMark) {
    ASSERT_TRUE(w.key("F9"));
    sleep_ms(300);
    const RgbPicture paused = grab("paused");
    EXPECT_GT(pause_mark_pixels(paused), 200);
    // Twice the cartridge's 150 frames later, nothing has moved on.
    sleep_ms(5000);
    const RgbPicture later = grab("later");
    EXPECT_NE(picture_shade(later), Shade::Green);
    EXPECT_GT(pause_mark_pixels(later), 200);

    ASSERT_TRUE(w.key("Pause"));  // the other pause key goes on
    const RgbPicture going = grab_until("going", 8000, [](const RgbPicture& p) { return picture_shade(p) == Shade::Green; });
    EXPECT_EQ(picture_shade(going), Shade::Green);
    EXPECT_EQ(pause_mark_pixels(going), 0);
}

TEST_F(HotkeyWindow, QuickSaveLoadAndScreenshotShowANotice) {
    wait_for_green();
    EXPECT_EQ(notice_pixels(grab("none")), 0);

    // Each notice is waited for: a save's writes and syncs take their time on a busy machine.
    const auto notice_shown = [](const RgbPicture& p) { return notice_pixels(p) > 100; };
    ASSERT_TRUE(w.key("F6"));
    EXPECT_GT(notice_pixels(grab_until("saved", 3000, notice_shown)), 100);
    EXPECT_TRUE(std::filesystem::exists(w.dir.file("save/sav_carta_0.sta")));
    // The notice goes after two seconds.
    const RgbPicture gone = grab_until("gone", 4000, [](const RgbPicture& p) { return notice_pixels(p) == 0; });
    EXPECT_EQ(notice_pixels(gone), 0);

    ASSERT_TRUE(w.key("F7"));
    EXPECT_GT(notice_pixels(grab_until("loaded", 3000, notice_shown)), 100);

    ASSERT_TRUE(w.key("F8"));
    EXPECT_GT(notice_pixels(grab_until("shot", 3000, notice_shown)), 100);
    EXPECT_TRUE(std::filesystem::exists(w.dir.file("scr/screenshot_0.png")));
}

// Without a window manager (Xvfb alone) the window keeps its size on the screen, but the program
// lays its picture out for the whole screen; under a desktop the window itself grows.
TEST_F(HotkeyWindow, F11AndAltEnterToggleFullscreen) {
    wait_for_green();
    const RgbPicture windowed = grab("windowed");
    int w0 = 0, h0 = 0;
    ASSERT_TRUE(w.geometry(w0, h0));
    for (const char* key : {"F11", "alt+Return"}) {
        ASSERT_TRUE(w.key(key));
        sleep_ms(600);
        const RgbPicture full = grab(std::string("full_") + key);
        int w1 = 0, h1 = 0;
        ASSERT_TRUE(w.geometry(w1, h1));
        EXPECT_TRUE(w1 != w0 || h1 != h0 || full.rgb != windowed.rgb) << key;

        ASSERT_TRUE(w.key(key));
        sleep_ms(600);
        const RgbPicture back = grab(std::string("back_") + key);
        int w2 = 0, h2 = 0;
        ASSERT_TRUE(w.geometry(w2, h2));
        EXPECT_EQ(w2, w0) << key;
        EXPECT_EQ(h2, h0) << key;
        EXPECT_TRUE(back.rgb == windowed.rgb) << key;
    }
    EXPECT_TRUE(w.running());
}

} // namespace
