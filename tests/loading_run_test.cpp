// Loading hostile and unlucky files through the whole program (pocketmsx-run): zip archives in
// each requester, a refused file while a game runs, and system ROMs that are there but unusable.
// The main menu opens at about 1050 ms of virtual time on "Load Rom".
#include "scripted_run.h"
#include "test_support.h"
#include "zip_fixture.h"


#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string HELLO_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";

// The main menu's message, and the settings and cheat menus' ones.
constexpr int MENU_MESSAGE_X = 120, MENU_MESSAGE_Y = 100;
constexpr int SETTINGS_MESSAGE_X = 170, SETTINGS_MESSAGE_Y = 110;
constexpr int CHEAT_MESSAGE_X = 150, CHEAT_MESSAGE_Y = 180;
const std::string LOADED = "File loaded !";
const std::string REFUSED = "Can't load file !";

struct LoadingRun : ScriptedRun {
    LoadingRun() : ScriptedRun({"save", "roms", "disk", "set", "cht", "txt"}) {}
    std::string hello;

    void SetUp() override {
        ScriptedRun::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!fs::exists(HELLO_ROM)) GTEST_SKIP() << "needs the MSXgl samples";
        hello = read_file(HELLO_ROM);
    }
    // The emulated picture with the sample as cartridge A, and without a cartridge, at `at`.
    void reference_pictures(int at) {
        press("Y", 1200);
        shot(at, "nocart.png");
        ASSERT_EQ(go(at + 100).status, 0);
        write_file(dir.file("carta.rom"), hello);
        press("Y", 1200);
        shot(at, "hello.png");
        ASSERT_EQ(go(at + 100).status, 0);
        fs::remove(dir.file("carta.rom"));
        fs::remove(dir.file("carta.sta"));
    }
    bool shows_hello(const std::string& shot_name) {
        const PlatPicture p = picture(shot_name);
        return same_area(p, picture("hello.png"), 0, 0, 320, 240) && !same_area(p, picture("nocart.png"), 0, 0, 320, 240);
    }
};

// A text member first, then a member named like a cartridge that is none: the game after them
// is loaded, straight from memory, although "unzip.tmp" could not be written.
TEST_F(LoadingRun, ZipArchiveGivesItsCartridgeAfterTextAndBadMembers) {
    reference_pictures(8000);
    write_zip(dir.file("roms/pack.zip"), {{"from_the_author.txt", "thanks for playing\n"},
                                          {"broken.rom", std::string(16384, 'x')},
                                          {"game.rom", hello}});
    fs::create_directory(dir.file("unzip.tmp"));
    press("A", 1200);         // "Load Rom": ".." and pack.zip
    press("DOWN", 1500);
    press("A", 1700);
    shot(1900, "loaded.png");
    shot(1700 + 1000 + 8000, "after.png");
    const RunResult r = go(1700 + 1000 + 8100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(picture("loaded.png"), MENU_MESSAGE_X, MENU_MESSAGE_Y, LOADED, LOADED.size(), YELLOW));
    EXPECT_TRUE(shows_hello("after.png"));
    EXPECT_TRUE(fs::is_directory(dir.file("unzip.tmp")));
    EXPECT_TRUE(fs::is_empty(dir.file("unzip.tmp")));
}

// While the sample runs, files the cartridge checks refuse are chosen one after the other: each
// is reported and the sample goes on running where it was.
TEST_F(LoadingRun, RefusedFilesLeaveTheRunningGame) {
    reference_pictures(9000);
    write_file(dir.file("carta.rom"), hello);
    write_file(dir.file("roms/a_empty.rom"), "");
    write_file(dir.file("roms/b_text.rom"), "not a cartridge at all\n");
    write_file(dir.file("roms/c_odd.rom"), "AB" + std::string(10000, '\0'));  // not whole 8 KB blocks
    write_zip(dir.file("roms/d_bad.zip"), {{"from_the_author.txt", hello}, {"game.rom", std::string(16384, 'x')}});
    write_file(dir.file("set/b_text.set"), "msx_version=0\n");  // never read: the file is refused first
    const int files = 4;
    int t = 1200;
    for (int i = 1; i <= files; ++i) {
        press("A", t);  // "Load Rom"; the requester keeps the position of the last choice
        press("DOWN", t + 300);
        press("A", t + 500);
        shot(t + 700, "refused" + std::to_string(i) + ".png");
        t += 1800;      // the message stands for a second
    }
    press("Y", t);      // back to the sample, which has not run while the menu was open
    shot(t + 8000, "after.png");
    const RunResult r = go(t + 8100);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 1; i <= files; ++i)
        EXPECT_TRUE(shows(picture("refused" + std::to_string(i) + ".png"), MENU_MESSAGE_X, MENU_MESSAGE_Y, REFUSED,
                          REFUSED.size(), RED))
            << i;
    EXPECT_TRUE(shows_hello("after.png"));
}

// "Load Disk 0" takes the disk image out of an archive; an archive without one is refused.
TEST_F(LoadingRun, ZipArchiveInTheDiskRequester) {
    // A disk ROM the BIOS does not start (no "AB"), so the machine counts as having one.
    write_file(dir.file("disk.rom"), std::string(0x4000, '\xC9'));
    write_zip(dir.file("disk/a_game.zip"), {{"from_the_author.txt", "have fun\n"}, {"GAME.DSK", std::string(737280, '\xE5')}});
    write_zip(dir.file("disk/b_nodisk.zip"), {{"readme.txt", "no disk in here\n"}, {"game.rom", hello}});
    write_file(dir.file("set/a_game.set"), "msx_view_fps=1\n");
    press("DOWN", 1200);  // "Load Disk 0": "..", a_game.zip, b_nodisk.zip
    press("A", 1400);
    press("DOWN", 1700);
    press("DOWN", 1900);
    press("A", 2100);     // b_nodisk.zip: refused, the menu stays
    shot(2300, "refused.png");
    press("A", 3400);     // again, on b_nodisk.zip
    press("UP", 3700);
    press("A", 3900);     // a_game.zip: loaded, the menu is left
    shot(4100, "loaded.png");
    shot(6000, "running.png");  // the game's settings, named after the archive, show the fps
    const RunResult r = go(6100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(pixels_like(picture("running.png"), 0, 0, 48, GLYPH_H, Rgb{255, 255, 255}), 20);
    const PlatPicture loaded = picture("loaded.png");
    EXPECT_TRUE(shows(loaded, MENU_MESSAGE_X, MENU_MESSAGE_Y, LOADED, LOADED.size(), YELLOW));
    EXPECT_TRUE(shows(picture("refused.png"), MENU_MESSAGE_X, MENU_MESSAGE_Y, REFUSED, REFUSED.size(), RED));
    EXPECT_FALSE(fs::exists(dir.file("unzip.tmp")));
}

// An archive chosen for settings or cheats is refused, not reported as loaded.
TEST_F(LoadingRun, ZipArchiveInTheSettingsAndCheatRequesters) {
    write_zip(dir.file("set/pack.zip"), {{"pack.set", "msx_speed_limiter=0\n"}});
    write_zip(dir.file("cht/pack.zip"), {{"pack.cht", "1,e,3,From the archive\n"}});
    press("LTRIGGER", 1200);  // the settings menu, on "Load settings"
    press("A", 1400);         // the requester in ./set/: ".." and pack.zip
    press("DOWN", 1600);
    press("A", 1800);
    shot(2000, "settings.png");
    press("Y", 3200);         // back to the main menu, on "Load Rom"
    int t = presses("DOWN", 5, 3500);  // "Cheats"
    press("A", t);            // the cheat menu, on "Load cheat"
    press("A", t + 200);      // the requester in ./cht/
    press("DOWN", t + 400);
    press("A", t + 600);
    shot(t + 800, "cheats.png");
    const RunResult r = go(t + 900);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(picture("settings.png"), SETTINGS_MESSAGE_X, SETTINGS_MESSAGE_Y, REFUSED, REFUSED.size(), RED));
    EXPECT_TRUE(shows(picture("cheats.png"), CHEAT_MESSAGE_X, CHEAT_MESSAGE_Y, REFUSED, REFUSED.size(), RED));
}

// A model whose system ROM is there but empty is not started; the settings menu says why.
TEST_F(LoadingRun, SettingsMenuSaysWhatIsWrongWithASystemRom) {
    write_file(dir.file("msx2p.rom"), "");
    press("LTRIGGER", 1200);
    const int t = presses("UP", 5, 1400);  // "MSX version"
    press("RIGHT", t);                     // "MSX2+"
    press("SELECT", t + 200);
    shot(t + 450, "message.png");
    const RunResult r = go(t + 600);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(picture("message.png"), SETTINGS_MESSAGE_X, SETTINGS_MESSAGE_Y, "msx2p.rom is empty", 18, RED));
}

// A system ROM that is there but cannot be used stops the start with what is wrong with it.
TEST(SystemRoms, UnusableRomIsNamedWithItsFault) {
    const struct {
        const char* what;
        void (*make)(const std::string& path);
        const char* says;
    } cases[] = {
        {"empty", [](const std::string& p) { write_file(p, ""); }, "\"msx2.rom\" is empty"},
        {"directory", [](const std::string& p) { fs::create_directory(p); }, "\"msx2.rom\" is a directory"},
        {"short", [](const std::string& p) { write_file(p, std::string(1000, '\xC9')); },
         "\"msx2.rom\" is too short (1000 bytes, 32768 needed)"},
        {"device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, "\"msx2.rom\" is not a regular file"},
        {"missing", [](const std::string&) {}, "\"msx2.rom\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        ASSERT_TRUE(prepare_run_dir(d.path));
        fs::remove(d.file("msx2.rom"));
        c.make(d.file("msx2.rom"));
        const RunResult r = run_program("pocketmsx-run", {"--dir", d.path, "--frames", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(d.path), std::string::npos) << r.err;
    }
}

} // namespace
