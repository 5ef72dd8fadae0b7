// The main menu: the game name it owns and scripted runs of the whole program through it.
#include "frontend/game.h"
#include "platform/png_io.h"
#include "scripted_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(GameName, SlotFileNameGivesTheGame) {
    TempDir d;
    ScopedCwd cwd(d.path);
    game_set_name("roms/sav_xyz_3");
    EXPECT_STREQ(current_game_name(), "xyz");
    game_set_name("SAV_abc_def_0");
    EXPECT_STREQ(current_game_name(), "abc_def");
}

TEST(GameName, OtherDigitKeepsTheWholeName) {
    TempDir d;
    ScopedCwd cwd(d.path);
    game_set_name("sav_xyz_9");
    EXPECT_STREQ(current_game_name(), "sav_xyz_9");
    game_set_name("sav_xyz");
    EXPECT_STREQ(current_game_name(), "sav_xyz");
}

TEST(GameName, EmptyBecomesCarta) {
    TempDir d;
    ScopedCwd cwd(d.path);
    game_set_name("");
    EXPECT_STREQ(current_game_name(), "carta");
    game_set_name("./");
    EXPECT_STREQ(current_game_name(), "carta");
}

TEST(GameName, SlotsOfTheGameAreFound) {
    TempDir d;
    ScopedCwd cwd(d.path);
    std::filesystem::create_directories(d.file("txt"));
    write_file(d.file("txt/zork.txt"), "notes\n");
    game_set_name("zork");
    EXPECT_TRUE(game_comment_exists());
    game_set_name("other");
    EXPECT_FALSE(game_comment_exists());
}

struct MenuRun : ScriptedRun {
    MenuRun() : ScriptedRun({"save", "set", "scr", "disk"}) {}
};

TEST_F(MenuRun, ShownAtStartAndLeftWithY) {
    const RunResult r = run({"--until", "3000", "--shot", "1150:" + dir.file("menu.png"), "--press", "Y@1200",
                             "--shot", "2900:" + dir.file("emu.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    PlatPicture menu, emu;
    ASSERT_TRUE(png_read_rgb(dir.file("menu.png").c_str(), menu));
    ASSERT_TRUE(png_read_rgb(dir.file("emu.png").c_str(), emu));
    ASSERT_EQ(menu.w, 320);
    ASSERT_EQ(emu.w, 320);
    // "Load Rom" is selected at first: cyan text at (10, 95).
    EXPECT_GT(cyan_pixels(menu, 10, 95, 70, 105), 20);
    // The handheld (and the runner) show no hint line with the desktop's keys.
    EXPECT_EQ(pixels_like(menu, 100, 222, 320, 236, YELLOW), 0);
    // After Y the emulated picture is shown instead of the item labels.
    EXPECT_EQ(cyan_pixels(emu, 10, 95, 70, 105), 0);
    int differing = 0;
    for (int y = 5; y < 235; ++y)
        for (int x = 10; x < 100; ++x)
            for (int c = 0; c < 3; ++c)
                differing += menu.rgb[size_t(y * 320 + x) * 3 + c] != emu.rgb[size_t(y * 320 + x) * 3 + c];
    EXPECT_GT(differing, 500);
}

TEST_F(MenuRun, StaysInTheMenuWithoutAButton) {
    const RunResult r = run({"--until", "3000"});
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long long frames = 0, ms = 0;
    ASSERT_EQ(read_stats(r.err, frames, ms), 2) << r.err;
    EXPECT_LE(frames, 1u);
}

TEST_F(MenuRun, SaveSlotItemWritesSlotZero) {
    // From "Load Rom" three times UP reaches "Save Slot"; A saves, Y leaves after the message.
    const RunResult r = run({"--until", "4000", "--press", "UP@1200", "--press", "UP@1400", "--press", "UP@1600",
                             "--press", "A@1800", "--press", "Y@3200"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("save/sav_carta_0.sta")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("save/sav_carta_0.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("save/sav_carta_1.sta")));
}

TEST_F(MenuRun, ExitConfirmedWithBEndsTheRun) {
    // Seven times UP from "Load Rom" wraps to "Exit"; A asks, B confirms.
    presses("UP", 7, 1200);
    press("A", 2700);
    press("B", 3000);
    const RunResult r = go(20000);
    EXPECT_EQ(r.status, 0) << r.err;
    unsigned long long frames = 0, ms = 0;
    ASSERT_EQ(read_stats(r.err, frames, ms), 2) << r.err;
    EXPECT_LT(ms, 5000u) << "the run ends at the confirmation, long before --until";
}

TEST_F(MenuRun, ExitNotConfirmedStaysInTheMenu) {
    presses("UP", 7, 1200);
    press("A", 2700);
    press("X", 3000);
    const RunResult r = go(6000);
    EXPECT_EQ(r.status, 0) << r.err;
    unsigned long long frames = 0, ms = 0;
    ASSERT_EQ(read_stats(r.err, frames, ms), 2) << r.err;
    EXPECT_GE(ms, 6000u);
    EXPECT_LE(frames, 1u);
}

// ---- reading the menu off a screenshot ----------------------------------------------------------

// Top rows of the 18 items, in menu order.
constexpr int ITEM_ROWS[] = {5, 15, 35, 45, 55, 75, 95, 105, 115, 125, 145, 155, 165, 175, 185, 205, 215, 225};
constexpr int LOAD_ROM = 6;

// Index of the item drawn in the selection colour, -1 when none is.
int selected_item(const PlatPicture& p) {
    for (int i = 0; i < 18; ++i)
        if (cyan_pixels(p, 10, ITEM_ROWS[i], 100, ITEM_ROWS[i] + 9) > 20) return i;
    return -1;
}

// Index of the slot drawn in the current-slot colour, -1 when none is.
int current_slot_shown(const PlatPicture& p) {
    for (int k = 0; k < 5; ++k)
        if (pixels_like(p, 100, 35 + 10 * k, 170, 44 + 10 * k, 255, 0, 128) > 10) return k;
    return -1;
}

// Pixels of the status message area in yellow (information) and red (failure).
int info_message(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, 255, 255, 0); }
int failure_message(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, 255, 0, 0); }

// A file of `size` zero bytes.
void truncate_to(const std::string& path, std::uintmax_t size) {
    write_file(path, "");
    std::filesystem::resize_file(path, size);
}

struct ScriptedMenu : MenuRun {};

TEST_F(ScriptedMenu, SlotsStepBothWaysAndWrap) {
    int t = presses("UP", 3, 1200);  // "Save Slot"
    shot(t - 50, "slot0.png");
    press("LEFT", t);                // 0 -> 4
    shot(t + 150, "slot4.png");
    press("RIGHT", t + 200);         // 4 -> 0
    shot(t + 350, "back0.png");
    press("RIGHT", t + 400);         // 0 -> 1
    shot(t + 550, "slot1.png");
    press("A", t + 600);
    press("Y", t + 2000);
    const RunResult r = go(t + 2600);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(selected_item(picture("slot0.png")), 3);
    EXPECT_EQ(current_slot_shown(picture("slot0.png")), 0);
    EXPECT_EQ(current_slot_shown(picture("slot4.png")), 4);
    EXPECT_EQ(current_slot_shown(picture("back0.png")), 0);
    EXPECT_EQ(current_slot_shown(picture("slot1.png")), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("save/sav_carta_1.sta")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("save/sav_carta_0.sta")));
}

TEST_F(ScriptedMenu, LoadingGivesItsMessages) {
    write_file(dir.file("save/sav_carta_1.sta"), "not a snapshot");
    int t = presses("UP", 3, 1200);  // "Save Slot", slot 0
    press("A", t);                   // saved; the message stands for a second
    press("UP", t + 1400);           // "Load Slot"
    press("RIGHT", t + 1600);        // slot 1: the damaged file
    press("A", t + 1800);
    shot(t + 2000, "cant.png");
    press("RIGHT", t + 3200);        // slot 2: empty
    press("A", t + 3400);
    shot(t + 3600, "empty.png");
    press("LEFT", t + 4800);
    press("LEFT", t + 5000);         // slot 0
    shot(t + 5150, "before.png");
    press("A", t + 5200);
    shot(t + 5400, "loaded.png");
    shot(t + 7500, "after.png");
    const RunResult r = go(t + 8000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(failure_message(picture("cant.png")), 50) << "Can't load file !";
    EXPECT_EQ(info_message(picture("cant.png")), 0);
    EXPECT_GT(info_message(picture("empty.png")), 50) << "Slot is empty !";
    EXPECT_EQ(selected_item(picture("before.png")), 2);
    EXPECT_EQ(current_slot_shown(picture("before.png")), 0);
    EXPECT_GT(info_message(picture("loaded.png")), 50) << "File loaded !";
    // A successful load leaves the menu: the machine runs again.
    EXPECT_EQ(selected_item(picture("after.png")), -1);
    EXPECT_GT(frames(r), 50u);
    // The damaged file is left as it was.
    EXPECT_EQ(read_file(dir.file("save/sav_carta_1.sta")), "not a snapshot");
}

TEST_F(ScriptedMenu, DeleteRemovesSnapshotAndThumbnail) {
    int t = presses("UP", 3, 1200);  // "Save Slot"
    press("RIGHT", t);               // slot 1
    press("A", t + 200);
    press("DOWN", t + 1600);         // "Delete Slot"
    shot(t + 1750, "used.png");
    press("A", t + 1800);
    shot(t + 2000, "deleted.png");
    press("A", t + 3200);
    shot(t + 3400, "empty.png");
    const RunResult r = go(t + 4600);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(selected_item(picture("used.png")), 4);
    EXPECT_GT(info_message(picture("deleted.png")), 50) << "File deleted !";
    EXPECT_GT(info_message(picture("empty.png")), 50) << "Slot is empty !";
    EXPECT_FALSE(std::filesystem::exists(dir.file("save/sav_carta_1.sta")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("save/sav_carta_1.png")));
    // The used slot showed its thumbnail; the emptied one shows the placeholder instead.
    EXPECT_FALSE(same_area(picture("used.png"), picture("empty.png"), 170, 115, 250, 175));
}

TEST_F(ScriptedMenu, VolumeGoesUpAndDown) {
    int t = presses("UP", 5, 1200);  // "Volume"
    // The volume item acts on every redraw while the button is down, so these presses are short.
    shot(t - 50, "start.png");
    press("RIGHT", t, 1);
    shot(t + 150, "up.png");
    press("LEFT", t + 200, 1);
    shot(t + 350, "back.png");
    press("LEFT", t + 400, 1);
    shot(t + 550, "down.png");
    const RunResult r = go(t + 700);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture start = picture("start.png"), up = picture("up.png"), back = picture("back.png"),
                      down = picture("down.png");
    EXPECT_EQ(selected_item(start), 1);
    EXPECT_FALSE(same_area(start, up, 120, 15, 160, 24));
    EXPECT_TRUE(same_area(start, back, 120, 15, 160, 24));
    EXPECT_FALSE(same_area(start, down, 120, 15, 160, 24));
    EXPECT_FALSE(same_area(up, down, 120, 15, 160, 24));
}

TEST_F(ScriptedMenu, ResetItemAndRightTriggerResetAndLeave) {
    for (const bool trigger : {false, true}) {
        SCOPED_TRACE(trigger ? "RTRIGGER" : "Reset MSX");
        int t = 1200;
        if (trigger) {
            press("RTRIGGER", t);
        } else {
            t = presses("DOWN", 9, 1200);  // "Reset MSX"
            press("A", t);
        }
        shot(t + 300, "reset.png");
        shot(t + 2500, "after.png");
        const RunResult r = go(t + 2600);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(failure_message(picture("reset.png")), 50) << "Reset MSX !";
        EXPECT_EQ(selected_item(picture("after.png")), -1);
        EXPECT_GT(frames(r), 50u);
    }
}

TEST_F(ScriptedMenu, EjectRomRestartsWithoutTheCartridge) {
    const std::string rom = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << "needs the MSXgl samples";
    // Reference pictures: C-BIOS without a cartridge, and the sample running.
    press("Y", 1200);
    shot(9000, "nocart.png");
    ASSERT_EQ(go(9100).status, 0);
    std::filesystem::copy_file(rom, dir.file("carta.rom"));
    press("Y", 1200);
    shot(9000, "hello.png");
    ASSERT_EQ(go(9100).status, 0);

    int t = presses("DOWN", 3, 1200);  // "Eject ROM"
    press("A", t);
    shot(t + 200, "ejected.png");
    press("Y", t + 1400);
    shot(9000, "after.png");
    const RunResult r = go(9100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(info_message(picture("ejected.png")), 50) << "Rom ejected !";
    EXPECT_EQ(selected_item(picture("ejected.png")), 9);
    const PlatPicture after = picture("after.png");
    EXPECT_TRUE(same_area(after, picture("nocart.png"), 0, 0, 320, 240));
    EXPECT_FALSE(same_area(after, picture("hello.png"), 0, 0, 320, 240));
}

TEST_F(ScriptedMenu, AutoRepeatStartsAfter300msThenEvery150ms) {
    struct Tap {
        int ms, hold;
    };
    struct Case {
        const char* name;
        std::vector<Tap> taps;  // DOWN presses
        int min_moved, max_moved;
    };
    const Case cases[] = {
        {"a short press", {{1200, 120}}, 1, 1},
        {"a press shorter than the first delay", {{1200, 250}}, 1, 1},
        {"two quick taps", {{1200, 60}, {1320, 60}}, 2, 2},
        // Accepted up to 100 ms late (the idle menu sleeps between readings): then at +300,
        // +450, +600, +750 and +900 ms.
        {"held for a second", {{1200, 1000}}, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Tap& tap : c.taps) press("DOWN", tap.ms, tap.hold);
        shot(2400, "moved.png");
        const RunResult r = go(2500);
        ASSERT_EQ(r.status, 0) << r.err;
        const int moved = selected_item(picture("moved.png")) - LOAD_ROM;
        EXPECT_GE(moved, c.min_moved);
        EXPECT_LE(moved, c.max_moved);
    }
}

TEST_F(ScriptedMenu, VolumeIsKeptForTheNextStart) {
    write_file(dir.file("set/carta.set"), "msx_view_fps=0\n");
    int t = presses("UP", 5, 1200);  // "Volume"
    press("RIGHT", t, 1);
    press("RIGHT", t + 200, 1);
    shot(t + 350, "changed.png");
    press("UP", t + 400);  // off the item, so that its value is drawn as the next start draws it
    shot(t + 550, "left.png");
    press("Y", t + 600);
    ASSERT_EQ(go(t + 800).status, 0);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), "msx_view_fps=0\nkiv_mixer_level=74\n");
    // The next start shows (and plays at) the level left.
    shot(1150, "next.png");
    ASSERT_EQ(go(1200).status, 0);
    const PlatPicture left = picture("left.png"), next = picture("next.png");
    EXPECT_EQ(selected_item(left), 0);
    EXPECT_FALSE(same_area(picture("changed.png"), left, 120, 15, 160, 24)) << "the value was drawn as selected";
    EXPECT_TRUE(same_area(left, next, 120, 15, 160, 24));
}

TEST_F(ScriptedMenu, ScreenshotsContinueAfterTheHighestNumber) {
    write_file(dir.file("scr/screenshot_4.png"), "an earlier one");
    write_file(dir.file("scr/screenshot_0.png"), "the first one");
    // "Save Screenshot" is the first item; A leaves the menu and the picture is taken ten frames
    // later. SELECT opens the menu again, where the item is still selected.
    int t = presses("UP", 6, 1200);
    press("A", t);
    press("SELECT", t + 1000);
    press("A", t + 1600);
    ASSERT_EQ(go(t + 2600).status, 0);
    EXPECT_EQ(read_file(dir.file("scr/screenshot_4.png")), "an earlier one");
    EXPECT_EQ(read_file(dir.file("scr/screenshot_0.png")), "the first one");
    PlatPicture p;
    EXPECT_TRUE(png_read_rgb(dir.file("scr/screenshot_5.png").c_str(), p));
    EXPECT_TRUE(png_read_rgb(dir.file("scr/screenshot_6.png").c_str(), p));
    EXPECT_FALSE(std::filesystem::exists(dir.file("scr/screenshot_1.png")));
}

TEST_F(ScriptedMenu, DiskWithoutTheDiskRomSaysSo) {
    truncate_to(dir.file("disk/game.dsk"), 737280);
    for (const bool disk_rom : {false, true}) {
        SCOPED_TRACE(disk_rom ? "with disk.rom" : "without disk.rom");
        std::filesystem::remove(dir.file("disk.rom"));
        if (disk_rom) write_file(dir.file("disk.rom"), std::string(0x4000, '\0'));
        press("DOWN", 1200);  // "Load Disk 0"
        press("A", 1400);     // the requester: "../", then game.dsk
        press("DOWN", 1800);
        press("A", 2100);
        shot(2400, "loaded.png");
        ASSERT_EQ(go(2500).status, 0);
        const PlatPicture p = picture("loaded.png");
        if (disk_rom) {
            EXPECT_GT(info_message(p), 50) << "File loaded !";
            EXPECT_EQ(failure_message(p), 0);
        } else {
            EXPECT_TRUE(shows(p, 120, 100, "No disk.rom: disk unused !", 26, RED));
            EXPECT_EQ(info_message(p), 0);
        }
    }
}

TEST_F(ScriptedMenu, FitModeScalesTheWholePictureKeepingItsShape) {
    // The probe paints the whole emulated picture, border included, in one colour.
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/model_probe.rom", dir.file("carta.rom"));
    const Rgb green = PROBE_COLOURS[1];
    struct Case {
        int mode;
        int x0, y0, x1, y1;  // where the picture is; black around it
    };
    // 272 x 228 as it is, or scaled by 240/228 both ways to 286 x 240 and centred.
    const Case cases[] = {{1, 24, 6, 296, 234}, {2, 17, 0, 303, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        write_file(dir.file("set/carta.set"), "msx_render_mode=" + std::to_string(c.mode) + "\n");
        press("Y", 1200);
        shot(5000, "running.png");
        ASSERT_EQ(go(5100).status, 0);
        const PlatPicture p = picture("running.png");
        const int area = (c.x1 - c.x0) * (c.y1 - c.y0);
        EXPECT_EQ(pixels_like(p, c.x0, c.y0, c.x1, c.y1, green), area);
        EXPECT_EQ(pixels_like(p, 0, 0, 320, 240, green), area) << "nothing outside";
        EXPECT_EQ(pixels_like(p, 0, 0, 320, 240, 0, 0, 0), 320 * 240 - area);
    }
}

TEST_F(ScriptedMenu, AAndBTogetherAreIgnored) {
    // "Load Slot" on the empty slot 0. A held alone acts again once its message is over; with B
    // joining it the reading is A+B, which is neither exactly A nor exactly B.
    for (const bool with_b : {false, true}) {
        SCOPED_TRACE(with_b ? "A then B" : "A alone");
        const int t = presses("UP", 4, 1200);
        press("A", t, 2000);
        if (with_b) press("B", t + 300, 1700);
        shot(t + 200, "first.png");
        shot(t + 1500, "held.png");
        ASSERT_EQ(go(t + 2500).status, 0);
        EXPECT_GT(info_message(picture("first.png")), 50) << "Slot is empty !";
        if (with_b)
            EXPECT_EQ(info_message(picture("held.png")), 0);
        else
            EXPECT_GT(info_message(picture("held.png")), 50);
    }
}

TEST_F(ScriptedMenu, ExitWritesTheClockChipMemoryOnlyWhenChanged) {
    // Without a change no cmos.rom appears.
    int t = presses("UP", 7, 1200);  // "Exit"
    press("A", t);
    press("B", t + 300);
    RunResult r = go(20000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("cmos.rom")));

    // A cartridge that stores a setting in the clock chip: leave the menu, let it run, come back.
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/rtc_poke.rom", dir.file("carta.rom"));
    press("Y", 1200);
    shot(7900, "poke.png");
    press("SELECT", 8000);
    t = presses("UP", 7, 8300);
    press("A", t);
    press("B", t + 300);
    r = go(20000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cmos = read_file(dir.file("cmos.rom"));
    ASSERT_EQ(cmos.size(), 52u);
    EXPECT_EQ(cmos[26] & 0x0F, 5);
    EXPECT_FALSE(std::filesystem::exists(dir.file("cmos.rom.tmp")));
}

TEST_F(ScriptedMenu, ClockChipMemoryWrittenBeforeAModelChangeReachesCmosAtExit) {
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/rtc_poke.rom", dir.file("carta.rom"));
    press("Y", 1200);
    press("SELECT", 8000);           // the main menu again, the setting stored by then
    press("LTRIGGER", 8300);         // the settings
    int t = presses("UP", 4, 8500);  // "MSX version"
    press("LEFT", t);                // "MSX1"
    press("SELECT", t + 200);        // rebuilt; back in the main menu, no frame run since
    t = presses("UP", 7, t + 500);   // "Exit"
    press("A", t);
    press("B", t + 300);
    const RunResult r = go(20000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cmos = read_file(dir.file("cmos.rom"));
    ASSERT_EQ(cmos.size(), 52u);
    EXPECT_EQ(cmos[26] & 0x0F, 5);
}

} // namespace
