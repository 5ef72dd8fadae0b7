// Files named on the command line or dropped on the window: the command line's reading, the
// window's title, and whole runs of the program (pocketmsx-run takes FILE and --drop as the
// windowed program takes FILE and the drops on its window).
#include "frontend/game.h"
#include "scripted_run.h"
#include "startup.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string HELLO_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb CBIOS_BLUE{66, 98, 231};  // C-BIOS's screen without a cartridge (near enough)

// ---- the command line -------------------------------------------------------------------------

TEST(ProgramArgs, ReadsOneFileHelpAndTheEndOfOptions) {
    struct Case {
        std::vector<const char*> args;
        ProgramArgs::Action action;
        std::string file;
    };
    const Case cases[] = {
        {{}, ProgramArgs::Run, ""},
        {{"game.rom"}, ProgramArgs::Run, "game.rom"},
        {{"my games/Métal Gear.rom"}, ProgramArgs::Run, "my games/Métal Gear.rom"},
        {{"-"}, ProgramArgs::Run, "-"},
        {{"--help"}, ProgramArgs::Help, ""},
        {{"-h"}, ProgramArgs::Help, ""},
        {{"game.rom", "--help"}, ProgramArgs::Help, ""},
        // After "--" nothing is an option.
        {{"--", "-game.rom"}, ProgramArgs::Run, "-game.rom"},
        {{"--", "--help"}, ProgramArgs::Run, "--help"},
        {{"--", "--"}, ProgramArgs::Run, "--"},
        {{"-game.rom"}, ProgramArgs::Error, ""},
        {{"--fullscreen"}, ProgramArgs::Error, ""},
        {{"a.rom", "b.rom"}, ProgramArgs::Error, ""},
        {{"--", "a.rom", "--"}, ProgramArgs::Error, ""},
        {{""}, ProgramArgs::Error, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"pocketmsx"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramArgs a = parse_program_args(int(argv.size()), argv.data());
        std::string shown;
        for (const char* s : c.args) shown += std::string("[") + s + "]";
        EXPECT_EQ(a.action, c.action) << shown;
        EXPECT_EQ(a.file, c.file) << shown;
        EXPECT_EQ(a.error.empty(), c.action != ProgramArgs::Error) << shown;
    }
}

TEST(WindowTitle, NamesTheGameInUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"carta", "PocketMSX"},  // no game chosen
        {"", "PocketMSX"},
        {"Knightmare", "Knightmare - PocketMSX"},
        {"-héllo wörld", "-héllo wörld - PocketMSX"},
        {"ゲーム", "ゲーム - PocketMSX"},
        {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE - PocketMSX"},
        // A Latin-1 name, a cut sequence, an overlong form, a surrogate, control characters.
        {"\xE9t\xE9", "?t? - PocketMSX"},
        {"ab\xE2\x82", "ab?? - PocketMSX"},
        {"\xC0\xAF", "?? - PocketMSX"},
        {"\xED\xA0\x80", "??? - PocketMSX"},
        {"a\tb\x7F", "a?b? - PocketMSX"},
    };
    for (const auto& [name, title] : cases) EXPECT_EQ(game_window_title(name.c_str()), title) << name;
}

// ---- whole runs --------------------------------------------------------------------------------

// Where the notice's two lines are (6x10 font, 2 pixels above the bottom edge).
constexpr int NOTICE_X = 2;
constexpr int NOTICE_Y1 = 240 - 2 - 2 * GLYPH_H;
constexpr int NOTICE_Y2 = NOTICE_Y1 + GLYPH_H;

bool make_zip(const std::string& path, const std::string& member, const std::string& data) {
    zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!z) return false;
    const zip_fileinfo info{};
    const bool ok = zipOpenNewFileInZip(z, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION) == ZIP_OK &&
                    zipWriteInFileInZip(z, data.data(), unsigned(data.size())) == ZIP_OK &&
                    zipCloseFileInZip(z) == ZIP_OK;
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

struct OpenFile : ScriptedRun {
    OpenFile() : ScriptedRun({"roms", "disk", "save"}) {}

    void SetUp() override {
        ScriptedRun::SetUp();
        if (!file_exists(HELLO_ROM)) GTEST_SKIP() << "needs the MSXgl samples in " << HELLO_ROM;
    }

    // MSXgl's hello sample runs: its line of white text on black.
    static bool hello_shown(const PlatPicture& p) {
        return pixels_like(p, 30, 15, 160, 35, WHITE) > 100 && pixels_like(p, 0, 40, 320, 200, 0, 0, 0) > 40000;
    }
    // C-BIOS runs without a cartridge (its blue screen), not a menu.
    static bool cbios_shown(const PlatPicture& p) { return pixels_like(p, 30, 40, 290, 200, CBIOS_BLUE) > 30000; }
};

TEST_F(OpenFile, ACartridgeOnTheCommandLineRunsWithoutTheMenu) {
    // A name with a space, a non-ASCII letter and a leading '-', in a directory with a space.
    std::filesystem::create_directories(dir.file("my games"));
    const std::string rom = dir.file("my games/-héllo wörld.rom");
    std::filesystem::copy_file(HELLO_ROM, rom);
    const RunResult r = run({"--until", "7000", "--shot", "2500:" + dir.file("notice.png"), "--shot",
                             "7000:" + dir.file("later.png"), "--", rom});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Can't load"), std::string::npos) << r.err;
    const PlatPicture notice = picture("notice.png");
    EXPECT_TRUE(shows(notice, NOTICE_X, NOTICE_Y1, "File loaded !", 13, YELLOW));
    EXPECT_TRUE(shows(notice, NOTICE_X, NOTICE_Y2, "-h\xE9llo w\xF6rld.rom", 17, YELLOW));
    const PlatPicture later = picture("later.png");
    EXPECT_TRUE(hello_shown(later));
    // The notice is gone and its place cleared.
    EXPECT_EQ(pixels_like(later, 0, NOTICE_Y1, 320, 240, YELLOW), 0);
}

TEST_F(OpenFile, AnArchiveOrADiskImageIsLoadedByItsExtension) {
    const std::string zip = dir.file("roms/hello.ZIP");
    ASSERT_TRUE(make_zip(zip, "s_hello.rom", read_file(HELLO_ROM)));
    RunResult r = run({"--until", "7000", "--shot", "7000:" + dir.file("zip.png"), zip});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hello_shown(picture("zip.png")));

    // A disk image goes into drive A (with a disk ROM in place the machine starts from it).
    std::filesystem::copy_file(POCKETMSX_CBIOS_DIR "/cbios_disk.rom", dir.file("disk.rom"));
    const std::string dsk = dir.file("disk/blank.dsk");
    write_file(dsk, std::string(737280, '\0'));
    r = run({"--until", "2500", "--shot", "2500:" + dir.file("disk.png"), dsk});
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture disk = picture("disk.png");
    EXPECT_TRUE(shows(disk, NOTICE_X, NOTICE_Y1, "File loaded !", 13, YELLOW));
    EXPECT_TRUE(shows(disk, NOTICE_X, NOTICE_Y2, "blank.dsk", 9, YELLOW));

    // An archive without a cartridge gives its disk image to drive A.
    const std::string disk_zip = dir.file("disk/blank.zip");
    ASSERT_TRUE(make_zip(disk_zip, "Blank.DSK", std::string(737280, '\0')));
    r = run({"--until", "2500", "--shot", "2500:" + dir.file("diskzip.png"), disk_zip});
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture disk_from_zip = picture("diskzip.png");
    EXPECT_TRUE(shows(disk_from_zip, NOTICE_X, NOTICE_Y1, "File loaded !", 13, YELLOW));
    EXPECT_TRUE(shows(disk_from_zip, NOTICE_X, NOTICE_Y2, "blank.zip", 9, YELLOW));
    EXPECT_FALSE(std::filesystem::exists(dir.file("unzip.tmp")));
}

TEST_F(OpenFile, AFileThatCannotBeLoadedIsReportedAndTheMachineRunsOn) {
    write_file(dir.file("roms/empty.rom"), "");
    write_file(dir.file("notes.txt"), "text");
    write_file(dir.file("roms/nothing.zip"), "PK but not an archive");
    std::filesystem::create_directories(dir.file("roms/folder.rom"));
    // Longer than any path the file system takes (a 250-character file name loads).
    const std::string long_name = dir.path + "/" + std::string(4100, 'x') + ".rom";
    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {dir.file("roms/missing.rom"), "Can't load file: not found"},
        {dir.file("roms/folder.rom"), "Can't load file: not a file"},
        {dir.file("notes.txt"), "Can't load file: not a ROM, zip or disk image"},
        {dir.file("roms/empty.rom"), "Can't load file: unreadable or no usable image"},
        {dir.file("roms/nothing.zip"), "Can't load file: unreadable or no usable image"},
        {long_name, "Can't load file: its path is too long"},
    };
    for (const Case& c : cases) {
        const RunResult r = run({"--until", "3000", "--shot", "2500:" + dir.file("bad.png"), "--", c.path});
        ASSERT_EQ(r.status, 0) << c.path << "\n" << r.err;
        EXPECT_NE(r.err.find(c.path + ": " + c.text), std::string::npos) << r.err;
        const PlatPicture p = picture("bad.png");
        EXPECT_TRUE(shows(p, NOTICE_X, NOTICE_Y1, c.text, c.text.size(), RED)) << c.path;
        EXPECT_TRUE(cbios_shown(p)) << c.path;
        // The machine ran on: frames were emulated up to the end.
        EXPECT_GT(frames(r), 50u) << c.path;
    }
}

TEST_F(OpenFile, FilesDroppedOnTheWindowAreOpenedOneAfterTheOther) {
    const std::string rom = dir.file("roms/-hello world.rom");
    std::filesystem::copy_file(HELLO_ROM, rom);
    write_file(dir.file("notes.txt"), "text");
    // The start menu is left first; a refused file leaves the machine as it was, the cartridge
    // dropped next starts.
    press("SELECT", 2000);
    shot(3500, "refused.png");
    shot(4500, "loaded.png");
    shot(9000, "running.png");
    args.insert(args.end(), {"--drop", "3000:" + dir.file("notes.txt"), "--drop", "4000:" + rom});
    const RunResult r = go(9000);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture refused = picture("refused.png");
    EXPECT_TRUE(shows(refused, NOTICE_X, NOTICE_Y1, "Can't load file: not a ROM, zip or disk image", 45, RED));
    EXPECT_TRUE(cbios_shown(refused));
    EXPECT_TRUE(shows(picture("loaded.png"), NOTICE_X, NOTICE_Y2, "-hello world.rom", 16, YELLOW));
    EXPECT_TRUE(hello_shown(picture("running.png")));
}

TEST(RunnerFileArgs, BadOnesExit2WithUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"a.rom", "b.rom"}, {""}, {"--drop", "100"}, {"--drop", "x:a.rom"}, {"--drop", "100:"},
    };
    for (const auto& args : cases) {
        const RunResult r = run_program("pocketmsx-run", args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args[0];
    }
}

} // namespace
