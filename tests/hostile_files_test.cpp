// A FIFO, a device or a directory where the program expects a file: every reader refuses it as
// it refuses a missing file, without waiting on it, and the program runs on. The fault these
// cases catch is a hang, so the suite runs under a CTest time limit.
#include "machine/disk.h"
#include "machine/regular_file.h"
#include "machine/tape.h"
#include "scripted_run.h"
#include "test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string HELLO_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";

struct Hostile : ScriptedRun {
    Hostile() : ScriptedRun({"save", "roms", "disk", "set", "kbd", "joy", "cht", "txt", "scr"}) {}
    // Puts a FIFO under `name` in the working directory, in place of anything there.
    void fifo(const std::string& name) {
        fs::remove(dir.file(name));
        ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0666), 0) << name;
    }
    static int failure_message(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, 255, 0, 0); }
    static int info_message(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, 255, 255, 0); }
};

// ---- files read at start-up and when the machine starts -----------------------------------------

struct AtStart : Hostile, testing::WithParamInterface<const char*> {};

TEST_P(AtStart, AFifoIsSkippedAndTheMachineRuns) {
    // A slot in use, so that the main menu reads its thumbnail.
    write_file(dir.file("save/sav_carta_0.sta"), "x");
    // The same run without the FIFO shows what the machine must show with it.
    press("Y", 1300);  // out of the start menu
    shot(4500, "missing.png");
    ASSERT_EQ(go(4600).status, 0);
    fifo(GetParam());
    press("Y", 1300);
    shot(4500, "running.png");
    const RunResult r = go(4600);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(frames(r), 150u);
    EXPECT_TRUE(same_area(picture("running.png"), picture("missing.png"), 0, 0, 320, 240));
}

// The per-game files of the default game, the cartridges inserted at start, the resume snapshot,
// the clock chip's memory, the pictures of the front-end and a save slot's thumbnail.
INSTANTIATE_TEST_SUITE_P(Files, AtStart,
                         testing::Values("cmos.rom", "carta.rom", "cartb.rom", "carta.sta", "set/carta.set",
                                         "kbd/carta.kbd", "joy/carta.joy", "cht/carta.cht", "background.png",
                                         "thumb.png", "save/sav_carta_0.png"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(Hostile, ASystemRomThatIsAFifoEndsTheStartWithItsName) {
    fifo("msx2.rom");
    const RunResult r = go(3000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("msx2.rom"), std::string::npos) << r.err;
}

// ---- files chosen in the requester ----------------------------------------------------------------

TEST_F(Hostile, AFifoChosenInTheRequesterIsRefused) {
    struct Case {
        const char* file;
        bool disk;  // in the disk requester ("Load Disk 0") rather than "Load Rom"
    };
    const Case cases[] = {{"roms/x.rom", false}, {"roms/x.zip", false}, {"disk/x.dsz", true}, {"disk/x.dsk", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(dir.file("roms"));
        fs::remove_all(dir.file("disk"));
        fs::create_directories(dir.file("roms"));
        fs::create_directories(dir.file("disk"));
        fifo(c.file);
        if (c.disk) press("DOWN", 1200);
        press("A", 1400);     // the requester: "../", then the file
        press("DOWN", 1800);
        press("A", 2100);
        shot(2400, "refused.png");
        press("SELECT", 3000);  // back to the machine, which runs on
        shot(5000, "running.png");
        const RunResult r = go(5100);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(failure_message(picture("refused.png")), 50) << "Can't load file !";
        EXPECT_EQ(info_message(picture("refused.png")), 0);
        // About a second before the menu and two after it: the machine ran on.
        EXPECT_GT(frames(r), 80u);
    }
}

TEST_F(Hostile, FifosAsThePreviewOfAGameAreSkipped) {
    // The requester shows the highlighted game's thumbnail and first comment line.
    fs::copy_file(HELLO_ROM, dir.file("roms/x.rom"));
    fifo("save/sav_x_0.png");
    fifo("txt/x.txt");
    press("A", 1400);
    press("DOWN", 1800);  // x.rom: its previews are looked up
    shot(2000, "preview.png");
    press("A", 2100);     // and it loads
    shot(2400, "loaded.png");
    const RunResult r = go(2500);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(info_message(picture("loaded.png")), 50) << "File loaded !";
}

TEST_F(Hostile, FifosOpenedFromTheMainMenuAreRefused) {
    // The help screen reads help.txt; the comment item opens txt/<game>.txt in the editor.
    struct Case {
        const char* file;
        const char* path;  // from "Load Rom", the item's presses
        int count;
    };
    const Case cases[] = {{"help.txt", "UP", 1}, {"txt/carta.txt", "DOWN", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fifo(c.file);
        const int t = presses(c.path, c.count, 1200);
        press("A", t);
        shot(t + 400, "opened.png");
        press("SELECT", t + 600);  // back to the main menu
        press("SELECT", t + 1000);  // and to the machine, which runs on
        const RunResult r = go(t + 3000);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(virtual_ms(r), unsigned(t + 2900));
        fs::remove(dir.file(c.file));
    }
}

// ---- the readers themselves ----------------------------------------------------------------------

TEST(RegularFiles, OnlyRegularFilesOpenAndNothingWaits) {
    TempDir d;
    write_file(d.file("plain"), "data");
    fs::create_directories(d.file("folder"));
    ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0666), 0);
    fs::create_symlink(d.file("plain"), d.file("link"));
    fs::create_symlink(d.file("fifo"), d.file("link_to_fifo"));
    struct Case {
        std::string path;
        bool opens;
        int err;  // errno when refused
    };
    const Case cases[] = {
        {d.file("plain"), true, 0},           {d.file("link"), true, 0},
        {d.file("fifo"), false, ENXIO},       {d.file("link_to_fifo"), false, ENXIO},
        {d.file("folder"), false, EISDIR},    {"/dev/null", false, ENXIO},
        {d.file("missing"), false, ENOENT},   {"", false, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const char* mode : {"rb", "r+b"}) {
            errno = 0;
            FILE* f = open_regular(c.path.c_str(), mode);
            EXPECT_EQ(f != nullptr, c.opens) << mode;
            if (f) {
                char buf[8] = {};
                EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
                std::fclose(f);
            } else if (!(c.err == EISDIR && mode[1] == '+')) {  // a directory opened for writing says so itself
                EXPECT_EQ(errno, c.err) << mode;
            }
        }
        EXPECT_EQ(is_regular_file(c.path.c_str()), c.opens);
    }
}

TEST(RegularFiles, DiskAndTapeRefuseAFifo) {
    TempDir d;
    ASSERT_EQ(mkfifo(d.file("x.dsk").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo(d.file("x.dsz").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo(d.file("x.cas").c_str(), 0666), 0);
    EXPECT_EQ(disk_change(0, d.file("x.dsk").c_str()), 0);
    EXPECT_EQ(disk_change(1, d.file("x.dsz").c_str()), 0);
    EXPECT_FALSE(disk_present(0));
    EXPECT_FALSE(disk_present(1));
    EXPECT_FALSE(tape_open(d.file("x.cas").c_str()));
}

} // namespace
