// Loop timing through the whole program: a cartridge of our own (tests/asm/loop_timing.asm)
// counts passes of timed loops from one frame flag to the next and leaves loops of prefixed
// jumps from the frame interrupt, reporting on the printer port.
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(LoopTiming, EveryOpcodeFetchWaitsAndPrefixedJumpsEndTheBudget) {
    if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx1.rom")) GTEST_SKIP() << "needs C-BIOS";
    TempDir dir;
    ASSERT_TRUE(prepare_run_dir(dir.path));
    // A settings file that changes the model rebuilds the machine without cartridge A, so the
    // cartridge goes into slot B. The MSX1 at 60 Hz: 262 lines of 228 T-states a frame.
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/loop_timing.rom", dir.file("cartb.rom"));
    std::filesystem::create_directories(dir.file("set"));
    write_file(dir.file("set/carta.set"), "msx_version=0\nmsx_ntsc=1\n");
    const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--press", "Y@1300", "--until", "5000"});
    ASSERT_EQ(r.status, 0) << r.err;

    constexpr double FRAME = 262 * 228;
    std::vector<double> plain, prefixed;  // T-states per pass
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() != 7 || line[2] != ' ') continue;
        const double per_pass = FRAME / std::stoi(line.substr(3), nullptr, 16);
        if (line.starts_with("P5")) plain.push_back(per_pass);
        if (line.starts_with("DD")) prefixed.push_back(per_pass);
    }
    // Five fetches, 37 T-states on a bare Z80: 42 with one wait state in each. The same with
    // DD before the JP P: 4 more for the prefix, and its fetch waits too. A count may be one
    // pass off by where the frame flag falls in a pass (0.03 T-states a pass).
    ASSERT_EQ(plain.size(), 3u) << r.out;
    ASSERT_EQ(prefixed.size(), 3u) << r.out;
    for (double t : plain) EXPECT_NEAR(t, 37 + 5, 0.1) << r.out;
    for (double t : prefixed) EXPECT_NEAR(t, 41 + 6, 0.1) << r.out;
    // A loop of one prefixed jump was left from the third frame interrupt after it started.
    EXPECT_NE(r.out.find("JR ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("JP ok\n"), std::string::npos) << r.out;
}

} // namespace
