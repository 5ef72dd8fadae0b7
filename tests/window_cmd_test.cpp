// The windowed program started with a file under a virtual X server: the file runs, its name is
// the window's title, a file that cannot be loaded is told on screen and the machine runs on;
// --help answers without a display or a keyboard skin. (Drops on the window cannot be made under
// Xvfb without a drag-and-drop source; the runner's --drop plays them through the same front-end,
// see open_file_test.)
#include <gtest/gtest.h>

#include "window_support.h"

#include <filesystem>

namespace {

const std::string HELLO_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";

bool near(uint32_t px, int r, int g, int b) {
    const auto close = [](int a, int b) { return a > b - 24 && a < b + 24; };
    return close(int(px >> 16), r) && close(int(px >> 8 & 0xFF), g) && close(int(px & 0xFF), b);
}

// Pixels near the colour in the display's rectangle [x0, x1) x [y0, y1) (320x240 coordinates,
// scaled to the grab; every fourth pixel of the grab looked at).
int count_like(const RgbPicture& p, int x0, int y0, int x1, int y1, int r, int g, int b) {
    const int X0 = x0 * p.w / 320, X1 = x1 * p.w / 320, Y0 = y0 * p.h / 240, Y1 = y1 * p.h / 240;
    int n = 0;
    for (int y = Y0; y < Y1 && y < p.h; y += 2)
        for (int x = X0; x < X1 && x < p.w; x += 2) n += near(p.at(x, y), r, g, b);
    return n;
}

std::string window_title(WindowRun& w) {
    std::string out;
    if (run_with_display({"xdotool", "getwindowname", w.window}, w.display, &out) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(WindowFile, ACartridgeOnTheCommandLineRunsAndNamesTheWindow) {
    if (!window_tools_present()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (tools/install-deps.sh)";
    if (!std::filesystem::exists(HELLO_ROM)) GTEST_SKIP() << "needs " << HELLO_ROM;
    WindowRun w;
    // A name with a space, non-ASCII letters and a leading '-', in a directory with a space.
    std::filesystem::create_directories(w.dir.file("my games"));
    std::filesystem::copy_file(HELLO_ROM, w.dir.file("my games/-héllo wörld.rom"));
    ASSERT_TRUE(w.start({"--", "my games/-héllo wörld.rom"})) << w.error;
    sleep_ms(6000);
    const std::string png = w.dir.file("hello.png");
    ASSERT_TRUE(w.grab(png));
    RgbPicture p;
    ASSERT_TRUE(read_png_rgb(png, p));
    // MSXgl's hello sample: a line of white text on black, no menu.
    EXPECT_GT(count_like(p, 30, 15, 160, 35, 255, 255, 255), 100);
    EXPECT_GT(count_like(p, 0, 40, 320, 200, 0, 0, 0), 50000);
    EXPECT_EQ(window_title(w), "-héllo wörld - PocketMSX");
    EXPECT_TRUE(w.running());
    EXPECT_EQ(w.stop(), 0);
}

TEST(WindowFile, AFileThatCannotBeLoadedIsToldAndTheMachineRunsOn) {
    if (!window_tools_present()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (tools/install-deps.sh)";
    WindowRun w;
    ASSERT_TRUE(w.start({"roms/missing.rom"})) << w.error;
    sleep_ms(2500);
    const std::string png = w.dir.file("bad.png");
    ASSERT_TRUE(w.grab(png));
    RgbPicture p;
    ASSERT_TRUE(read_png_rgb(png, p));
    // The notice in red at the bottom; above it C-BIOS's blue screen (no cartridge), not the menu.
    EXPECT_GT(count_like(p, 0, 218, 160, 240, 255, 0, 0), 50);
    EXPECT_GT(count_like(p, 30, 40, 290, 200, 66, 98, 231), 5000);
    EXPECT_EQ(window_title(w), "PocketMSX");
    // Still running once the notice is gone.
    sleep_ms(2500);
    EXPECT_TRUE(w.running());
    ASSERT_TRUE(w.grab(png));
    ASSERT_TRUE(read_png_rgb(png, p));
    EXPECT_EQ(count_like(p, 0, 218, 160, 240, 255, 0, 0), 0);
    EXPECT_EQ(w.stop(), 0);
}

TEST(WindowFile, HelpAndBadOptionsNeedNoDisplayNorSkin) {
    TempDir empty;  // no keyboard skin, no system ROMs
    ScopedCwd in(empty.path);
    const std::string program = std::string(POCKETMSX_BIN_DIR) + "/pocketmsx";
    std::string out;
    EXPECT_EQ(run_with_display({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program, "--help"}, "", &out), 0);
    EXPECT_NE(out.find("usage: pocketmsx"), std::string::npos) << out;
    EXPECT_NE(out.find("FILE"), std::string::npos) << out;
    EXPECT_EQ(run_with_display({"env", "-u", "DISPLAY", program, "--bogus"}, ""), 2);
    EXPECT_EQ(run_with_display({"env", "-u", "DISPLAY", program, "a.rom", "b.rom"}, ""), 2);
}

} // namespace
