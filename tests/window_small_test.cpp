// The desktop program's labels under a virtual X server: the main menu and the file requester
// name the PC keys on a hint line, and the requester shows its folder.
#include <gtest/gtest.h>

#include "window_support.h"

#include <string>

namespace {

// Pixels near yellow (the hint colour) in the rows [y0, y1) of a grab, as fractions of its height.
size_t yellow_in_rows(const RgbPicture& p, double y0, double y1) {
    size_t n = 0;
    for (int y = int(y0 * p.h); y < int(y1 * p.h); ++y)
        for (int x = 0; x < p.w; ++x) {
            const uint32_t c = p.at(x, y);
            const int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            n += r > 230 && g > 230 && b < 40;
        }
    return n;
}

TEST(WindowLabels, MainMenuAndRequesterShowTheDesktopKeys) {
    if (!window_tools_present()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (tools/install-deps.sh)";
    WindowRun w;
    ASSERT_TRUE(w.start()) << w.error;
    sleep_ms(1500);
    const std::string menu_png = w.dir.file("menu.png"), requester_png = w.dir.file("requester.png");
    ASSERT_TRUE(w.grab(menu_png));
    // Left Ctrl (the A button) on "Load Rom" opens the requester.
    ASSERT_TRUE(w.key("Control_L"));
    sleep_ms(1000);
    ASSERT_TRUE(w.grab(requester_png));
    RgbPicture menu, requester;
    ASSERT_TRUE(read_png_rgb(menu_png, menu));
    ASSERT_TRUE(read_png_rgb(requester_png, requester));
    // The main menu draws nothing else in yellow: the hint is its bottom line, right of "Exit".
    EXPECT_GT(yellow_in_rows(menu, 0.90, 1.0), 500u) << "the hint line";
    EXPECT_EQ(yellow_in_rows(menu, 0.0, 0.90), 0u);
    // The requester: its folder on the top line and the hint on the bottom one.
    EXPECT_GT(yellow_in_rows(requester, 0.0, 0.08), 200u) << "the folder";
    EXPECT_GT(yellow_in_rows(requester, 0.92, 1.0), 800u) << "the hint line";
    EXPECT_TRUE(w.running());
}

} // namespace
