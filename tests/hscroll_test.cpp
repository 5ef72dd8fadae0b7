// The V9958's horizontal scroll through the whole program: the probe cartridge
// (tests/asm/hscroll_probe.asm) cycles a graphic 4 picture through no scroll, R#27's fine
// shift, R#26's coarse scroll and R#25's left mask, naming each state by its border colour.
// On the MSX2+ the screenshots show each state as the chip draws it; the MSX2's chip has none
// of those registers, so there every state shows the picture unmoved.
#include "scripted_run.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace {

const std::string PROBE = POCKETMSX_TEST_ROM_DIR "/hscroll_probe.rom";

// The probe's palette, one letter per colour.
struct Named {
    char name;
    Rgb colour;
};
constexpr std::array<Named, 7> COLOURS = {{
    {'B', {0, 0, 255}}, {'W', {255, 255, 255}}, {'Y', {255, 255, 0}},  // the picture
    {'R', {255, 0, 0}}, {'G', {0, 255, 0}},     {'C', {0, 255, 255}},  // the states' borders
    {'M', {255, 0, 255}},
}};

// The emulated picture's row for display line `line` (192 lines, no adjust): 8 border pixels,
// the 256 of the active area, 8 border pixels, as letters ('?' for anything else).
std::string shown_row(const PlatPicture& p, int line) {
    constexpr int X0 = 24, Y0 = 6 + 18;
    std::string s;
    for (int x = X0; x < X0 + 272; ++x) {
        char c = '?';
        for (const Named& n : COLOURS)
            if (near(&p.rgb[size_t((Y0 + line) * p.w + x) * 3], n.colour)) c = n.name;
        s += c;
    }
    return s;
}

// What that row should be: blue with the white and yellow bars (8 pixels each) starting at the
// given active-area columns, wrapping at its right edge; with the mask, the first 8 pixels in
// the border colour.
std::string expected_row(char border, int white, int yellow, bool masked) {
    std::string active(256, 'B');
    for (int i = 0; i < 8; ++i) {
        active[size_t((white + i) & 255)] = 'W';
        active[size_t((yellow + i) & 255)] = 'Y';
    }
    if (masked) active.replace(0, 8, 8, border);
    return std::string(8, border) + active + std::string(8, border);
}

struct State {
    char border;
    int white, yellow;  // where the bars start on the MSX2+
    bool masked;
};
constexpr std::array<State, 4> STATES = {{
    {'R', 0, 128, false},    // no scroll
    {'G', 3, 131, false},    // R#27 = 3: three to the right
    {'C', 240, 112, false},  // R#26 = 2: sixteen to the left, wrapping
    {'M', 3, 131, true},     // R#27 = 3 with MSK
}};

struct HScrollProbe : ScriptedRun {
    HScrollProbe() : ScriptedRun({"set"}) {}
    void SetUp() override {
        ScriptedRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(std::filesystem::exists(PROBE)) << PROBE;
        std::filesystem::copy_file(PROBE, dir.file("carta.rom"));
    }

    // Runs the probe on `model` with shots every 400 ms over more than a cycle of its states
    // (8 s), and checks lines 0, 100 and 191 of each shot that shows a state; `scrolls` says
    // whether the chip has the scroll. Every state must be seen.
    void check(int model, bool scrolls) {
        std::string settings = "msx_version=";
        settings += std::to_string(model);
        settings += '\n';
        write_file(dir.file("set/carta.set"), settings);
        press("Y", 1300);
        constexpr int FIRST = 3000, STEP = 400, SHOTS = 26;
        for (int i = 0; i < SHOTS; ++i) shot(FIRST + STEP * i, "shot" + std::to_string(i) + ".png");
        const RunResult r = go(FIRST + STEP * SHOTS);
        ASSERT_EQ(r.status, 0) << r.err;

        std::array<int, STATES.size()> seen{};
        for (int i = 0; i < SHOTS; ++i) {
            SCOPED_TRACE("shot at " + std::to_string(FIRST + STEP * i) + " ms");
            const PlatPicture p = picture("shot" + std::to_string(i) + ".png");
            ASSERT_GT(p.w, 0);
            const char border = shown_row(p, 0)[0];
            for (size_t k = 0; k < STATES.size(); ++k) {
                State s = STATES[k];
                if (s.border != border) continue;
                ++seen[k];
                if (!scrolls) s = {s.border, 0, 128, false};
                const std::string want = expected_row(s.border, s.white, s.yellow, s.masked);
                for (int line : {0, 100, 191}) EXPECT_EQ(shown_row(p, line), want) << "line " << line;
            }
        }
        for (size_t k = 0; k < STATES.size(); ++k) EXPECT_GT(seen[k], 0) << "state " << STATES[k].border;
    }
};

TEST_F(HScrollProbe, Msx2PlusShiftsScrollsAndMasks) { check(2, true); }

TEST_F(HScrollProbe, Msx2ChipHasNoScroll) { check(1, false); }

} // namespace
