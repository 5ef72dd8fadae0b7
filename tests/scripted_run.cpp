/*
 * Helpers for tests that run the emulator program with a scripted set of button presses and
 * screenshots and then judge the result. press, presses and shot queue arguments, go hands them to
 * one run of the program, and picture loads a screenshot from the run directory. The free
 * functions then compare that picture by colour, by area or against text drawn with the menu font.
 */
#include "scripted_run.h"

#include "frontend/display.h"
#include "platform/headless.h"

#include "platform/png_io.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

bool near(const uint8_t* px, Rgb c) {
    return std::abs(px[0] - c.r) < 16 && std::abs(px[1] - c.g) < 16 && std::abs(px[2] - c.b) < 16;
}

// The area is half-open and is clipped at the right and bottom edges only, so x0 and y0 must not
// be negative.
int pixels_like(const PlatPicture& p, int x0, int y0, int x1, int y1, Rgb c) {
    int n = 0;
    for (int y = y0; y < y1 && y < p.h; ++y)
        for (int x = x0; x < x1 && x < p.w; ++x) n += near(&p.rgb[size_t(y * p.w + x) * 3], c);
    return n;
}

int pixels_like(const PlatPicture& p, int x0, int y0, int x1, int y1, int r, int g, int b) {
    return pixels_like(p, x0, y0, x1, y1, Rgb{r, g, b});
}

int cyan_pixels(const PlatPicture& p, int x0, int y0, int x1, int y1) {
    return pixels_like(p, x0, y0, x1, y1, 0, 255, 255);
}

// Exact, unlike near. Nothing is clipped, so the area must lie inside both pictures.
bool same_area(const PlatPicture& a, const PlatPicture& b, int x0, int y0, int x1, int y1) {
    if (a.w != b.w || a.h != b.h) return false;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                if (a.rgb[size_t(y * a.w + x) * 3 + c] != b.rgb[size_t(y * b.w + x) * 3 + c]) return false;
    return true;
}

// Returns 2 when both numbers were read. Otherwise a number that was not read keeps the caller's
// value, so callers set them first.
int read_stats(const std::string& err, unsigned long long& frames, unsigned long long& ms) {
    // The program's own messages may come first: the line is the last one.
    const size_t at = err.rfind("frames=");
    return at == std::string::npos ? 0 : std::sscanf(err.c_str() + at, "frames=%llu virtual_ms=%llu", &frames, &ms);
}

int model_probe_shown(const PlatPicture& p) {
    // The emulated picture sits 24 pixels in from the sides and 6 from the top.
    constexpr int X0 = 24, Y0 = 6, X1 = 296, Y1 = 234;
    // Every one of the 272 * 228 = 62016 pixels must match; a single stray one gives -1.
    for (int m = 0; m < 3; ++m)
        if (pixels_like(p, X0, Y0, X1, Y1, PROBE_COLOURS[m]) == (X1 - X0) * (Y1 - Y0)) return m;
    return -1;
}

void ScriptedRun::SetUp() {
    if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
    ASSERT_TRUE(prepare_run_dir(dir.path));
    for (const std::string& d : subdirs_) std::filesystem::create_directories(dir.file(d));
}

// Builds button@ms, or button@ms:hold when hold is not 0: Y at 1300 for 50 becomes Y@1300:50.
void ScriptedRun::press(const std::string& button, int ms, int hold) {
    std::string arg = button;
    arg += '@';
    arg += std::to_string(ms);
    if (hold) {
        arg += ':';
        arg += std::to_string(hold);
    }
    args.push_back("--press");
    args.push_back(arg);
}

// Presses are 200 ms apart, and the next free time is returned: 3 from 1000 fall at 1000, 1200 and
// 1400 and return 1600, so calls can be chained.
int ScriptedRun::presses(const std::string& button, int count, int ms) {
    for (int i = 0; i < count; ++i, ms += 200) press(button, ms);
    return ms;
}

void ScriptedRun::shot(int ms, const std::string& name) {
    args.push_back("--shot");
    args.push_back(std::to_string(ms) + ":" + dir.file(name));
}

// Leaves the queued args alone; only go adds them.
RunResult ScriptedRun::run(const std::vector<std::string>& extra) {
    std::vector<std::string> a = {"--dir", dir.path, "--stats"};
    a.insert(a.end(), extra.begin(), extra.end());
    return run_program("pocketmsx-run", a);
}

RunResult ScriptedRun::go(int until) {
    std::vector<std::string> a = {"--until", std::to_string(until)};
    a.insert(a.end(), args.begin(), args.end());
    // Emptied before the run, so the next go starts a new script.
    args.clear();
    return run(a);
}

PlatPicture ScriptedRun::picture(const std::string& name) {
    PlatPicture p;
    EXPECT_TRUE(png_read_rgb(dir.file(name).c_str(), p)) << name;
    return p;
}

unsigned long long ScriptedRun::frames(const RunResult& r) {
    unsigned long long f = 0, ms = 0;
    EXPECT_EQ(read_stats(r.err, f, ms), 2) << r.err;
    return f;
}

unsigned long long ScriptedRun::virtual_ms(const RunResult& r) {
    unsigned long long f = 0, ms = 0;
    EXPECT_EQ(read_stats(r.err, f, ms), 2) << r.err;
    return ms;
}

namespace {

// Which pixels of a text cell row the menu font sets for `text` padded to `width`.
std::vector<uint8_t> expected_mask(const std::string& text, size_t width) {
    headless_configure({});
    plat_video_open();
    current_font = UI_FONT_6X10;
    current_background = nullptr;
    ui_fill_screen(UI_COLOUR_BLACK);
    std::string padded = text;
    ui_pad_to_width(padded, width);
    ui_draw_text(0, 0, padded, UI_COLOUR_TITLE);
    const PlatSurface* s = display_surface();
    std::vector<uint8_t> mask;
    for (int y = 0; y < GLYPH_H; ++y)
        for (int x = 0; x < int(width) * GLYPH_W; ++x) mask.push_back(s->pixels[y * s->pitch + x] != 0);
    return mask;
}

// The same cells read off a screenshot: the pixels in the text's colour.
std::vector<uint8_t> shown_mask(const PlatPicture& p, int x0, int y0, size_t width, Rgb colour) {
    std::vector<uint8_t> mask;
    for (int y = y0; y < y0 + GLYPH_H; ++y)
        for (int x = x0; x < x0 + int(width) * GLYPH_W; ++x)
            mask.push_back(x < p.w && y < p.h && near(&p.rgb[size_t(y * p.w + x) * 3], colour));
    return mask;
}

} // namespace

testing::AssertionResult shows(const PlatPicture& p, int x, int y, const std::string& text, size_t width,
                               Rgb colour) {
    // Checked first because an empty picture gives an all-unset mask, which would match blank
    // text.
    if (p.w == 0) return testing::AssertionFailure() << "no picture";
    if (shown_mask(p, x, y, width, colour) == expected_mask(text, width)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" is not shown at (" << x << ", " << y << ")";
}
