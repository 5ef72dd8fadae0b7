// The desktop's hotkeys in the front-end, through whole runs on the headless backend (whose script
// can hold them like the SDL window's keys): quick save and load and the screenshot key with
// their notices, the pause with its mark, fast-forward's silence.
#include "audio_analysis.h"
#include "scripted_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string FRAME_COUNT = POCKETMSX_TEST_ROM_DIR "/frame_count.rom";
const std::string SCC_TONE = POCKETMSX_TEST_ROM_DIR "/scc_tone.rom";

constexpr int NOTICE_X = 28, NOTICE_Y = 214;
const std::string PAUSE_TEXT = " Paused - F9 or Pause: go on ";
constexpr int PAUSE_X = (320 - 29 * GLYPH_W) / 2, PAUSE_Y = 115;

// The backdrop of frame_count.rom: red until it counted 150 frames, green after.
bool counted(const PlatPicture& p) {
    const uint8_t* px = &p.rgb[size_t(60 * p.w + 100) * 3];
    return px[1] > px[0] + 60;
}

struct DesktopKeys : ScriptedRun {
    DesktopKeys() : ScriptedRun({"set", "save", "scr"}) {}
    void use(const std::string& rom) {
        ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
        std::filesystem::copy_file(rom, dir.file("carta.rom"));
    }
};

TEST_F(DesktopKeys, QuickSaveLoadAndScreenshotShowTheirNotices) {
    if (IsSkipped()) return;
    use(FRAME_COUNT);
    press("Y", 1300);
    press("QUICKLOAD", 2000);  // nothing saved yet
    shot(2100, "empty.png");
    press("QUICKSAVE", 2500);
    shot(2600, "saved.png");
    shot(4700, "gone.png");    // two seconds later
    press("QUICKLOAD", 5000);
    shot(5100, "loaded.png");
    press("SCREENSHOT", 5500);
    shot(5700, "shot.png");
    const RunResult r = go(6000);
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_TRUE(shows(picture("empty.png"), NOTICE_X, NOTICE_Y, " Slot 0 is empty ", 17, RED));
    EXPECT_TRUE(shows(picture("saved.png"), NOTICE_X, NOTICE_Y, " Saved to slot 0 ", 17, YELLOW));
    EXPECT_EQ(pixels_like(picture("gone.png"), 0, NOTICE_Y, 320, NOTICE_Y + GLYPH_H, YELLOW), 0);
    EXPECT_TRUE(shows(picture("loaded.png"), NOTICE_X, NOTICE_Y, " Loaded slot 0 ", 15, YELLOW));
    EXPECT_TRUE(shows(picture("shot.png"), NOTICE_X, NOTICE_Y, " Screenshot saved ", 18, YELLOW));
    EXPECT_TRUE(std::filesystem::exists(dir.file("save/sav_carta_0.sta")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("scr/screenshot_0.png")));
}

TEST_F(DesktopKeys, PauseHoldsTheMachineWithItsMarkUntilPressedAgain) {
    if (IsSkipped()) return;
    use(FRAME_COUNT);
    press("Y", 1300);
    press("PAUSE", 1600);
    shot(1800, "paused.png");
    shot(8900, "still.png");   // the cartridge's 150 frames would long be over
    press("PAUSE", 9000);
    shot(9200, "going.png");
    shot(16900, "counted.png");
    const RunResult r = go(17000);
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_TRUE(shows(picture("paused.png"), PAUSE_X, PAUSE_Y, PAUSE_TEXT, PAUSE_TEXT.size(), YELLOW));
    const PlatPicture still = picture("still.png");
    EXPECT_TRUE(shows(still, PAUSE_X, PAUSE_Y, PAUSE_TEXT, PAUSE_TEXT.size(), YELLOW));
    EXPECT_FALSE(counted(still));
    EXPECT_EQ(pixels_like(picture("going.png"), 0, PAUSE_Y, 320, PAUSE_Y + GLYPH_H, YELLOW), 0);
    EXPECT_TRUE(counted(picture("counted.png")));
    // The 7.4 paused seconds emulate nothing: at most 60 frames a second for the other 8.3 s.
    EXPECT_LE(frames(r), 8300ull * 60 / 1000);
}

// Fast-forward mutes: the tone fades out, silence while the key is held (nothing half-played or
// clipped), and the tone back after.
TEST_F(DesktopKeys, FastForwardIsSilentAndTheToneComesBack) {
    if (IsSkipped()) return;
    use(SCC_TONE);
    press("Y", 1300);
    press("FASTFORWARD", 5000, 1500);
    args.push_back("--wav");
    args.push_back(dir.file("out.wav"));
    constexpr double END_S = 8.0;
    const RunResult r = go(int(END_S * 1000));
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav wav = read_wav(dir.file("out.wav"));
    ASSERT_FALSE(wav.left.empty());
    // The output starts when the start-up menu is left; its end is the run's end.
    const double start_s = END_S - double(wav.left.size()) / 44100;
    const auto peak = [&](double from_s, double to_s) {
        int m = 0;
        const size_t a = size_t((from_s - start_s) * 44100), b = size_t((to_s - start_s) * 44100);
        for (size_t i = a; i < std::min(b, wav.left.size()); ++i) m = std::max(m, std::abs(int(wav.left[i])));
        return m;
    };
    EXPECT_EQ(peak(4.3, 4.9), 1168);   // the tone at full level
    EXPECT_EQ(peak(5.2, 6.4), 0);      // faded out within the first frames, then nothing
    EXPECT_LE(peak(4.9, 5.2), 1168);   // the fade: never louder than the tone
    EXPECT_EQ(peak(7.0, 7.9), 1168);   // back
}

} // namespace
