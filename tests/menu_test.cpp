// The main menu: the game name it owns and scripted runs of the whole program through it.
#include "frontend/game.h"
#include "platform/png_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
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

struct MenuRun : testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
        ASSERT_TRUE(place_cbios(dir.path));
        std::filesystem::create_directories(dir.file("save"));
    }
    RunResult run(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--dir", dir.path, "--stats"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program("pocketmsx-run", args);
    }
};

// Pixels in the rectangle that are (close to) the selected item's cyan.
int cyan_pixels(const PlatPicture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < p.h; ++y)
        for (int x = x0; x < x1 && x < p.w; ++x) {
            const uint8_t* px = &p.rgb[size_t(y * p.w + x) * 3];
            n += px[0] < 16 && px[1] > 240 && px[2] > 240;
        }
    return n;
}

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
    ASSERT_EQ(std::sscanf(r.err.c_str(), "frames=%llu virtual_ms=%llu", &frames, &ms), 2) << r.err;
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
    std::vector<std::string> args = {"--until", "20000"};
    for (int i = 0; i < 7; ++i) {
        args.push_back("--press");
        args.push_back("UP@" + std::to_string(1200 + 200 * i));
    }
    for (const char* p : {"A@2700", "B@3000"}) {
        args.push_back("--press");
        args.push_back(p);
    }
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    unsigned long long frames = 0, ms = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "frames=%llu virtual_ms=%llu", &frames, &ms), 2) << r.err;
    EXPECT_LT(ms, 5000u) << "the run ends at the confirmation, long before --until";
}

TEST_F(MenuRun, ExitNotConfirmedStaysInTheMenu) {
    std::vector<std::string> args = {"--until", "6000"};
    for (int i = 0; i < 7; ++i) {
        args.push_back("--press");
        args.push_back("UP@" + std::to_string(1200 + 200 * i));
    }
    for (const char* p : {"A@2700", "X@3000"}) {
        args.push_back("--press");
        args.push_back(p);
    }
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    unsigned long long frames = 0, ms = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "frames=%llu virtual_ms=%llu", &frames, &ms), 2) << r.err;
    EXPECT_GE(ms, 6000u);
    EXPECT_LE(frames, 1u);
}

} // namespace
