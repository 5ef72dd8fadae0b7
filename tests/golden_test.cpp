// Golden images: known software run through the whole program on the headless backend; the hash
// of the 272x228 ScreenBuffer at the end of each case must match its baseline.
//
// Every run writes the actual picture and hash to <build>/golden/<case>.png and .hash, so a
// failing case leaves the differing picture to look at. After a reviewed change,
// tests/golden/rebaseline.sh rewrites tests/golden/baselines.txt from the actual hashes.
#include "platform/headless.h"
#include "platform/png_io.h"
#include "startup.h"
#include "test_support.h"
#include "video/frame_output.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

struct GoldenCase {
    const char* name;
    const char* rom;      // MSXgl cartridge used as carta.rom, or "" for none
    int model;            // 0 MSX1, 1 MSX2, 2 MSX2+
    uint32_t until_ms;
    std::vector<HeadlessPress> presses;
    const char* settings = "";  // more lines for the game's settings file
};

// The first frame opens the main menu; Y leaves it shortly after, so the emulation starts then.
HeadlessPress leave_menu() { return HeadlessPress{headless_button_code("Y"), 1300, 100}; }

const std::vector<GoldenCase>& cases() {
    static const std::vector<GoldenCase> all = {
        {"cbios_msx1", "", 0, 5400, {leave_menu()}},
        {"cbios_msx2", "", 1, 5400, {leave_menu()}},
        {"cbios_msx2plus", "", 2, 5400, {leave_menu()}},
        {"msxgl_hello_msx2", "s_hello.rom", 1, 4400, {leave_menu()}},
        {"msxgl_text_msx2", "s_text.rom", 1, 5400, {leave_menu()}},
        {"msxgl_print_msx2", "s_print.rom", 1, 5400, {leave_menu()}},
        {"msxgl_sprite_msx2", "s_sprite.rom", 1, 5400, {leave_menu()}},
        {"msxgl_vdpcmd_msx2", "s_vdpcmd.rom", 1, 5400, {leave_menu()}},
        {"msxgl_draw_msx2", "s_draw.rom", 1, 5400, {leave_menu()}},
        // RIGHT held as the cursor key: the street scrolls by R#18 under a line-interrupt split,
        // its right edge masked by magnified sprites.
        {"msxgl_scroll_msx2plus", "s_scroll.rom", 2, 6400,
         {leave_menu(), HeadlessPress{headless_button_code("RIGHT"), 4000, 1500}}, "kiv_reverse_analog=1\n"},
    };
    return all;
}

std::map<std::string, std::string> load_baselines() {
    std::map<std::string, std::string> b;
    std::ifstream f(POCKETMSX_SOURCE_DIR "/tests/golden/baselines.txt");
    std::string name, hash;
    while (f >> name >> hash)
        if (!name.empty() && name[0] != '#') b[name] = hash;
    return b;
}

std::string screen_hash() {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    const auto* p = reinterpret_cast<const uint8_t*>(screen_buffer);
    for (size_t i = 0; i < sizeof screen_buffer; ++i) h = (h ^ p[i]) * 1099511628211ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

// Readable names in test output instead of a byte dump.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, ScreenMatchesBaseline) {
    const GoldenCase& c = GetParam();
    const std::string shared = POCKETMSX_SHARED_DIR "/testdata/msxgl";
    if (*c.rom && !std::filesystem::exists(shared)) GTEST_SKIP() << "needs " << shared;

    TempDir dir;
    ASSERT_TRUE(prepare_run_dir(dir.path));
    if (*c.rom) std::filesystem::copy_file(shared + "/" + c.rom, dir.file("carta.rom"));
    std::filesystem::create_directories(dir.file("set"));
    write_file(dir.file("set/carta.set"), "msx_version=" + std::to_string(c.model) + "\n" + c.settings);

    HeadlessConfig cfg;
    cfg.until_ms = c.until_ms;
    cfg.presses = c.presses;
    headless_configure(cfg);
    int status;
    {
        ScopedCwd cwd(dir.path);
        status = pocketmsx_main();
    }
    ASSERT_EQ(status, 0);

    const std::string out_dir = POCKETMSX_BIN_DIR "/../golden";
    std::filesystem::create_directories(out_dir);
    const std::string actual = screen_hash();
    png_write_rgb565((out_dir + "/" + c.name + ".png").c_str(), screen_buffer, SCREEN_W, SCREEN_H, SCREEN_W);
    std::ofstream(out_dir + "/" + c.name + ".hash") << c.name << " " << actual << "\n";

    const auto baselines = load_baselines();
    const auto it = baselines.find(c.name);
    ASSERT_NE(it, baselines.end()) << "no baseline for " << c.name << "; look at " << out_dir << "/" << c.name
                                   << ".png and run tests/golden/rebaseline.sh";
    EXPECT_EQ(actual, it->second) << "the picture differs: see " << out_dir << "/" << c.name << ".png";
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<GoldenCase>& i) { return std::string(i.param.name); });

} // namespace
