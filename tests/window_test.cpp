// The windowed program itself under a virtual X server: it starts, shows its start menu and
// answers the button keys.
#include <gtest/gtest.h>

#include "window_support.h"

namespace {

// The share of pixels that differ between two grabs of the same size.
double changed(const RgbPicture& a, const RgbPicture& b) {
    if (a.w != b.w || a.h != b.h || a.w == 0) return 1;
    size_t n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) n += a.at(x, y) != b.at(x, y);
    return double(n) / (double(a.w) * a.h);
}

TEST(Window, StartsWithTheMenuAndLeavesItForTheMsx) {
    if (!window_tools_present()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (tools/install-deps.sh)";
    WindowRun w;
    ASSERT_TRUE(w.start()) << w.error;
    int width = 0, height = 0;
    ASSERT_TRUE(w.geometry(width, height));
    EXPECT_GE(width, 320);
    EXPECT_GE(height, 240);

    sleep_ms(1500);
    const std::string menu_png = w.dir.file("menu.png"), msx_png = w.dir.file("msx.png");
    ASSERT_TRUE(w.grab(menu_png));
    RgbPicture menu, msx;
    ASSERT_TRUE(read_png_rgb(menu_png, menu));
    // Something is drawn: not one flat colour.
    size_t other = 0;
    for (int y = 0; y < menu.h; y += 4)
        for (int x = 0; x < menu.w; x += 4) other += menu.at(x, y) != menu.at(0, 0);
    EXPECT_GT(other, 100u);

    // The start menu is left with the Y button (left Shift), after which the MSX's picture shows.
    ASSERT_TRUE(w.key("Shift_L"));
    sleep_ms(1500);
    ASSERT_TRUE(w.grab(msx_png));
    ASSERT_TRUE(read_png_rgb(msx_png, msx));
    EXPECT_GT(changed(menu, msx), 0.2);
    EXPECT_TRUE(w.running());
}

} // namespace
