// The headless runner's command line and its determinism.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

TEST(Runner, HelpPrintsUsage) {
    const RunResult r = run_program("pocketmsx-run", {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: pocketmsx-run"), std::string::npos);
    EXPECT_NE(r.out.find("--press"), std::string::npos);
}

TEST(Runner, BadArgumentsExit2WithUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--until"},
        {"--until", "12x"},
        {"--until", "-5"},
        {"--frames", "0"},
        {"--press", "FIRE@100"},
        {"--press", "A"},
        {"--press", "A@"},
        {"--press", "A@100:"},
        {"--shot", "100"},
        {"--shot", "x:file.png"},
        {"--shot", "100:"},
        {"--wav", ""},
    };
    for (const auto& args : cases) {
        const RunResult r = run_program("pocketmsx-run", args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args[0];
    }
}

TEST(Runner, MissingDirectoryIsAStartFailure) {
    const RunResult r = run_program("pocketmsx-run", {"--dir", "/nonexistent/pocketmsx", "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/nonexistent/pocketmsx"), std::string::npos);
}

TEST(Runner, MissingSystemRomStopsWithAMessage) {
    TempDir d;
    // Everything but the system ROMs: the keyboard skin is needed before they are looked for.
    std::filesystem::copy(POCKETMSX_ASSETS_DIR, d.path, std::filesystem::copy_options::recursive);
    const RunResult r = run_program("pocketmsx-run", {"--dir", d.path, "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"msx2.rom\" is missing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(d.path), std::string::npos) << r.err;
}

TEST(Runner, StatsLineAndFrameLimit) {
    TempDir d;
    ASSERT_TRUE(prepare_run_dir(d.path));
    const RunResult r = run_program("pocketmsx-run", {"--dir", d.path, "--frames", "30", "--stats", "--press", "Y@1200"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("frames=30 virtual_ms="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" wall_s="), std::string::npos);
    EXPECT_NE(r.err.find(" fps="), std::string::npos);
}

TEST(Runner, UntilStopsAtVirtualTime) {
    TempDir d;
    ASSERT_TRUE(prepare_run_dir(d.path));
    const RunResult r = run_program("pocketmsx-run", {"--dir", d.path, "--until", "3000", "--stats", "--press", "Y@1200"});
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long long frames = 0, ms = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "frames=%llu virtual_ms=%llu", &frames, &ms), 2) << r.err;
    // It stops at the first frame boundary at or after 3000 ms. Start-up takes a little over one
    // virtual second (the sound device settles for 1000 ms), and the first frame opens the main
    // menu, which Y leaves at about 1300 ms, so about 1.7 seconds of frames run. The MSX2's
    // C-BIOS (its European build) switches the video chip to 50 Hz at once: frames of 19.936 ms,
    // about 85 of them (102 at 60 Hz).
    EXPECT_GE(ms, 3000u);
    EXPECT_LT(ms, 3020u);
    EXPECT_GE(frames, 83u);
    EXPECT_LE(frames, 90u);
}

TEST(Runner, SameArgumentsSameBytes) {
    TempDir d;
    ASSERT_TRUE(prepare_run_dir(d.path));
    const std::vector<std::string> a = {"--dir", d.path, "--until", "500", "--press", "A@100:50",
                                        "--shot", "200:" + d.file("a.png"), "--wav", d.file("a.wav")};
    const std::vector<std::string> b = {"--dir", d.path, "--until", "500", "--press", "A@100:50",
                                        "--shot", "200:" + d.file("b.png"), "--wav", d.file("b.wav")};
    ASSERT_EQ(run_program("pocketmsx-run", a).status, 0);
    ASSERT_EQ(run_program("pocketmsx-run", b).status, 0);
    const std::string png = read_file(d.file("a.png"));
    EXPECT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png, read_file(d.file("b.png")));
    EXPECT_EQ(read_file(d.file("a.wav")), read_file(d.file("b.wav")));
}

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// The WAV file is written while the run goes on and completed at the end: its header gives the
// sizes of what follows, and a file that cannot be written leaves nothing behind.
TEST(Runner, WavHeaderGivesTheSizesAndFailuresLeaveNothing) {
    TempDir d;
    ASSERT_TRUE(prepare_run_dir(d.path));
    ASSERT_EQ(run_program("pocketmsx-run", {"--dir", d.path, "--press", "Y@1300", "--until", "2500", "--wav", d.file("a.wav")}).status, 0);
    const std::string wav = read_file(d.file("a.wav"));
    ASSERT_GT(wav.size(), 44u + 4 * 44100 / 2);  // over half a second of sound after the start menu
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(le32(wav, 40) % 4, 0u);
    EXPECT_FALSE(std::filesystem::exists(d.file("a.wav.part")));

    const RunResult r = run_program("pocketmsx-run", {"--dir", d.path, "--until", "500", "--wav", d.file("no/such/dir/b.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + d.file("no/such/dir/b.wav")), std::string::npos) << r.err;

    // Without the keyboard skin the program stops at start-up: no sound file, whole or partial.
    std::filesystem::remove_all(d.file("graphics"));
    EXPECT_EQ(run_program("pocketmsx-run", {"--dir", d.path, "--until", "500", "--wav", d.file("c.wav")}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(d.file("c.wav")));
    EXPECT_FALSE(std::filesystem::exists(d.file("c.wav.part")));
}

} // namespace
