// The settings reader: comments, case-blind keys, values, and the rebuild at the end that keeps
// the machine's media.
#include "machine/cartridge.h"
#include "machine/frontend_hooks.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct SettingsFixture : testing::Test {
    TempDir dir;
    void SetUp() override {
        frontend_hooks_reset();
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

TEST_F(SettingsFixture, EveryKeyReachesItsOwnField) {
    // Every key, in an order of its own, each with a value of its own (the model and RAM
    // size are ones a rebuild keeps as they are).
    load("msx_rom_type=14\nmsx_ram_pages=8\nmsx_version=0\nmsx_ntsc=13\nmsx_view_fps=12\n"
         "msx_auto_fire_period=11\nmsx_speed_limiter=10\nmsx_vsync=9\nmsx_render_mode=8\nmsx_use_8950=7\n"
         "msx_use_2413=6\nmsx_snd_enable=5\nkiv_sound_volume=4\nkiv_skip_max_frame=3\nkiv_reverse_analog=2\n"
         "kiv_cpu_clock=1\n");
    const FrontendPrefs& f = settings;
    const MachineSettings& m = settings;
    EXPECT_EQ(f.kiv_cpu_clock, 1);
    EXPECT_EQ(f.kiv_reverse_analog, 2);
    EXPECT_EQ(f.kiv_skip_max_frame, 3);
    EXPECT_EQ(f.kiv_sound_volume, 4);
    EXPECT_EQ(f.msx_snd_enable, 5);
    EXPECT_EQ(m.msx_use_2413, 6);
    EXPECT_EQ(m.msx_use_8950, 7);
    EXPECT_EQ(f.msx_render_mode, 8);
    EXPECT_EQ(f.msx_vsync, 9);
    EXPECT_EQ(f.msx_speed_limiter, 10);
    EXPECT_EQ(f.msx_auto_fire_period, 11);
    EXPECT_EQ(f.msx_view_fps, 12);
    EXPECT_EQ(m.msx_ntsc, 13);
    EXPECT_EQ(m.msx_version, 0);
    EXPECT_EQ(m.msx_ram_pages, 8);
    EXPECT_EQ(m.msx_rom_type, 14);
}

TEST_F(SettingsFixture, NtscKeyIsCaseBlindAndEmptyReadsPal) {
    load("MSX_NTSC=0\n");
    EXPECT_EQ(settings.msx_ntsc, 0);
    load("msx_ntsc=1\n");
    EXPECT_EQ(settings.msx_ntsc, 1);
    load("msx_ntsc=\n");
    EXPECT_EQ(settings.msx_ntsc, 0);
}

// A machine started on C-BIOS with a cartridge of its own: a rebuild fills RAM with 0xFF again,
// so a marker left in RAM tells whether one happened.
struct SettingsRebuild : SettingsFixture {
    std::unique_ptr<ScopedCwd> cwd;
    std::string cart;
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(prepare_run_dir(dir.path)) << "C-BIOS must be installed in " POCKETMSX_CBIOS_DIR;
        cwd = std::make_unique<ScopedCwd>(dir.path);
        cart.assign(0x4000, '\x5A');
        cart[0] = 'A';
        cart[1] = 'B';
        write_file(dir.file("carta.rom"), cart);
        headless_configure({});
        ASSERT_EQ(machine_start(), 1);
        mem.ram[0] = 0x12;
    }
    void TearDown() override {
        machine_trash();
        cwd.reset();
    }
    bool rebuilt() const { return mem.ram[0] == 0xFF; }
    bool cartridge_a_in() const {
        return std::strcmp(media.cart[0], "carta.rom") == 0 && carts[0].rom && carts[0].rom_size >= cart.size() &&
               std::memcmp(carts[0].rom, cart.data(), cart.size()) == 0;
    }
};

TEST_F(SettingsRebuild, UnchangedModelDoesNotRebuild) {
    load("msx_version=1\nmsx_ram_pages=16\nmsx_ntsc=0\nmsx_use_2413=1\n");
    EXPECT_FALSE(rebuilt());
    EXPECT_TRUE(cartridge_a_in());
    // On the MSX2 the video standard is the chip's power-on 50/60 Hz bit: the running machine
    // keeps its frame, the next reset starts at 50 Hz.
    EXPECT_EQ(machine_cfg.cycles_per_frame, 59736);
    machine_reset(false);
    EXPECT_EQ(vdp.reg[9] & 0x02, 0x02);
    EXPECT_EQ(machine_cfg.cycles_per_frame, 71364);
}

TEST_F(SettingsRebuild, ModelChangeRebuildsAtTheEndAndKeepsTheCartridge) {
    // Two changes of the model and one of the RAM size: the machine is built with the final
    // values, the keys after them applied, and cartridge A still in.
    load("msx_version=0\nmsx_ram_pages=8\nmsx_version=2\nkiv_skip_max_frame=3\n");
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(settings.msx_version, 2);
    EXPECT_EQ(settings.msx_ram_pages, 8);
    EXPECT_EQ(mem.ram_pages, 8u);
    EXPECT_EQ(settings.kiv_skip_max_frame, 3);
    EXPECT_TRUE(cartridge_a_in());
}

TEST_F(SettingsRebuild, MapperChangeRebuildsWithTheTypeChosen) {
    load("msx_rom_type=3\n");
    EXPECT_TRUE(rebuilt());
    EXPECT_TRUE(cartridge_a_in());
    EXPECT_EQ(carts[0].cart_type, CART_KONAMI5);
    mem.ram[0] = 0x12;
    load("msx_rom_type=3\nkiv_skip_max_frame=2\n");
    EXPECT_FALSE(rebuilt());
    load("msx_rom_type=0\n");
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(carts[0].cart_type, CART_UNKNOWN);  // back to the guess, which skips 16 KB images
}

TEST_F(SettingsFixture, UnreadableFileChangesNothing) {
    settings.kiv_sound_volume = 4;
    EXPECT_FALSE(settings_load_file(dir.file("missing.set").c_str()));
    EXPECT_EQ(settings.kiv_sound_volume, 4);
}

} // namespace
