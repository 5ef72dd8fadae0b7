// The settings reader: comments, case-blind keys, values, and the one rebuild at the end.
#include "machine/frontend_hooks.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

// Every machine rebuild; the test binary is linked with --wrap for it (see tests/CMakeLists.txt).
static int rebuilds = 0;
extern "C" {
int __real__Z15machine_restartv();
int __wrap__Z15machine_restartv() {
    ++rebuilds;
    return __real__Z15machine_restartv();
}
}

namespace {

struct SettingsFixture : testing::Test {
    TempDir dir;
    void SetUp() override {
        frontend_hooks_reset();
        rebuilds = 0;
        settings_apply_defaults();
        std::strcpy(media.cart[0], "carta.rom");
    }
    void load(const std::string& text) {
        write_file(dir.file("s.set"), text);
        settings_load_file(dir.file("s.set").c_str());
    }
};

TEST_F(SettingsFixture, DefaultsMatchTheTable) {
    EXPECT_EQ(settings.msx_version, 1);
    EXPECT_EQ(settings.msx_ram_pages, 16);
    EXPECT_EQ(settings.msx_ntsc, 1);
    EXPECT_EQ(settings.msx_speed_limiter, 60);
    EXPECT_EQ(settings.msx_render_mode, 1);
    EXPECT_EQ(settings.msx_snd_enable, 1);
    EXPECT_EQ(settings.msx_auto_fire_period, 6);
    EXPECT_EQ(settings.kiv_cpu_clock, 200);
    EXPECT_EQ(settings.kiv_sound_volume, 1);
    EXPECT_EQ(machine_cfg.cycles_per_frame, 59736);
}

TEST_F(SettingsFixture, LinesAndValues) {
    struct Case {
        const char* text;
        int32_t Settings::*field;
        int32_t expected;
    };
    const Case cases[] = {
        {"kiv_sound_volume=7\n", &Settings::kiv_sound_volume, 7},
        {"KIV_SOUND_VOLUME=8\r\n", &Settings::kiv_sound_volume, 8},       // keys are case-blind
        {"#kiv_sound_volume=9\n", &Settings::kiv_sound_volume, 1},        // comment line
        {"kiv_sound_volume 9\n", &Settings::kiv_sound_volume, 1},         // no "="
        {"kiv_sound_volume=\n", &Settings::kiv_sound_volume, 0},          // missing value reads 0
        {"kiv_sound_volume=  -3x\n", &Settings::kiv_sound_volume, -3},    // blanks, sign, stop at non-digit
        {"kiv_sound_volume=abc\n", &Settings::kiv_sound_volume, 0},       // letters read 0
        {"kiv_sound_volume=99999999999999\n", &Settings::kiv_sound_volume, INT32_MAX},
        {"unknown_key=5\nmsx_view_fps=1", &Settings::msx_view_fps, 1},     // unknown ignored, no final newline
        {"msx_speed_limiter=0\n", &Settings::msx_speed_limiter, 0},
    };
    for (const Case& c : cases) {
        settings_apply_defaults();
        load(c.text);
        EXPECT_EQ(settings.*c.field, c.expected) << c.text;
    }
}

TEST_F(SettingsFixture, NtscKeyChoosesCyclesPerFrame) {
    load("MSX_NTSC=0\n");
    EXPECT_EQ(machine_cfg.cycles_per_frame, 71364);
    load("msx_ntsc=1\n");
    EXPECT_EQ(machine_cfg.cycles_per_frame, 59736);
    load("msx_ntsc=\n");
    EXPECT_EQ(settings.msx_ntsc, 0);
    EXPECT_EQ(machine_cfg.cycles_per_frame, 71364);
}

TEST_F(SettingsFixture, UnchangedModelDoesNotRebuild) {
    load("msx_version=1\nmsx_ram_pages=16\n");
    EXPECT_EQ(rebuilds, 0);
    EXPECT_STREQ(media.cart[0], "carta.rom");
}

TEST_F(SettingsFixture, ModelChangeRebuildsOnceAtTheEnd) {
    // Two changes of the model and one of the RAM size: still one rebuild, with the final values,
    // and the keys after them are applied before it.
    load("msx_version=0\nmsx_ram_pages=8\nmsx_version=2\nkiv_skip_max_frame=3\n");
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(settings.msx_version, 2);
    EXPECT_EQ(settings.msx_ram_pages, 8);
    EXPECT_EQ(settings.kiv_skip_max_frame, 3);
    EXPECT_STREQ(media.cart[0], "carta.rom");  // the rebuild keeps the cartridge
}

TEST_F(SettingsFixture, LongLinesAreReadInPieces) {
    // A 600-character comment: its tail is read as a line of its own, which holds a valid key.
    std::string text = "#" + std::string(510, 'x') + "kiv_sound_volume=5\n";
    load(text);
    EXPECT_EQ(settings.kiv_sound_volume, 5);
    // A huge line without "=" changes nothing and overflows nothing.
    settings_apply_defaults();
    load(std::string(100000, 'y') + "\n");
    EXPECT_EQ(settings.kiv_sound_volume, 1);
}

TEST_F(SettingsFixture, UnreadableFileChangesNothing) {
    settings.kiv_sound_volume = 4;
    settings_load_file(dir.file("missing.set").c_str());
    EXPECT_EQ(settings.kiv_sound_volume, 4);
    EXPECT_EQ(rebuilds, 0);
}

} // namespace
