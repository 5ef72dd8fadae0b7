// Saving under unlucky conditions: games with long file names, writes cut short by a kill, and
// files the user replaced by symbolic links.
#include "frontend/game.h"
#include "frontend/leftovers.h"
#include "machine/atomic_file.h"
#include "platform/png_io.h"
#include "scripted_run.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool is_link(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every "*.tmp" under `dir`, links not followed.
std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".tmp") found.push_back(e.path().string());
    return found;
}

// ---- replacing a file that is a symbolic link ---------------------------------------------------

TEST(AtomicFile, LinkedFileGetsTheNewContentAndStaysALink) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;  // link, what it names
        const char* target;                                     // the file that must change
        bool target_exists;
    };
    const Case cases[] = {
        {"one link", {{"cmos.rom", "card/cmos.bin"}}, "card/cmos.bin", true},
        {"chain of two", {{"cmos.rom", "card/next"}, {"card/next", "cmos.bin"}}, "card/cmos.bin", true},
        {"link into a linked directory", {{"cmos.rom", "deep/cmos.bin"}, {"deep", "card"}}, "card/cmos.bin", true},
        // As a plain write through the link would, the missing file is made where the link points.
        {"dangling link", {{"cmos.rom", "card/cmos.bin"}}, "card/cmos.bin", false},
    };
    for (const Case& c : cases) {
        TempDir d;
        ScopedCwd cwd(d.path);
        fs::create_directories("card");
        if (c.target_exists) write_file(c.target, "old");
        for (const auto& [link, to] : c.links) ASSERT_EQ(::symlink(to, link), 0) << c.name;
        ASSERT_TRUE(atomic_write_file("cmos.rom", "new", 3)) << c.name;
        EXPECT_TRUE(is_link("cmos.rom")) << c.name;
        for (const auto& [link, to] : c.links) EXPECT_TRUE(is_link(link)) << c.name << ": " << link;
        EXPECT_EQ(read_file(c.target), "new") << c.name;
        EXPECT_EQ(temporaries(d.path), std::vector<std::string>{}) << c.name;
    }
}

TEST(AtomicFile, LinksThatLoopAreRefused) {
    TempDir d;
    ScopedCwd cwd(d.path);
    ASSERT_EQ(::symlink("b", "a"), 0);
    ASSERT_EQ(::symlink("a", "b"), 0);
    EXPECT_FALSE(atomic_write_file("a", "new", 3));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(is_link("a"));
    EXPECT_TRUE(is_link("b"));
    EXPECT_EQ(temporaries(d.path), std::vector<std::string>{});
}

TEST(AtomicFile, ReplacementKeepsThePermissionsAndNeverWritesThroughATemporaryName) {
    TempDir d;
    ScopedCwd cwd(d.path);
    write_file("cmos.rom", "old");
    ASSERT_EQ(::chmod("cmos.rom", 0600), 0);
    // Something named like our temporary file, linking elsewhere: it is replaced, not written to.
    write_file("precious", "keep me");
    ASSERT_EQ(::symlink("precious", "cmos.rom.tmp"), 0);
    ASSERT_TRUE(atomic_write_file("cmos.rom", "new", 3));
    EXPECT_EQ(read_file("cmos.rom"), "new");
    EXPECT_EQ(read_file("precious"), "keep me");
    struct stat st;
    ASSERT_EQ(::stat("cmos.rom", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status("cmos.rom.tmp")));
    // That the directory was synced after the rename cannot be seen from here: only a power cut
    // would tell.
}

// ---- game names too long for the file names -----------------------------------------------------

TEST(GameFileStem, FitsTheFileSystemAndStaysTheSameGame) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes of UTF-8
    std::string euros;
    for (int i = 0; i < 83; ++i) euros += euro;  // 249 bytes
    struct Case {
        std::string name;
        bool kept;
    };
    const Case cases[] = {
        {std::string(240, 'a'), true},
        {std::string(GAME_NAME_MAX, 'b'), true},
        {std::string(GAME_NAME_MAX + 1, 'c'), false},
        {std::string(250, 'd'), false},
        {std::string(255, 'e'), false},
        {euros, false},
    };
    for (const Case& c : cases) {
        const std::string stem = game_file_stem(c.name);
        const std::string label = std::to_string(c.name.size()) + " bytes";
        if (c.kept) {
            EXPECT_EQ(stem, c.name) << label;
            continue;
        }
        EXPECT_LE(stem.size(), GAME_NAME_MAX) << label;
        EXPECT_EQ(stem.compare(0, 200, c.name, 0, 200), 0) << label << ": the name's head is kept";
        EXPECT_EQ(stem[stem.size() - 9], '~') << label;
        EXPECT_EQ(game_file_stem(stem), stem) << label << ": a stem gives itself";
        EXPECT_EQ(game_file_stem(c.name), stem) << label << ": the same every time";
        // The head ends on a whole character: the stem is still valid text.
        EXPECT_EQ(game_window_title(stem.c_str()).find('?'), std::string::npos) << label;
        // Names that differ only past the head are different games.
        std::string other = c.name;
        other.back() = other.back() == 'z' ? 'y' : 'z';
        EXPECT_NE(game_file_stem(other), stem) << label;
    }
}

TEST(GameFileStem, EveryPerGameFileNameFits) {
    TempDir d;
    ScopedCwd cwd(d.path);
    game_set_name(("roms/" + std::string(254, 'g') + ".r").c_str());
    const std::string game = current_game_name();
    EXPECT_LE(game.size(), GAME_NAME_MAX);
    // The longest name a write uses: the slot snapshot's temporary file.
    EXPECT_LE(("sav_" + game + "_4.sta.tmp").size(), size_t(NAME_MAX));
    // The slot's own file name leads back to the game.
    game_set_name(("save/sav_" + game + "_4.sta").c_str());
    EXPECT_EQ(current_game_name(), game);
    game_set_name("");
}

TEST(GameMenuTitle, CutToItsRoom) {
    EXPECT_EQ(game_menu_title("zork", 25), "Game: zork");
    EXPECT_EQ(game_menu_title("nineteen_characters", 25), "Game: nineteen_characters");
    EXPECT_EQ(game_menu_title("twenty_characters__x", 25), "Game: twenty_character...");
    EXPECT_EQ(game_menu_title(std::string(240, 'a').c_str(), 25).size(), 25u);
    EXPECT_EQ(game_menu_title("zork", 2), "..");
}

// ---- leftovers of a write cut short -------------------------------------------------------------

TEST(Leftovers, OnlyOurTemporaryFilesGo) {
    TempDir d;
    ScopedCwd cwd(d.path);
    const std::string long_game(GAME_NAME_MAX, 'L');
    struct Case {
        std::string path;
        bool removed;
    };
    const Case cases[] = {
        // What our writes leave when they are stopped midway.
        {"save/sav_zork_0.sta.tmp", true},
        {"save/sav_zork_4.png.tmp", true},
        {"save/sav_" + long_game + "_2.sta.tmp", true},
        {"save/sav_a_b_3.sta.tmp", true},
        {"save/zork.pac.tmp", true},
        {"set/zork.set.tmp", true},
        {"kbd/zork.kbd.tmp", true},
        {"joy/zork.joy.tmp", true},
        {"cht/zork.cht.tmp", true},
        {"txt/zork.txt.tmp", true},
        {"scr/screenshot_12.png.tmp", true},
        {"cmos.rom.tmp", true},
        {"cheat.txt.tmp", true},
        {"unzip.tmp", true},
        // The user's own files, and names we never write.
        {"save/sav_zork_0.sta", false},
        {"save/notes.tmp", false},
        {"save/sav_zork.sta.tmp", false},
        {"save/sav_zork_x.sta.tmp", false},
        {"set/zork.kbd.tmp", false},
        {"txt/.txt.tmp", false},
        {"scr/screenshot_a.png.tmp", false},
        {"scr/shot_1.png.tmp", false},
        {"roms/game.rom.tmp", false},
        {"disk/game.dsk.tmp", false},
        {"other.tmp", false},
        {"cmos.tmp", false},
    };
    for (const Case& c : cases) {
        fs::create_directories(fs::path(c.path).parent_path().empty() ? "." : fs::path(c.path).parent_path());
        write_file(c.path, "x");
    }
    // Not regular files: left alone, and a link's target is never touched.
    fs::create_directories("save/sav_zork_1.sta.tmp");
    write_file("victim", "keep");
    ASSERT_EQ(::symlink("../victim", "set/linked.set.tmp"), 0);
    // A linked cmos.rom is written beside its target.
    fs::create_directories("card");
    write_file("card/cmos.bin", std::string(52, '\0'));
    write_file("card/cmos.bin.tmp", "x");
    write_file("card/other.tmp", "x");
    ASSERT_EQ(::symlink("card/cmos.bin", "cmos.rom"), 0);

    clear_leftover_temp_files();

    for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::is_directory("save/sav_zork_1.sta.tmp"));
    EXPECT_TRUE(is_link("set/linked.set.tmp"));
    EXPECT_EQ(read_file("victim"), "keep");
    EXPECT_FALSE(fs::exists("card/cmos.bin.tmp"));
    EXPECT_TRUE(fs::exists("card/other.tmp"));
    EXPECT_TRUE(fs::exists("card/cmos.bin"));
}

// ---- through the whole program ------------------------------------------------------------------

struct SavingRun : ScriptedRun {
    SavingRun() : ScriptedRun({"save", "roms", "set", "scr"}) {}
};

// The main menu's status message area.
int info_message(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, YELLOW); }
int failure_message(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, RED); }
constexpr Rgb WHITE{255, 255, 255};

TEST_F(SavingRun, GameWithALongFileNameSavesAndLoadsItsSlot) {
    const std::string probe = POCKETMSX_TEST_ROM_DIR "/model_probe.rom";
    for (const size_t length : {size_t(240), size_t(250)}) {
        SCOPED_TRACE(std::to_string(length) + "-character file name");
        fs::remove_all(dir.file("roms"));
        fs::remove_all(dir.file("save"));
        fs::create_directories(dir.file("roms"));
        fs::create_directories(dir.file("save"));
        const std::string file = std::string(length - 4, 'q') + ".rom";
        ASSERT_TRUE(fs::copy_file(probe, dir.file("roms/" + file)));
        press("A", 1200);                   // "Load Rom": the requester on roms/
        press("DOWN", 1500);                // the cartridge, under ".."
        press("A", 1700);                   // loaded; a second of message, then the game runs
        press("SELECT", 4000);              // the menu again, on "Load Rom"
        int t = presses("UP", 3, 4300);     // "Save Slot"
        press("A", t);
        shot(t + 300, "saved.png");
        press("UP", t + 1300);              // "Load Slot"
        press("A", t + 1500);
        shot(t + 1800, "loaded.png");       // then back to the game
        press("SELECT", t + 4000);
        shot(t + 4400, "menu.png");
        press("LTRIGGER", t + 4600);         // the settings menu
        shot(t + 5000, "settings.png");
        const RunResult r = go(t + 5200);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string game = game_file_stem(std::string(length - 4, 'q'));
        EXPECT_TRUE(fs::exists(dir.file("save/sav_" + game + "_0.sta")));
        EXPECT_TRUE(fs::exists(dir.file("save/sav_" + game + "_0.png")));
        EXPECT_GT(info_message(picture("saved.png")), 50) << "File saved !";
        EXPECT_EQ(failure_message(picture("saved.png")), 0);
        EXPECT_GT(info_message(picture("loaded.png")), 50) << "File loaded !";
        EXPECT_EQ(failure_message(picture("loaded.png")), 0);
        EXPECT_EQ(r.out.find("WTF"), std::string::npos) << r.out;
        // The title fills its room up to the screenshot counter and no further.
        const PlatPicture menu = picture("menu.png");
        EXPECT_TRUE(shows(menu, 150, 5, game_menu_title(game.c_str(), 25), 25, WHITE));
        EXPECT_EQ(pixels_like(menu, 0, 5, 150, 15, WHITE), 0);
        // In the settings menu the first value ("Sound enabled", 4 characters from x = 140) keeps
        // its room.
        const PlatPicture settings = picture("settings.png");
        EXPECT_TRUE(shows(settings, 300 - 6 * 21, 5, game_menu_title(game.c_str(), 21), 21, WHITE));
        EXPECT_EQ(pixels_like(settings, 0, 5, 170, 15, WHITE), 0);
    }
}

TEST_F(SavingRun, LeftoversOfACutWriteGoAtStartUp) {
    // As a kill during a save leaves them, beside the user's own files.
    write_file(dir.file("save/sav_carta_0.sta.tmp"), "half a snapshot");
    write_file(dir.file("save/sav_carta_0.png.tmp"), "half a picture");
    write_file(dir.file("set/carta.set.tmp"), "msx_");
    write_file(dir.file("cmos.rom.tmp"), "half");
    write_file(dir.file("save/backup.tmp"), "the user's");
    write_file(dir.file("roms/game.rom.tmp"), "the user's");
    const RunResult r = run({"--until", "1500"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* gone : {"save/sav_carta_0.sta.tmp", "save/sav_carta_0.png.tmp", "set/carta.set.tmp", "cmos.rom.tmp"})
        EXPECT_FALSE(fs::exists(dir.file(gone))) << gone;
    EXPECT_EQ(read_file(dir.file("save/backup.tmp")), "the user's");
    EXPECT_EQ(read_file(dir.file("roms/game.rom.tmp")), "the user's");
}

TEST_F(SavingRun, KilledDuringASaveTheSlotAgreesWithItsPictureAndTheNextStartClearsUp) {
    // "Save Slot" (three times UP from "Load Rom"), then Y leaves the menu.
    const auto save_slot_zero = [&] {
        presses("UP", 3, 1200);
        press("A", 1800);
        press("Y", 3200);
        return go(4000);
    };
    RunResult r = save_slot_zero();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string snapshot = read_file(dir.file("save/sav_carta_0.sta"));
    ASSERT_GT(snapshot.size(), 200000u);
    ASSERT_TRUE(fs::exists(dir.file("save/sav_carta_0.png")));

    // A file size limit kills the program (SIGXFSZ) part-way through the new snapshot, at the
    // same byte every time.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    r = save_slot_zero();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_NE(r.status, 0) << "the save was expected to be cut short";
    EXPECT_TRUE(fs::exists(dir.file("save/sav_carta_0.sta.tmp")));
    // The old snapshot is whole. Its picture went before the new snapshot was begun: the order
    // in which no stop ever leaves the picture of one save beside the snapshot of another.
    EXPECT_EQ(read_file(dir.file("save/sav_carta_0.sta")), snapshot);
    EXPECT_FALSE(fs::exists(dir.file("save/sav_carta_0.png")));

    r = run({"--until", "1500"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("save/sav_carta_0.sta.tmp")));
    EXPECT_EQ(read_file(dir.file("save/sav_carta_0.sta")), snapshot);
}

TEST_F(SavingRun, LinkedCmosRomStaysALinkAndItsFileIsUpdated) {
    // A cartridge that stores a setting in the clock chip's memory, then "Exit" from the menu.
    fs::copy_file(POCKETMSX_TEST_ROM_DIR "/rtc_poke.rom", dir.file("carta.rom"));
    fs::create_directories(dir.file("card"));
    write_file(dir.file("card/cmos.bin"), std::string(52, '\0'));
    ASSERT_EQ(::symlink("card/cmos.bin", dir.file("cmos.rom").c_str()), 0);
    press("Y", 1200);
    press("SELECT", 8000);
    const int t = presses("UP", 7, 8300);  // "Exit"
    press("A", t);
    press("B", t + 300);
    const RunResult r = go(20000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_link(dir.file("cmos.rom")));
    const std::string cmos = read_file(dir.file("card/cmos.bin"));
    ASSERT_EQ(cmos.size(), 52u);
    EXPECT_EQ(cmos[26] & 0x0F, 5);
    EXPECT_EQ(temporaries(dir.path), std::vector<std::string>{});
}

} // namespace
