// Scripted runs of the whole program (build/bin/pocketmsx-run on the headless backend) in a
// prepared working directory, and reading the screenshots they take.
#pragma once

#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ---- reading a screenshot -----------------------------------------------------------------------

struct Rgb {
    int r, g, b;
};

inline constexpr Rgb CYAN{0, 255, 255};
inline constexpr Rgb GREY{128, 128, 128};
inline constexpr Rgb YELLOW{255, 255, 0};
inline constexpr Rgb RED{255, 0, 0};

// Whether the pixel's three channels are each within 15 of the colour's.
bool near(const uint8_t* px, Rgb c);

// Pixels of the rectangle [x0, x1) x [y0, y1) (cut to the picture) that are near the colour.
int pixels_like(const PlatPicture& p, int x0, int y0, int x1, int y1, Rgb c);
int pixels_like(const PlatPicture& p, int x0, int y0, int x1, int y1, int r, int g, int b);
// The same for the selection colour, cyan.
int cyan_pixels(const PlatPicture& p, int x0, int y0, int x1, int y1);

// Whether two pictures of the same size are equal in the rectangle [x0, x1) x [y0, y1).
bool same_area(const PlatPicture& a, const PlatPicture& b, int x0, int y0, int x1, int y1);

// Reads the "frames=N virtual_ms=M" that --stats writes to standard error (at its end, after
// the program's own messages); how many of the two numbers it found.
int read_stats(const std::string& err, unsigned long long& frames, unsigned long long& ms);

// The 6x10 menu font's cell.
inline constexpr int GLYPH_W = 6;
inline constexpr int GLYPH_H = 10;

// True when the screenshot shows exactly `text` (padded to `width` characters) at (x, y) in
// `colour`: the pixels in that colour are those the font sets for the text, drawn in-process on
// the headless display.
testing::AssertionResult shows(const PlatPicture& p, int x, int y, const std::string& text, size_t width,
                               Rgb colour);

// The model the test cartridge model_probe.rom shows: its border, over the whole emulated picture
// in the "normal" render mode, in PROBE_COLOURS[0] on an MSX1, [1] on an MSX2, [2] on an MSX2+.
// -1 when the picture shows anything else.
inline constexpr Rgb PROBE_COLOURS[3] = {{231, 32, 33}, {33, 219, 33}, {33, 36, 255}};
int model_probe_shown(const PlatPicture& p);

// ---- the runs -----------------------------------------------------------------------------------

// A test that runs the program in a fresh working directory: C-BIOS, the generated assets and
// the subdirectories it names. Skipped without C-BIOS.
struct ScriptedRun : testing::Test {
    TempDir dir;
    // The --press and --shot arguments of the next go().
    std::vector<std::string> args;

    explicit ScriptedRun(std::vector<std::string> subdirs) : subdirs_(std::move(subdirs)) {}
    void SetUp() override;

    // `button` pressed at `ms` of virtual time, held for `hold` ms (0: the runner's default).
    void press(const std::string& button, int ms, int hold = 0);
    // One button `count` times, 200 ms apart from `ms`; the time after the last.
    int presses(const std::string& button, int count, int ms);
    // A screenshot at `ms` into the working directory under `name`.
    void shot(int ms, const std::string& name);
    // The program with --dir and --stats and then `extra`.
    RunResult run(const std::vector<std::string>& extra);
    // The program until `until` ms with the presses and shots gathered; they are cleared.
    RunResult go(int until);
    // A screenshot taken by the run; a failure when it cannot be read.
    PlatPicture picture(const std::string& name);

    // The frames emulated and the virtual time of a run, from --stats; a failure when missing.
    static unsigned long long frames(const RunResult& r);
    static unsigned long long virtual_ms(const RunResult& r);

private:
    std::vector<std::string> subdirs_;
};
