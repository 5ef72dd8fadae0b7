// The settings, joystick and help screens: scripted runs of the whole program through the main
// menu (open at about 1050 ms of virtual time with "Load Rom" selected), read back from
// screenshots and from the files they write; and the help text reader in-process.
#include "frontend/display.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/menus.h"
#include "frontend/png_file.h"
#include "frontend/settings_file.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "scripted_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

// Defined beside the help screen: its text is read once per process.
void menu_help_forget_text();
// Counts the lines as the screen keeps them, so lines it adds itself are included: the 8 lines of
// PC keys on the desktop, the notice after 4096 lines, and the single line shown when there is no
// help.txt.
int menu_help_line_count();

namespace {

namespace fs = std::filesystem;

// A cartridge that draws which MSX model it runs on. model_probe_shown() reads that back as 0 for
// an MSX1, 1 for an MSX2 and 2 for an MSX2+, the same numbers msx_version has in the settings
// file.
const std::string PROBE_ROM = POCKETMSX_TEST_ROM_DIR "/model_probe.rom";
// This sample may be absent from a checkout; the test that uses it skips itself then.
const std::string HELLO_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";




// ---- screen layout ----------------------------------------------------------------------------

constexpr int VALUE_X = 140;

// Settings: the rows of the items and the widths of the values.
constexpr int SETTINGS_ROWS[] = {5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 105, 115, 125, 145, 155, 165, 185};
// Widths are in characters. They reach past the short values, so "no" in the 7 characters of the
// speed limiter also checks that nothing of "60 fps" is left behind it.
constexpr size_t SETTINGS_WIDTHS[] = {4, 4, 4, 7, 5, 7, 4, 4, 6, 10, 13, 4, 19};
// The order is that of the rows on screen, and the runs count their button presses by it. The
// screen first opens on S_LOAD (13), so five UP reach S_VERSION (8), eight S_SPEED (5) and ten
// S_VOLUME (3). Moving an item means recounting the presses in the tests.
enum {
    S_SOUND, S_FM_PAC, S_MODULE, S_VOLUME, S_VIDEO, S_SPEED, S_SKIP, S_FPS, S_VERSION, S_RAM, S_RENDER,
    S_CLOCK, S_ROM, S_LOAD, S_SAVE, S_RESET, S_BACK, SETTINGS_COUNT
};
// The items with a value come first, so the index of the first item without one is also their
// number, 13.
constexpr int SETTINGS_VALUES = S_LOAD;
// Stops the build when an item is added to the enum without its row or its width; otherwise the
// loops below would read past the end of a table.
static_assert(std::size(SETTINGS_ROWS) == SETTINGS_COUNT && std::size(SETTINGS_WIDTHS) == SETTINGS_VALUES);
const char* const SETTINGS_LABELS[] = {
    "Sound enabled      :", "Music FM-PAC       :", "Music Module       :", "Sound Volume       :",
    "Video Mode         :", "Speed limiter      :", "Skip frame         :", "Display fps        :",
    "MSX version        :", "MSX ram size       :", "Render mode        :", "Clock frequency    :",
    "ROM mapper         :", "Load settings",        "Save settings",        "Reset settings",
    "Back to Menu"};

// Joystick: rows of the 7 items and the widths of the 3 values.
constexpr int JOY_ROWS[] = {5, 15, 25, 45, 55, 65, 85};
// Indexed by the first three items of the enum below; joy_value() must not be called with J_LOAD
// or a later item, which have no width.
constexpr size_t JOY_WIDTHS[] = {4, 7, 4};
// The screen first opens on J_LOAD (3), so one UP reaches J_AUTOFIRE, two J_PERIOD and three
// J_SWAP.
enum { J_SWAP, J_PERIOD, J_AUTOFIRE, J_LOAD, J_SAVE, J_RESET, J_BACK };

// Messages: settings at (170, 110), joystick at (180, 80).
int settings_message(const PlatPicture& p, Rgb c) { return pixels_like(p, 170, 110, 320, 120, c); }
// Like settings_message(), this counts pixels of one colour in the message's box; the tests take 0
// as proof that the message has gone or never came.
int joy_message(const PlatPicture& p, Rgb c) { return pixels_like(p, 180, 80, 320, 90, c); }

// The item whose label is cyan, -1 when none is.
int selected_row(const PlatPicture& p, const int* rows, int count) {
    int found = -1;
    // Goes on after the first match, so that a second highlighted row is noticed instead of hidden
    // by the first.
    for (int i = 0; i < count; ++i)
        if (pixels_like(p, 10, rows[i], 130, rows[i] + GLYPH_H, CYAN) > 20) {
            // -2 equals no item index, so a screen with two highlights fails every comparison with
            // an expected item.
            if (found >= 0) return -2;  // more than one
            found = i;
        }
    return found;
}

// The settings value of an item as shown, in the colour its label has.
testing::AssertionResult settings_value(const PlatPicture& p, int item, const std::string& text, bool selected) {
    // The colour is part of the check: the right text fails if the highlight is on another row
    // than the test says. The item must be below SETTINGS_VALUES, since later ones have no entry
    // in the widths.
    return shows(p, VALUE_X, SETTINGS_ROWS[item], text, SETTINGS_WIDTHS[item], selected ? CYAN : GREY);
}
testing::AssertionResult joy_value(const PlatPicture& p, int item, const std::string& text, bool selected) {
    return shows(p, VALUE_X, JOY_ROWS[item], text, JOY_WIDTHS[item], selected ? CYAN : GREY);
}

// The main menu: "Load Rom" at y = 95 and the other rows this test looks at.
constexpr int MAIN_HELP_Y = 75;
constexpr int MAIN_LOAD_ROM_Y = 95;
constexpr int MAIN_JOYSTICK_Y = 175;
// The threshold asks for more cyan than a few stray pixels but does not depend on which label the
// row holds.
bool main_menu_selects(const PlatPicture& p, int y) { return pixels_like(p, 10, y, 100, y + 9, CYAN) > 20; }

// ---- scripted runs ----------------------------------------------------------------------------

struct OptionRun : ScriptedRun {
    // "set" and "joy" are the directories where the tests put settings and joystick files and look
    // for saved ones.
    OptionRun() : ScriptedRun({"save", "set", "joy", "kbd", "roms"}) {}
};

// ---- settings -------------------------------------------------------------------------------

TEST_F(OptionRun, SettingsScreenShowsTheLiveValues) {
    // From "Load Rom" eight times DOWN reaches "Settings".
    const int t = presses("DOWN", 8, 1200);
    press("A", t);
    shot(t + 150, "settings.png");
    ASSERT_EQ(go(t + 300).status, 0);
    const PlatPicture p = picture("settings.png");
    // A first visit starts on "Load settings", not on the top row; the UP and DOWN counts of the
    // other tests start from here.
    EXPECT_EQ(selected_row(p, SETTINGS_ROWS, SETTINGS_COUNT), S_LOAD);
    for (int i = 0; i < SETTINGS_COUNT; ++i)
        EXPECT_TRUE(shows(p, 10, SETTINGS_ROWS[i], SETTINGS_LABELS[i], 20, i == S_LOAD ? CYAN : GREY)) << i;
    const char* const values[] = {"yes", "no",   "no",     "1",      "NTSC", "60 fps", "0",
                                  "no",  "MSX2", "256 kB", "normal", "200",  "guess"};
    static_assert(std::size(values) == SETTINGS_VALUES);
    // None of the values is highlighted, because the selection is on S_LOAD, below them all.
    for (int i = 0; i < SETTINGS_VALUES; ++i) EXPECT_TRUE(settings_value(p, i, values[i], false)) << i;
    // The game's name is right-aligned to x = 300: 11 characters of 6 pixels are 66, so the text
    // starts at x = 234.
    EXPECT_TRUE(shows(p, 300 - 6 * 11, 5, "Game: carta", 11, Rgb{255, 255, 255}));
}

TEST_F(OptionRun, SettingsSelectionWrapsAndPersists) {
    press("LTRIGGER", 1200);  // the main menu's shortcut to the settings
    // From item 13 to item 16, the last, so that the next DOWN has to wrap.
    int t = presses("DOWN", 3, 1400);  // "Back to Menu"
    shot(t - 50, "last.png");
    press("DOWN", t);  // wraps to the first item
    shot(t + 150, "first.png");
    press("UP", t + 200);  // and back
    shot(t + 350, "back.png");
    press("Y", t + 400);
    shot(t + 650, "main.png");
    press("LTRIGGER", t + 700);
    shot(t + 900, "again.png");
    ASSERT_EQ(go(t + 1000).status, 0);
    EXPECT_EQ(selected_row(picture("last.png"), SETTINGS_ROWS, SETTINGS_COUNT), S_BACK);
    EXPECT_EQ(selected_row(picture("first.png"), SETTINGS_ROWS, SETTINGS_COUNT), S_SOUND);
    EXPECT_TRUE(settings_value(picture("first.png"), S_SOUND, "yes", true));
    EXPECT_EQ(selected_row(picture("back.png"), SETTINGS_ROWS, SETTINGS_COUNT), S_BACK);
    // Y went back to the main menu, which still selects "Load Rom"; the settings reopen where left.
    EXPECT_TRUE(main_menu_selects(picture("main.png"), MAIN_LOAD_ROM_Y));
    // The selection outlives a visit to the screen: it is still on the last item, not back on
    // "Load settings".
    EXPECT_EQ(selected_row(picture("again.png"), SETTINGS_ROWS, SETTINGS_COUNT), S_BACK);
}

TEST_F(OptionRun, MsxVersionLeftWithYChangesNothingWithSelectRebuildsWithTheGame) {
    // The program loads carta.rom from the run's directory, so the probe is copied under that
    // name.
    fs::copy_file(PROBE_ROM, dir.file("carta.rom"));
    // Both passes make the same presses apart from the button that leaves the settings, so a
    // different result can come only from that button. Each go() is a run of its own, with times
    // counted from its start.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "SELECT" : "Y");
        press("LTRIGGER", 1200);
        shot(1350, "entry.png");
        int t = presses("UP", 5, 1400);  // "MSX version"
        press("RIGHT", t);
        shot(t + 150, "changed.png");
        press(commit ? "SELECT" : "Y", t + 200);
        shot(t + 450, "main.png");
        press("Y", t + 500);  // leave the main menu as well
        // The late shot gives the cartridge several seconds to run and draw its answer after the
        // menus are left.
        shot(9000, "running.png");
        // SELECT opens the main menu again from the running game; the settings are then reopened
        // to see which version they hold now.
        press("SELECT", 9100);
        press("LTRIGGER", 9400);
        shot(9600, "again.png");
        const RunResult r = go(9700);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(settings_value(picture("entry.png"), S_VERSION, "MSX2", false));
        EXPECT_TRUE(settings_value(picture("changed.png"), S_VERSION, "MSX2+", true));
        // "MSX2" is a prefix of "MSX2+". This check shows that the comparison covers the padding
        // behind the text and does not accept the longer value for the shorter.
        EXPECT_FALSE(settings_value(picture("changed.png"), S_VERSION, "MSX2", true));
        EXPECT_TRUE(main_menu_selects(picture("main.png"), MAIN_LOAD_ROM_Y));
        // Committed, the machine was rebuilt as an MSX2+ with the cartridge still in.
        EXPECT_EQ(model_probe_shown(picture("running.png")), commit ? 2 : 1);
        // Expected as selected, since the screen was left on "MSX version" and reopens there.
        EXPECT_TRUE(settings_value(picture("again.png"), S_VERSION, commit ? "MSX2+" : "MSX2", true));
    }
}

TEST_F(OptionRun, SpeedLimiterWrapsBetweenSixtyAndNo) {
    press("LTRIGGER", 1200);
    shot(1350, "entry.png");
    int t = presses("UP", 8, 1400);  // "Speed limiter"
    shot(t - 50, "at60.png");
    // RIGHT from "60 fps" gives "no" and LEFT from "no" gives "60 fps" again. The second RIGHT
    // leaves "no" in place for the save.
    press("RIGHT", t);
    shot(t + 150, "no.png");
    press("LEFT", t + 200);
    shot(t + 350, "back60.png");
    press("RIGHT", t + 400);
    // From S_SPEED (5) nine rows down to S_SAVE (14).
    t = presses("DOWN", 9, t + 600);  // "Save settings"
    press("A", t);
    shot(t + 200, "saved.png");
    // The run goes on for 1400 ms after the press because the message stays up for about a second.
    ASSERT_EQ(go(t + 1400).status, 0);
    EXPECT_TRUE(settings_value(picture("entry.png"), S_SPEED, "60 fps", false));
    EXPECT_TRUE(settings_value(picture("at60.png"), S_SPEED, "60 fps", true));
    EXPECT_TRUE(settings_value(picture("no.png"), S_SPEED, "no", true));
    EXPECT_FALSE(settings_value(picture("no.png"), S_SPEED, "60 fps", true)) << "the reading tells values apart";
    EXPECT_TRUE(settings_value(picture("back60.png"), S_SPEED, "60 fps", true));
    const PlatPicture saved = picture("saved.png");
    EXPECT_EQ(selected_row(saved, SETTINGS_ROWS, SETTINGS_COUNT), S_SAVE);
    EXPECT_TRUE(settings_value(saved, S_SPEED, "no", false));
    EXPECT_TRUE(shows(saved, 170, 110, "File saved !", 12, YELLOW));
    const std::string file = read_file(dir.file("set/carta.set"));
    // "no" is stored as 0. The newline in front makes the name match from the start of a line;
    // that works because this setting is not the first in the file.
    EXPECT_NE(file.find("\nmsx_speed_limiter=0\n"), std::string::npos) << file;
}

TEST_F(OptionRun, AAndBLowerTheVolume) {
    press("LTRIGGER", 1200);
    int t = presses("UP", 10, 1400);  // "Sound Volume"
    // The volume starts at 1, so two steps right give 3, and A then lowers it to 2, the value that
    // is saved.
    t = presses("RIGHT", 2, t);
    shot(t - 50, "three.png");
    press("A", t);
    shot(t + 150, "two.png");
    t = presses("DOWN", 11, t + 200);  // "Save settings"
    press("A", t);
    ASSERT_EQ(go(t + 1400).status, 0);
    EXPECT_TRUE(settings_value(picture("three.png"), S_VOLUME, "3", true));
    EXPECT_TRUE(settings_value(picture("two.png"), S_VOLUME, "2", true));
    EXPECT_NE(read_file(dir.file("set/carta.set")).find("\nkiv_sound_volume=2\n"), std::string::npos);

    // The saved file is read at start-up; B lowers too, and below 1 comes 10.
    press("LTRIGGER", 1200);
    // The second run starts with the volume 2 from the file: B gives 1, and A wraps to 10.
    t = presses("UP", 10, 1400);
    shot(t - 50, "loaded.png");
    press("B", t);
    shot(t + 150, "one.png");
    press("A", t + 200);
    shot(t + 350, "ten.png");
    // Leaves with 10 in use while the file still says 2, so the last check can tell applying from
    // saving.
    press("SELECT", t + 400);
    ASSERT_EQ(go(t + 700).status, 0);
    EXPECT_TRUE(settings_value(picture("loaded.png"), S_VOLUME, "2", true));
    EXPECT_TRUE(settings_value(picture("one.png"), S_VOLUME, "1", true));
    EXPECT_TRUE(settings_value(picture("ten.png"), S_VOLUME, "10", true));
    // SELECT applies without saving.
    EXPECT_NE(read_file(dir.file("set/carta.set")).find("\nkiv_sound_volume=2\n"), std::string::npos);
}

TEST_F(OptionRun, HeldRightRepeatsAtMostOncePer150ms) {
    press("LTRIGGER", 1200);
    const int t = presses("UP", 10, 1400);  // "Sound Volume", 1
    // One press held for 1000 ms. The first step comes at once, and at most 6 repeats fit into the
    // time (1000 / 150 = 6.67), so the volume climbs from 1 to 8 at most and never reaches the
    // wrap at 10.
    press("RIGHT", t, 1000);
    shot(t + 1200, "held.png");
    ASSERT_EQ(go(t + 1300).status, 0);
    const PlatPicture p = picture("held.png");
    // Stays -1 when no volume from 1 to 10 can be read, which then fails the lower bound below.
    int shown = -1;
    for (int v = 1; v <= 10; ++v)
        if (settings_value(p, S_VOLUME, std::to_string(v), true)) shown = v;
    // The press alone gives 2; reaching 3 takes at least one repeat.
    EXPECT_GE(shown, 3) << "a held button repeats";
    EXPECT_LE(shown, 8) << "1000 ms / 150 ms";
}

TEST_F(OptionRun, SaveWritesEverySetting) {
    press("LTRIGGER", 1200);
    press("DOWN", 1400);  // "Save settings"
    press("A", 1600);
    shot(1800, "saved.png");
    ASSERT_EQ(go(3000).status, 0);
    EXPECT_TRUE(shows(picture("saved.png"), 170, 110, "File saved !", 12, YELLOW));
    // The whole file is compared, so the order of the lines, the names and the final newline all
    // count. The numbers are the stored form of what the screen shows at start: version 1 is
    // "MSX2", 16 RAM pages are "256 kB", ROM type 0 is "guess".
    const std::string written = read_file(dir.file("set/carta.set"));
    EXPECT_EQ(written,
              "kiv_cpu_clock=200\n"
              "kiv_reverse_analog=0\n"
              "kiv_skip_max_frame=0\n"
              "kiv_sound_volume=1\n"
              "msx_snd_enable=1\n"
              "msx_use_2413=0\n"
              "msx_use_8950=0\n"
              "msx_render_mode=1\n"
              "msx_vsync=0\n"
              "msx_speed_limiter=60\n"
              "msx_auto_fire_period=10\n"
              "msx_view_fps=0\n"
              "msx_ntsc=1\n"
              "msx_version=1\n"
              "msx_ram_pages=16\n"
              "msx_rom_type=0\n");
    // No temporary file may stay behind beside the finished one.
    EXPECT_FALSE(fs::exists(dir.file("set/carta.set.tmp")));

    // The same as the settings writer gives for the start-up values.
    TempDir own;
    {
        // The writer uses a path relative to the working directory, so the block moves into a
        // directory of its own before saving.
        ScopedCwd cwd(own.path);
        fs::create_directories(own.file("set"));
        // The defaults go first; the auto fire period is set after them so that they cannot
        // overwrite it.
        settings_apply_defaults();
        settings.msx_auto_fire_period = 10;  // the joystick reset of the start-up
        // An empty name stands for no game loaded, and the file is then called carta.set, as in
        // the scripted run.
        game_set_name("");
        ASSERT_EQ(settings_save_game(), 0);
    }
    EXPECT_EQ(written, read_file(own.file("set/carta.set")));
}

TEST_F(OptionRun, SaveFailureIsShownInRed) {
    fs::remove_all(dir.file("set"));
    // A plain file where the directory should be makes the save fail whatever rights the user has;
    // removing write permission would not stop root.
    write_file(dir.file("set"), "not a directory");
    press("LTRIGGER", 1200);
    press("DOWN", 1400);
    press("A", 1600);
    shot(1800, "failed.png");
    ASSERT_EQ(go(3000).status, 0);
    EXPECT_TRUE(shows(picture("failed.png"), 170, 110, "Can't save file !", 17, RED));
    // The failed save must leave what stood in its way untouched.
    EXPECT_EQ(read_file(dir.file("set")), "not a directory");
}

TEST_F(OptionRun, LoadSettingsThroughTheRequester) {
    // The file holds two settings, both different from the start-up values, so the screen shows
    // whether it was really read.
    write_file(dir.file("set/other.set"), "msx_speed_limiter=0\nkiv_sound_volume=7\n");
    press("LTRIGGER", 1200);
    press("A", 1400);  // "Load settings": the requester opens on ./set/, "../" first
    // Steps over "../" to other.set, the one file in the directory.
    press("DOWN", 1600);
    press("A", 1800);
    shot(2000, "loaded.png");
    // 1300 ms after the file was chosen, when the message's second is over.
    shot(3100, "after.png");
    press("A", 3200);  // again, and left without choosing
    press("Y", 3400);
    shot(3600, "cancelled.png");
    ASSERT_EQ(go(3700).status, 0);
    const PlatPicture loaded = picture("loaded.png");
    EXPECT_TRUE(shows(loaded, 170, 110, "File loaded !", 13, YELLOW));
    EXPECT_TRUE(settings_value(loaded, S_SPEED, "no", false));
    EXPECT_TRUE(settings_value(loaded, S_VOLUME, "7", false));
    EXPECT_EQ(settings_message(picture("after.png"), YELLOW), 0);
    const PlatPicture cancelled = picture("cancelled.png");
    // Leaving the requester with Y comes back to the same item and shows neither the yellow nor
    // the red message.
    EXPECT_EQ(selected_row(cancelled, SETTINGS_ROWS, SETTINGS_COUNT), S_LOAD);
    EXPECT_EQ(settings_message(cancelled, YELLOW), 0);
    EXPECT_EQ(settings_message(cancelled, RED), 0);
}

TEST_F(OptionRun, ResetSettingsRestoresTheDefaults) {
    // Each of the three values differs from its default (60 fps, 1, NTSC), so none of the checks
    // after the reset could pass without it.
    write_file(dir.file("set/carta.set"), "msx_speed_limiter=0\nkiv_sound_volume=5\nmsx_ntsc=0\n");
    press("LTRIGGER", 1200);
    shot(1350, "before.png");
    const int t = presses("DOWN", 2, 1400);  // "Reset settings"
    press("A", t);
    // Two shots around the message: 200 ms after the press it is up, and after 1300 ms it has gone
    // and the values are the defaults.
    shot(t + 200, "resetting.png");
    shot(t + 1300, "reset.png");
    ASSERT_EQ(go(t + 1400).status, 0);
    const PlatPicture before = picture("before.png"), resetting = picture("resetting.png"), reset = picture("reset.png");
    EXPECT_TRUE(settings_value(before, S_SPEED, "no", false));
    EXPECT_TRUE(settings_value(before, S_VOLUME, "5", false));
    EXPECT_TRUE(settings_value(before, S_VIDEO, "PAL", false));
    EXPECT_TRUE(shows(resetting, 170, 110, "Reset Settings !", 16, RED));
    EXPECT_EQ(settings_message(reset, RED), 0);
    EXPECT_TRUE(settings_value(reset, S_SPEED, "60 fps", false));
    EXPECT_TRUE(settings_value(reset, S_VOLUME, "1", false));
    EXPECT_TRUE(settings_value(reset, S_VIDEO, "NTSC", false));
    EXPECT_EQ(selected_row(reset, SETTINGS_ROWS, SETTINGS_COUNT), S_RESET);
}

TEST_F(OptionRun, RightTriggerResetsCommitsAndLeaves) {
    // The probe on an MSX1; the reset's default model is committed, which rebuilds the machine
    // as an MSX2 with the cartridge still in.
    fs::copy_file(PROBE_ROM, dir.file("carta.rom"));
    // Version 0 is an MSX1 and limiter 0 is "no"; the reset has to change both.
    write_file(dir.file("set/carta.set"), "msx_version=0\nmsx_speed_limiter=0\n");
    // Y leaves the main menu for the cartridge. This first run proves that the file really gives
    // an MSX1, without which the MSX2 at the end would show nothing.
    press("Y", 1200);
    shot(5000, "msx1.png");
    ASSERT_EQ(go(5100).status, 0);
    // The second run starts from the same files, since the first saved nothing.
    press("LTRIGGER", 1200);
    shot(1350, "entry.png");
    press("RTRIGGER", 1400);
    shot(1600, "resetting.png");
    shot(2600, "main.png");
    press("LTRIGGER", 2700);
    shot(2900, "again.png");
    // The first Y leaves the settings, the second the main menu, and the cartridge runs on the
    // rebuilt machine.
    press("Y", 3000);
    press("Y", 3300);
    shot(9000, "running.png");
    const RunResult r = go(9100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(model_probe_shown(picture("msx1.png")), 0);
    EXPECT_TRUE(settings_value(picture("entry.png"), S_VERSION, "MSX1", false));
    EXPECT_TRUE(settings_value(picture("entry.png"), S_SPEED, "no", false));
    EXPECT_TRUE(shows(picture("resetting.png"), 170, 110, "Reset Settings !", 16, RED));
    EXPECT_TRUE(main_menu_selects(picture("main.png"), MAIN_LOAD_ROM_Y));
    // Not highlighted: RTRIGGER was pressed without moving, so the selection is still on "Load
    // settings".
    EXPECT_TRUE(settings_value(picture("again.png"), S_VERSION, "MSX2", false));
    EXPECT_TRUE(settings_value(picture("again.png"), S_SPEED, "60 fps", false));
    EXPECT_EQ(model_probe_shown(picture("running.png")), 1);
}

TEST_F(OptionRun, AModelWhoseRomIsMissingSaysSoAndKeepsTheRunningOne) {
    if (!fs::exists(HELLO_ROM)) GTEST_SKIP() << "needs the MSXgl samples";
    // Reference: the sample on the default MSX2.
    fs::copy_file(HELLO_ROM, dir.file("carta.rom"));
    press("Y", 1200);
    shot(9000, "hello.png");
    ASSERT_EQ(go(9100).status, 0);

    // The system ROM is removed after the reference run, so the switch to the MSX2+ has to fail
    // when it is committed.
    fs::remove(dir.file("msx2p.rom"));
    press("LTRIGGER", 1200);
    int t = presses("UP", 5, 1400);  // "MSX version"
    press("RIGHT", t);               // "MSX2+"
    press("SELECT", t + 200);
    shot(t + 450, "message.png");
    press("Y", t + 1500);  // the main menu after the message's second
    shot(9000, "running.png");
    press("SELECT", 9100);
    press("LTRIGGER", 9400);
    shot(9600, "again.png");
    const RunResult r = go(9700);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(picture("message.png"), 170, 110, "msx2p.rom missing", 17, RED));
    // The whole screen must equal the reference taken at the same virtual time, so the sample ran
    // on as on the MSX2.
    EXPECT_TRUE(same_area(picture("running.png"), picture("hello.png"), 0, 0, 320, 240));
    // The setting too is back at the model that runs, not at the one that was asked for.
    EXPECT_TRUE(settings_value(picture("again.png"), S_VERSION, "MSX2", true));
}

TEST_F(OptionRun, LeftTriggerDoesNothingAndBackToMenuCommits) {
    press("LTRIGGER", 1200);
    int t = presses("UP", 8, 1400);  // "Speed limiter"
    press("RIGHT", t);               // "no"
    // In the main menu this button opens the settings; inside them it must neither move the
    // selection nor change the value nor leave.
    press("LTRIGGER", t + 200);
    shot(t + 350, "trigger.png");
    t = presses("DOWN", 11, t + 400);  // "Back to Menu"
    press("A", t);
    shot(t + 250, "main.png");
    press("LTRIGGER", t + 300);
    shot(t + 500, "again.png");
    ASSERT_EQ(go(t + 600).status, 0);
    const PlatPicture trigger = picture("trigger.png");
    EXPECT_EQ(selected_row(trigger, SETTINGS_ROWS, SETTINGS_COUNT), S_SPEED);
    EXPECT_TRUE(settings_value(trigger, S_SPEED, "no", true));
    EXPECT_TRUE(main_menu_selects(picture("main.png"), MAIN_LOAD_ROM_Y));
    // "Back to Menu" keeps the edit, as SELECT does and Y does not.
    EXPECT_TRUE(settings_value(picture("again.png"), S_SPEED, "no", false));
    EXPECT_EQ(selected_row(picture("again.png"), SETTINGS_ROWS, SETTINGS_COUNT), S_BACK);
}

// ---- joystick -------------------------------------------------------------------------------

// From "Load Rom" seven times DOWN reaches "Joystick"; A opens it. The time after.
int open_joystick(OptionRun& run, int ms) {
    ms = run.presses("DOWN", 7, ms);
    run.press("A", ms);
    // Leaves 200 ms for the screen to open; callers take their first shot at the returned time
    // minus 50.
    return ms + 200;
}

TEST_F(OptionRun, JoystickShowsThePeriodPlusOne) {
    // The lowest period, stored as 0 and shown as 1.
    write_file(dir.file("joy/carta.joy"), "msx_auto_fire_period=0\n");
    int t = open_joystick(*this, 1200);
    shot(t - 50, "zero.png");
    t = presses("UP", 2, t);  // "Auto fire period"
    // Unlike the volume and the speed limiter, the period does not wrap at its ends.
    press("LEFT", t);         // stays at 0
    shot(t + 150, "still.png");
    // Nineteen steps go from 0 to 19; the twentieth must do nothing. A wrap would show "1" and a
    // missing limit "21".
    t = presses("RIGHT", 20, t + 200);  // up to 19, then no further
    shot(t - 50, "top.png");
    t = presses("DOWN", 3, t);  // "Save joystick"
    press("A", t);
    shot(t + 200, "saved.png");
    ASSERT_EQ(go(t + 1400).status, 0);
    const PlatPicture zero = picture("zero.png");
    EXPECT_EQ(selected_row(zero, JOY_ROWS, 7), J_LOAD);
    EXPECT_TRUE(joy_value(zero, J_SWAP, "no", false));
    EXPECT_TRUE(joy_value(zero, J_PERIOD, "1", false));
    EXPECT_TRUE(joy_value(zero, J_AUTOFIRE, "no", false));
    EXPECT_TRUE(shows(zero, 10, JOY_ROWS[J_LOAD], "Load joystick", 13, CYAN));
    EXPECT_TRUE(shows(zero, 10, JOY_ROWS[J_BACK], "Back to Menu", 12, GREY));
    EXPECT_TRUE(joy_value(picture("still.png"), J_PERIOD, "1", true));
    EXPECT_TRUE(joy_value(picture("top.png"), J_PERIOD, "20", true));
    EXPECT_TRUE(shows(picture("saved.png"), 180, 80, "File saved !", 12, YELLOW));
    // Two lines are the whole file: the auto fire mode is shown on the screen but not saved.
    EXPECT_EQ(read_file(dir.file("joy/carta.joy")), "kiv_reverse_analog=0\nmsx_auto_fire_period=19\n");

    // The file written is read at start-up: 19 shows as 20.
    t = open_joystick(*this, 1200);
    shot(t - 50, "loaded.png");
    ASSERT_EQ(go(t).status, 0);
    EXPECT_TRUE(joy_value(picture("loaded.png"), J_PERIOD, "20", false));
}

TEST_F(OptionRun, JoystickRightTriggerResetsAppliesAndLeaves) {
    // Both values differ from what the reset gives, and the auto fire mode is switched on by hand
    // below, so all three have something to lose.
    write_file(dir.file("joy/carta.joy"), "kiv_reverse_analog=1\nmsx_auto_fire_period=19\n");
    int t = open_joystick(*this, 1200);
    t = presses("UP", 1, t);  // "Auto fire mode"
    press("A", t);            // on
    shot(t + 150, "edited.png");
    press("RTRIGGER", t + 200);
    shot(t + 400, "resetting.png");
    // After the message's second, when the reset has been applied and the screen left without
    // another press.
    shot(t + 1450, "main.png");
    press("A", t + 1500);  // the main menu still selects "Joystick"
    shot(t + 1700, "again.png");
    press("Y", t + 1800);
    ASSERT_EQ(go(t + 2000).status, 0);
    const PlatPicture edited = picture("edited.png");
    EXPECT_TRUE(joy_value(edited, J_SWAP, "yes", false));
    EXPECT_TRUE(joy_value(edited, J_PERIOD, "20", false));
    EXPECT_TRUE(joy_value(edited, J_AUTOFIRE, "yes", true));
    const PlatPicture resetting = picture("resetting.png");
    EXPECT_TRUE(shows(resetting, 180, 80, "Reset joystick !", 16, RED));
    EXPECT_TRUE(joy_value(resetting, J_PERIOD, "20", false)) << "drawn before the reset";
    EXPECT_TRUE(main_menu_selects(picture("main.png"), MAIN_JOYSTICK_Y));
    const PlatPicture again = picture("again.png");
    EXPECT_TRUE(joy_value(again, J_SWAP, "no", false));
    // The reset gives a period of 10, shown as 11.
    EXPECT_TRUE(joy_value(again, J_PERIOD, "11", false));
    EXPECT_TRUE(joy_value(again, J_AUTOFIRE, "no", true));
    // Nothing was saved.
    EXPECT_EQ(read_file(dir.file("joy/carta.joy")), "kiv_reverse_analog=1\nmsx_auto_fire_period=19\n");
}

TEST_F(OptionRun, JoystickYDropsSelectAndBackApply) {
    int t = open_joystick(*this, 1200);
    t = presses("UP", 3, t);  // "Swap Analog/Cursor"
    press("RIGHT", t);
    shot(t + 150, "swapped.png");
    // Y returns to the main menu with "Joystick" still selected, so a single A reopens the screen,
    // on the item where it was left.
    press("Y", t + 200);  // dropped
    press("A", t + 500);
    shot(t + 650, "dropped.png");
    press("RIGHT", t + 700);
    // The same edit as before, left with SELECT this time, so the two shots differ by the leaving
    // button alone.
    press("SELECT", t + 900);  // applied
    press("A", t + 1200);
    shot(t + 1350, "applied.png");
    press("DOWN", t + 1400);  // "Auto fire period"
    // Raises the period from 10 to 11, which shows as 12; leaving with "Back to Menu" must keep
    // it.
    press("RIGHT", t + 1600);
    press("UP", t + 1800);
    press("UP", t + 2000);  // "Back to Menu", by wrapping
    // B chooses "Back to Menu" just as A does.
    press("B", t + 2200);
    press("A", t + 2500);
    shot(t + 2650, "back.png");
    press("Y", t + 2700);
    ASSERT_EQ(go(t + 2900).status, 0);
    EXPECT_TRUE(joy_value(picture("swapped.png"), J_SWAP, "yes", true));
    EXPECT_TRUE(joy_value(picture("dropped.png"), J_SWAP, "no", true));
    EXPECT_TRUE(joy_value(picture("applied.png"), J_SWAP, "yes", true));
    const PlatPicture back = picture("back.png");
    EXPECT_EQ(selected_row(back, JOY_ROWS, 7), J_BACK);
    EXPECT_TRUE(joy_value(back, J_SWAP, "yes", false));
    EXPECT_TRUE(joy_value(back, J_PERIOD, "12", false));
    // Applied values stay in memory; no file appears unless "Save joystick" is chosen.
    EXPECT_FALSE(fs::exists(dir.file("joy/carta.joy")));
}

TEST_F(OptionRun, JoystickLoadAndReset) {
    // The lines stand in the other order than the writer uses, so the reader may not depend on it.
    write_file(dir.file("joy/other.joy"), "msx_auto_fire_period=4\nkiv_reverse_analog=1\n");
    int t = open_joystick(*this, 1200);
    press("A", t);  // "Load joystick": "../" first, then the file
    press("DOWN", t + 200);
    press("A", t + 400);
    shot(t + 600, "loaded.png");
    // Waits until the message of the load is over before the next press.
    press("DOWN", t + 1700);
    press("DOWN", t + 1900);  // "Reset joystick"
    press("A", t + 2100);
    shot(t + 2300, "resetting.png");
    shot(t + 3300, "reset.png");
    press("DOWN", t + 3400);  // "Back to Menu"
    press("A", t + 3600);
    ASSERT_EQ(go(t + 3900).status, 0);
    const PlatPicture loaded = picture("loaded.png");
    EXPECT_TRUE(shows(loaded, 180, 80, "File loaded !", 13, YELLOW));
    EXPECT_TRUE(joy_value(loaded, J_SWAP, "yes", false));
    // Stored as 4, shown as 5.
    EXPECT_TRUE(joy_value(loaded, J_PERIOD, "5", false));
    EXPECT_TRUE(shows(picture("resetting.png"), 180, 80, "Reset joystick !", 16, RED));
    const PlatPicture reset = picture("reset.png");
    EXPECT_EQ(joy_message(reset, RED), 0);
    EXPECT_TRUE(joy_value(reset, J_SWAP, "no", false));
    EXPECT_TRUE(joy_value(reset, J_PERIOD, "11", false));
    EXPECT_EQ(selected_row(reset, JOY_ROWS, 7), J_RESET);
}

// ---- help -----------------------------------------------------------------------------------

std::string numbered_lines(int n) {
    std::string text;
    // Each line carries its own number, so the text of the top row tells how far the screen has
    // scrolled. Every line ends in a newline, and the last one does not start another line.
    for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// A help row as shown: cyan text from x = 0, padded to 53 characters.
testing::AssertionResult help_row(const PlatPicture& p, int row, const std::string& text) {
    // 53 characters of 6 pixels are 318, as many as fit into the 320 of the screen. An empty text
    // checks that the row is blank.
    return shows(p, 0, row * 10, text, 53, CYAN);
}

// "Help" is one UP from "Load Rom"; A opens it. The time after.
int open_help(OptionRun& run, int ms) {
    run.press("UP", ms);
    run.press("A", ms + 200);
    return ms + 400;
}

TEST_F(OptionRun, HelpWithTwentyFiveLinesHasNoSecondPage) {
    write_file(dir.file("help.txt"), numbered_lines(25));
    int t = open_help(*this, 1200);
    shot(t - 50, "top.png");
    press("RIGHT", t);
    shot(t + 150, "right.png");
    press("DOWN", t + 200);
    shot(t + 350, "down.png");
    press("UP", t + 400);
    press("UP", t + 600);  // not above the first line
    shot(t + 750, "up.png");
    press("SELECT", t + 800);
    shot(t + 1000, "main.png");
    ASSERT_EQ(go(t + 1100).status, 0);
    const PlatPicture top = picture("top.png");
    for (int row = 0; row < 24; ++row) EXPECT_TRUE(help_row(top, row, "line " + std::to_string(row))) << row;
    EXPECT_TRUE(same_area(top, picture("right.png"), 0, 0, 320, 240));
    EXPECT_TRUE(help_row(picture("down.png"), 0, "line 1"));
    EXPECT_TRUE(help_row(picture("down.png"), 23, "line 24"));
    EXPECT_TRUE(same_area(top, picture("up.png"), 0, 0, 320, 240));
    // SELECT goes back to the main menu, "Help" still selected.
    EXPECT_TRUE(main_menu_selects(picture("main.png"), MAIN_HELP_Y));
}

TEST_F(OptionRun, HelpWithThirtyLinesPagesAndScrolls) {
    write_file(dir.file("help.txt"), numbered_lines(30));
    int t = open_help(*this, 1200);
    press("RIGHT", t);
    shot(t + 150, "page.png");
    press("RIGHT", t + 200);  // 24 + 25 is past the end: stays
    shot(t + 350, "page2.png");
    press("LEFT", t + 400);  // below 25: back to the top
    shot(t + 550, "top.png");
    t = presses("DOWN", 28, t + 600);
    shot(t - 50, "line28.png");
    press("DOWN", t);
    shot(t + 150, "last.png");
    press("DOWN", t + 200);  // the last line is already the first visible one
    shot(t + 350, "still.png");
    press("LEFT", t + 400);  // 29 - 24
    shot(t + 550, "back.png");
    ASSERT_EQ(go(t + 650).status, 0);
    const PlatPicture page = picture("page.png");
    EXPECT_TRUE(help_row(page, 0, "line 24"));
    // Shows that the reading tells lines apart, so that the check above means something.
    EXPECT_FALSE(help_row(page, 0, "line 0"));
    EXPECT_TRUE(help_row(page, 5, "line 29"));
    // Rows past the end of the text must be blank, not left over from the page before.
    EXPECT_TRUE(help_row(page, 6, ""));
    EXPECT_TRUE(help_row(page, 23, ""));
    EXPECT_TRUE(same_area(page, picture("page2.png"), 0, 0, 320, 240));
    EXPECT_TRUE(help_row(picture("top.png"), 0, "line 0"));
    EXPECT_TRUE(help_row(picture("line28.png"), 0, "line 28"));
    EXPECT_TRUE(help_row(picture("line28.png"), 1, "line 29"));
    const PlatPicture last = picture("last.png");
    EXPECT_TRUE(help_row(last, 0, "line 29"));
    EXPECT_TRUE(help_row(last, 1, ""));
    EXPECT_TRUE(same_area(last, picture("still.png"), 0, 0, 320, 240));
    EXPECT_TRUE(help_row(picture("back.png"), 0, "line 5"));
}

TEST_F(OptionRun, HelpWithoutTheFile) {
    fs::remove(dir.file("help.txt"));
    const int t = open_help(*this, 1200);
    shot(t - 50, "missing.png");
    press("DOWN", t);
    press("RIGHT", t + 200);
    shot(t + 350, "still.png");
    ASSERT_EQ(go(t + 450).status, 0);
    const PlatPicture missing = picture("missing.png");
    EXPECT_TRUE(help_row(missing, 0, "no help file found !"));
    EXPECT_TRUE(help_row(missing, 1, ""));
    // The notice is a single line, so neither scrolling nor paging has anywhere to go.
    EXPECT_TRUE(same_area(missing, picture("still.png"), 0, 0, 320, 240));
}

TEST_F(OptionRun, HelpIsDrawnOnTheHelpPicture) {
    // A plain orange help picture: the rows below the two lines of text show it (or black,
    // where there is none), not the main menu's background.
    constexpr uint16_t ORANGE_565 = (31u << 11) | (32u << 5);  // 255, 130, 0
    // Red 31 of 31 widens to 255, green 32 of 63 to 130 when its top bits are repeated below, and
    // blue stays 0.
    const std::vector<uint16_t> orange(size_t(320 * 240), ORANGE_565);
    for (const bool with_picture : {true, false}) {
        SCOPED_TRACE(with_picture ? "help.png" : "no help.png");
        write_file(dir.file("help.txt"), "line 0\nline 1\n");
        // Both passes share one directory, so the picture written by the first has to go before
        // the second.
        fs::remove(dir.file("help.png"));
        if (with_picture) {
            ASSERT_TRUE(png_write_pixels(dir.file("help.png").c_str(), orange.data(), 320, 240, 320));
        }
        const int t = open_help(*this, 1200);
        shot(t, "shown.png");
        ASSERT_EQ(go(t + 100).status, 0);
        const PlatPicture p = picture("shown.png");
        EXPECT_TRUE(help_row(p, 0, "line 0"));
        const Rgb expected = with_picture ? Rgb{255, 130, 0} : Rgb{0, 0, 0};
        // Two rows of text take the top 20 lines; all 320 x 220 = 70400 pixels below must have the
        // expected colour, so any remains of the main menu would be caught.
        EXPECT_EQ(pixels_like(p, 0, 20, 320, 240, expected), 320 * 220);
    }
}

// ---- the program still ends when its time is up inside a screen -------------------------------

TEST_F(OptionRun, RunEndsInsideEachScreen) {
    struct Press {
        const char* button;
        int ms;
        int hold;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
    };
    // The last case holds RIGHT from 1600 to 6600 ms, past the end of the run, so the time runs
    // out while the screen still has a button down.
    const Case cases[] = {
        {"settings", {{"LTRIGGER", 1200, 0}}},
        {"joystick", {{"DOWN", 1200, 0}, {"DOWN", 1400, 0}, {"DOWN", 1600, 0}, {"DOWN", 1800, 0},
                      {"DOWN", 2000, 0}, {"DOWN", 2200, 0}, {"DOWN", 2400, 0}, {"A", 2600, 0}}},
        {"help", {{"UP", 1200, 0}, {"A", 1400, 0}}},
        {"held button", {{"LTRIGGER", 1200, 0}, {"UP", 1400, 0}, {"RIGHT", 1600, 5000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Press& p : c.presses) press(p.button, p.ms, p.hold);
        const RunResult r = go(3000);
        // Not an ASSERT, so that one failing screen does not keep the others from being tried.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GE(virtual_ms(r), 3000u);
        // The screen has to notice the end within 100 ms of virtual time rather than wait for a
        // button.
        EXPECT_LT(virtual_ms(r), 3100u);
        EXPECT_LE(frames(r), 1u);
    }
}

// ---- the help text, in-process ----------------------------------------------------------------

struct HelpText : testing::Test {
    TempDir dir;
    // Declared after dir because it is built from dir.path; members are destroyed in reverse
    // order, so it also ends before the directory does.
    ScopedCwd cwd{dir.path};
    // The text is kept for the life of the process, so without this a test would see the lines of
    // an earlier one; TearDown() keeps this test's lines from the next.
    void SetUp() override { menu_help_forget_text(); }
    void TearDown() override { menu_help_forget_text(); }
    // One visit of the help screen, left with SELECT; the picture it showed last.
    PlatPicture visit() {
        HeadlessConfig cfg;
        // An upper limit for a screen that fails to close. The check of the clock below stays
        // under 1000 ms to tell leaving by SELECT from running into this limit.
        cfg.until_ms = 5000;
        cfg.presses.push_back({headless_button_code("SELECT"), 150, 100});
        headless_configure(cfg);
        // These globals are shared with other tests in the process; resetting them gives every
        // visit the same start, without pictures.
        input_state = InputState{};
        ui_pictures = UiPictures{};
        current_background = nullptr;
        current_font = UI_FONT_6X10;
        // ASSERT_TRUE cannot be used here, because it returns without a value and visit() returns
        // a picture.
        EXPECT_TRUE(plat_video_open());
        menu_help();
        EXPECT_LT(plat_ticks_ms(), 1000u) << "left with SELECT";
        const std::vector<uint16_t>& shown = headless_presented();
        PlatPicture p;
        p.w = PLAT_SCREEN_W;
        p.h = PLAT_SCREEN_H;
        // Unpacks 5, 6 and 5 bits into three bytes by shifting alone. The low bits stay 0, so full
        // red comes out as 248 and full green as 252, not 255.
        for (uint16_t px : shown) {
            p.rgb.push_back(uint8_t((px >> 11) << 3));
            p.rgb.push_back(uint8_t(((px >> 5) & 0x3F) << 2));
            p.rgb.push_back(uint8_t((px & 0x1F) << 3));
        }
        return p;
    }
};

TEST_F(HelpText, LinesAreCutAtCarriageReturnsAndLineFeeds) {
    // Four lines: a carriage return ends the visible text and the rest is dropped up to the line
    // feed, so "hidden" disappears. The two line feeds make an empty third line, and "fourth"
    // counts without a newline of its own.
    write_file(dir.file("help.txt"), "first\r\nsecond\rhidden\n\nfourth");
    const PlatPicture p = visit();
    EXPECT_EQ(menu_help_line_count(), 4);
    EXPECT_TRUE(help_row(p, 0, "first"));
    EXPECT_TRUE(help_row(p, 1, "second"));
    EXPECT_TRUE(help_row(p, 2, ""));
    EXPECT_TRUE(help_row(p, 3, "fourth"));
    EXPECT_TRUE(help_row(p, 4, ""));
}

TEST_F(HelpText, DesktopStartsWithThePcKeysOfTheButtons) {
    write_file(dir.file("help.txt"), "first\nsecond\n");
    ui_desktop_labels = true;
    const PlatPicture p = visit();
    // Cleared before the checks, since visit() does not reset it and later tests count on the text
    // without the key lines.
    ui_desktop_labels = false;
    EXPECT_EQ(menu_help_line_count(), 8 + 2);
    EXPECT_TRUE(help_row(p, 0, "== The buttons on the PC keyboard =="));
    EXPECT_TRUE(help_row(p, 2, "Left Ctrl   A          Left Alt    B"));
    // The 8 lines of keys take rows 0 to 7, so the file starts at row 8.
    EXPECT_TRUE(help_row(p, 8, "first"));
    EXPECT_TRUE(help_row(p, 9, "second"));
}

TEST_F(HelpText, LongLinesAreCutToTheRow) {
    write_file(dir.file("help.txt"), std::string(80, 'x') + "\n");
    const PlatPicture p = visit();
    EXPECT_TRUE(help_row(p, 0, std::string(53, 'x')));
}

TEST_F(HelpText, AtMost4096Lines) {
    write_file(dir.file("help.txt"), numbered_lines(5000));
    visit();
    EXPECT_EQ(menu_help_line_count(), 4096 + 1) << "and a line that says the rest is not shown";
}

TEST_F(HelpText, ReadOnlyOnce) {
    write_file(dir.file("help.txt"), numbered_lines(3));
    visit();
    EXPECT_EQ(menu_help_line_count(), 3);
    write_file(dir.file("help.txt"), numbered_lines(40));
    const PlatPicture p = visit();
    EXPECT_EQ(menu_help_line_count(), 3);
    EXPECT_TRUE(help_row(p, 3, ""));
    // After forgetting, the next visit reads the file again and finds all 40 lines.
    menu_help_forget_text();
    visit();
    EXPECT_EQ(menu_help_line_count(), 40);
}

TEST_F(HelpText, MissingFileGivesOneLine) {
    // Nothing was written to the fresh directory, so there is no help.txt; the notice itself
    // counts as the one line.
    const PlatPicture p = visit();
    EXPECT_EQ(menu_help_line_count(), 1);
    EXPECT_TRUE(help_row(p, 0, "no help file found !"));
}

} // namespace
