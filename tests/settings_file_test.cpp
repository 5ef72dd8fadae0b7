// The game's settings file and the settings menu's working copy.
#include "frontend/cpu_clock.h"
#include "frontend/display.h"
#include "frontend/game.h"
#include "frontend/settings_file.h"
#include "machine/cartridge.h"
#include "machine/frontend_hooks.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "test_support.h"
#include "video/frame_output.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Exercises the path of the settings between the files under "set", the live settings and the
// menu's working copy settings_edit. Saving writes the live values to a file named after the
// current game, or to carta.set when there is none; loading starts from defaults, then lays the
// global file and the game's own over them. The menu's path is settings_begin_edit, changes to
// settings_edit, then settings_commit. Loads and commits rebuild the machine when the model, RAM
// size or mapper changes, which the fixture detects through a marker byte in RAM. The text here is
// what a save of untouched defaults must produce.
const char* const DEFAULT_FILE =
    "kiv_cpu_clock=200\n"
    "kiv_reverse_analog=0\n"
    "kiv_skip_max_frame=0\n"
    "kiv_sound_volume=1\n"
    "msx_snd_enable=1\n"
    "msx_use_2413=0\n"
    "msx_use_8950=0\n"
    "msx_render_mode=1\n"
    "msx_vsync=0\n"
    "msx_speed_limiter=60\n"
    "msx_auto_fire_period=6\n"
    "msx_view_fps=0\n"
    "msx_ntsc=1\n"
    "msx_version=1\n"
    "msx_ram_pages=16\n"
    "msx_rom_type=0\n";

// A machine started on C-BIOS with cartridge A in a working directory with a "set" directory.
// A rebuild fills RAM with 0xFF again: a marker left in RAM tells whether one happened since.
class SettingsFile : public testing::Test {
protected:
    TempDir dir;
    // Held by pointer so that TearDown can end the change of directory itself, before the
    // temporary directory goes away.
    std::unique_ptr<ScopedCwd> cwd;
    std::string cart;
    void SetUp() override {
        frontend_hooks_reset();
        ASSERT_TRUE(prepare_run_dir(dir.path)) << "C-BIOS must be installed in " POCKETMSX_CBIOS_DIR;
        // Has to precede machine_start and every save or load, because "carta.rom" and the "set"
        // files are named relative to the working directory.
        cwd = std::make_unique<ScopedCwd>(dir.path);
        settings_apply_defaults();
        clock_set_mhz(200);
        game_set_name("");
        // A 16 KB image beginning with "AB", the mark of an MSX cartridge ROM; the 0x5A filler
        // gives cartridge_a_in something recognisable to compare.
        cart.assign(0x4000, '\x5A');
        cart[0] = 'A';
        cart[1] = 'B';
        write_file(dir.file("carta.rom"), cart);
        std::strcpy(media.cart[0], "carta.rom");
        // A save does not create this directory; without it settings_save_game returns 1.
        ASSERT_EQ(::mkdir(dir.file("set").c_str(), 0755), 0);
        headless_configure({});
        ASSERT_EQ(machine_start(), 1);
        // Must follow machine_start, whose RAM fill would wipe the marker.
        mark();
    }
    void TearDown() override {
        // The machine is taken down while its working directory is still the current one.
        machine_trash();
        cwd.reset();
    }
    static void mark() { mem.ram[0] = 0x12; }
    // Tells about the time since the last mark() alone, so a test that has already seen a rebuild
    // must mark again before it can expect false.
    static bool rebuilt() { return mem.ram[0] == 0xFF; }
    // The pointer and size are tested before memcmp reads the image. The size may exceed the
    // file's, so just the first cart.size() bytes are compared.
    bool cartridge_a_in() const {
        return std::strcmp(media.cart[0], "carta.rom") == 0 && carts[0].rom && carts[0].rom_size >= cart.size() &&
               std::memcmp(carts[0].rom, cart.data(), cart.size()) == 0;
    }
};

// ---- saving ------------------------------------------------------------------------------------

TEST_F(SettingsFile, SaveWithNoGameWritesCartaWithEveryKey) {
    ASSERT_EQ(settings_save_game(), 0);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), DEFAULT_FILE);
    // A save goes through a temporary file beside the target, which must be gone after success.
    EXPECT_FALSE(file_exists(dir.file("set/carta.set.tmp")));
}

TEST_F(SettingsFile, SaveWritesEveryFieldInOrder) {
    // Consecutive numbers give each field its own value, 100 for the clock up to 113 for the
    // model, so two swapped keys would show in the text. Such values also prove that saving writes
    // what is stored without limiting it.
    int32_t v = 100;
    settings.kiv_cpu_clock = v++;
    settings.kiv_reverse_analog = v++;
    settings.kiv_skip_max_frame = v++;
    settings.kiv_sound_volume = v++;
    settings.msx_snd_enable = v++;
    settings.msx_use_2413 = v++;
    settings.msx_use_8950 = v++;
    settings.msx_render_mode = v++;
    settings.msx_vsync = v++;
    settings.msx_speed_limiter = v++;
    settings.msx_auto_fire_period = v++;
    settings.msx_view_fps = v++;
    settings.msx_ntsc = v++;
    settings.msx_version = v++;
    settings.msx_ram_pages = -1;
    settings.msx_rom_type = 4;
    // The directory and the extension are dropped and the space is kept, which gives "set/Some
    // Game.set".
    game_set_name("disk/Some Game.dsk");
    ASSERT_EQ(settings_save_game(), 0);
    EXPECT_EQ(read_file(dir.file("set/Some Game.set")),
              "kiv_cpu_clock=100\nkiv_reverse_analog=101\nkiv_skip_max_frame=102\n"
              "kiv_sound_volume=103\nmsx_snd_enable=104\nmsx_use_2413=105\nmsx_use_8950=106\n"
              "msx_render_mode=107\nmsx_vsync=108\nmsx_speed_limiter=109\n"
              "msx_auto_fire_period=110\nmsx_view_fps=111\nmsx_ntsc=112\nmsx_version=113\n"
              "msx_ram_pages=-1\nmsx_rom_type=4\n");
    EXPECT_FALSE(file_exists(dir.file("set/carta.set")));
}

// The main menu's output level lives in the global file beside the keys of the table.
TEST_F(SettingsFile, MixerLevelIsMergedIntoTheGlobalFile) {
    // The argument is the fallback, returned when the file holds no level.
    EXPECT_EQ(settings_read_mixer_level(70), 70) << "no file";
    ASSERT_EQ(settings_save_mixer_level(55), 0);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), "kiv_mixer_level=55\n");
    EXPECT_EQ(settings_read_mixer_level(70), 55);

    // Other lines stay as they are (comments, unknown keys, a last line without its line feed);
    // an earlier level, whatever its case, is replaced; the level is kept within 0..100.
    write_file(dir.file("set/carta.set"), "# mine\nmsx_version=2\nKIV_MIXER_LEVEL=10\nother=1");
    EXPECT_EQ(settings_read_mixer_level(70), 10);
    // 130 is stored as 100. The old level line is removed and the new one goes at the end, so
    // "other=1" must first gain the line feed it lacked.
    ASSERT_EQ(settings_save_mixer_level(130), 0);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), "# mine\nmsx_version=2\nother=1\nkiv_mixer_level=100\n");
    write_file(dir.file("set/carta.set"), "kiv_mixer_level=-5\n");
    // The range is enforced on reading too, since a file edited by hand can hold -5.
    EXPECT_EQ(settings_read_mixer_level(70), 0);

    // Saving carta's settings keeps the level; another game's file never holds it.
    ASSERT_EQ(settings_save_mixer_level(40), 0);
    ASSERT_EQ(settings_save_game(), 0);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), std::string(DEFAULT_FILE) + "kiv_mixer_level=40\n");
    game_set_name("zork.rom");
    ASSERT_EQ(settings_save_game(), 0);
    EXPECT_EQ(read_file(dir.file("set/zork.set")), DEFAULT_FILE);
    // zork is the current game, yet the level still comes from carta.set.
    EXPECT_EQ(settings_read_mixer_level(70), 40);
}

TEST_F(SettingsFile, FailedSaveReturnsOneAndKeepsTheOldFile) {
    const std::string old = "msx_ntsc=0\n# the user's own notes\n";
    write_file(dir.file("set/carta.set"), old);
    settings.msx_ntsc = 1;

    // The temporary file cannot be created where a directory has its name.
    ASSERT_EQ(::mkdir(dir.file("set/carta.set.tmp").c_str(), 0755), 0);
    // Failure is reported as 1, and the old text survives because the target is not touched before
    // the temporary file exists.
    EXPECT_EQ(settings_save_game(), 1);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), old);
    ::rmdir(dir.file("set/carta.set.tmp").c_str());

    // No set directory at all.
    game_set_name("elsewhere");
    ::rename(dir.file("set").c_str(), dir.file("moved").c_str());
    EXPECT_EQ(settings_save_game(), 1);
    EXPECT_FALSE(file_exists(dir.file("set")));
    EXPECT_EQ(read_file(dir.file("moved/carta.set")), old);
}

TEST_F(SettingsFile, SaveReplacesAnOlderFile) {
    // 5000 bytes are far more than the new text, so writing over the old file without cutting it
    // would leave a tail of '#'.
    write_file(dir.file("set/carta.set"), std::string(5000, '#'));
    ASSERT_EQ(settings_save_game(), 0);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), DEFAULT_FILE);
}

// ---- loading -----------------------------------------------------------------------------------

TEST_F(SettingsFile, SavedFileLoadsBack) {
    // The three values differ from the defaults 0, 0 and 6, so after the reset below they can come
    // back just from the file.
    settings.kiv_skip_max_frame = 3;
    settings.msx_vsync = 1;
    settings.msx_auto_fire_period = 15;
    ASSERT_EQ(settings_save_game(), 0);
    settings_apply_defaults();
    settings_load_game();
    EXPECT_EQ(settings.kiv_skip_max_frame, 3);
    EXPECT_EQ(settings.msx_vsync, 1);
    EXPECT_EQ(settings.msx_auto_fire_period, 15);
    EXPECT_FALSE(rebuilt());  // same model and RAM
}

TEST_F(SettingsFile, ChosenFileIsAnOverlayWithCaseBlindKeys) {
    // Both start away from their defaults: the volume must stay 7 because its line is a comment,
    // and the frame-rate display must drop from 1 to 0 because "abc" reads as 0.
    settings.kiv_sound_volume = 7;
    settings.msx_view_fps = 1;
    write_file(dir.file("set/other.set"),
               "MSX_NTSC=0\n"
               "msx_speed_limiter= 50\n"
               "Msx_View_Fps=abc\n"
               "#kiv_sound_volume=3\n");
    // Keys the file lacks keep their live values here; settings_load_game, in contrast, resets to
    // defaults first.
    EXPECT_TRUE(settings_load_file("./set/other.set"));
    EXPECT_EQ(settings.msx_ntsc, 0);
    EXPECT_EQ(settings.msx_speed_limiter, 50);
    EXPECT_EQ(settings.msx_view_fps, 0);
    EXPECT_EQ(settings.kiv_sound_volume, 7);
    EXPECT_EQ(settings.msx_version, 1);
    EXPECT_EQ(settings.msx_render_mode, 1);
    EXPECT_FALSE(rebuilt());
}

TEST_F(SettingsFile, GameStartsFromTheDefaultsAndTheGlobalFile) {
    // What the game before left in force shows through nowhere.
    write_file(dir.file("set/carta.set"), "msx_ntsc=0\nkiv_sound_volume=4\n");
    write_file(dir.file("set/partial.set"), "kiv_skip_max_frame=2\nkiv_sound_volume=6\n");
    const struct {
        const char* game;
        int32_t skip, volume;
    } cases[] = {
        {"nothing-here.rom", 0, 4},  // no file of its own: the global one
        {"partial.rom", 2, 6},       // its own file over the global one
        {"", 0, 4},                  // no game: the global file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        // Each field is set to something the load must not leave behind. With "partial.rom", for
        // instance, the skip goes from 9 to the file's 2, while msx_ntsc goes from 1 to the global
        // file's 0.
        settings.msx_ntsc = 1;
        settings.kiv_skip_max_frame = 9;
        settings.msx_view_fps = 1;
        settings.msx_render_mode = 2;
        settings.msx_auto_fire_period = 3;
        game_set_name(c.game);
        settings_load_game();
        EXPECT_EQ(settings.msx_ntsc, 0);
        EXPECT_EQ(settings.kiv_skip_max_frame, c.skip);
        EXPECT_EQ(settings.kiv_sound_volume, c.volume);
        EXPECT_EQ(settings.msx_view_fps, 0);
        EXPECT_EQ(settings.msx_render_mode, 1);
        // Neither file names this key, so the value is the 10 a game load starts from, not the 6
        // that settings_apply_defaults gives.
        EXPECT_EQ(settings.msx_auto_fire_period, 10);  // the joystick options' start value
    }
    EXPECT_FALSE(rebuilt());
}

TEST_F(SettingsFile, MapperChoiceIsTheGamesOwnAndANewOneRebuilds) {
    // carta.set is the global file and carta.rom's own: its choice goes to no other game.
    write_file(dir.file("set/carta.set"), "msx_rom_type=3\nkiv_sound_volume=4\n");
    write_file(dir.file("set/chosen.set"), "msx_rom_type=6\n");
    write_file(dir.file("set/older.set"), "kiv_skip_max_frame=2\n");  // from before the key
    // The order of the rows matters, as each load is compared with the type the row before left.
    // From the default 0 the types run 3, 0, 0, 6, 6, so the third and fifth rows rebuild nothing.
    const struct {
        const char* game;
        int32_t rom_type;
        bool rebuilt;
    } cases[] = {
        {"", 3, true},
        {"nothing-here.rom", 0, true},
        {"older.rom", 0, false},
        {"chosen.rom", 6, true},
        {"chosen.rom", 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        // A rebuild in the previous round has overwritten the marker, so it is set afresh.
        mark();
        game_set_name(c.game);
        settings_load_game();
        EXPECT_EQ(settings.msx_rom_type, c.rom_type);
        EXPECT_EQ(settings.kiv_sound_volume, 4);
        EXPECT_EQ(rebuilt(), c.rebuilt);
        EXPECT_TRUE(cartridge_a_in());
        // The image is in slot A with the type chosen; 16 KB are never guessed.
        EXPECT_EQ(carts[0].cart_type, c.rom_type ? CartType(c.rom_type - 1) : CART_UNKNOWN);
    }
}

TEST_F(SettingsFile, ModelChangeInTheGameFileRebuildsWithTheGameIn) {
    game_set_name("roms/game.rom");
    write_file(dir.file("set/game.set"), "msx_version=2\nmsx_ram_pages=32\n");
    settings_load_game();
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(settings.msx_version, 2);
    // Read from the memory map, not the settings, to show that the machine itself was built with
    // the new size.
    EXPECT_EQ(mem.ram_pages, 32u);
    // The game's name picks the settings file but not the image: slot A still holds carta.rom
    // while the name is "game".
    EXPECT_TRUE(cartridge_a_in());
    EXPECT_STREQ(current_game_name(), "game");
}

// ---- the working copy --------------------------------------------------------------------------

TEST_F(SettingsFile, BeginEditCopiesTheShownFields) {
    settings.kiv_sound_volume = 5;
    settings.msx_version = 2;
    settings.msx_render_mode = 2;
    settings.kiv_cpu_clock = 300;
    settings_begin_edit();
    EXPECT_EQ(settings_edit.kiv_sound_volume, 5);
    EXPECT_EQ(settings_edit.msx_version, 2);
    EXPECT_EQ(settings_edit.msx_render_mode, 2);
    EXPECT_EQ(settings_edit.kiv_cpu_clock, 300);
    // This and the speed limit were left at their defaults, so the copy takes over unchanged
    // fields as well.
    EXPECT_EQ(settings_edit.msx_ram_pages, 16);
    EXPECT_EQ(settings_edit.msx_speed_limiter, 60);
}

TEST_F(SettingsFile, CommitAppliesEverythingWithoutRestartForTheSameModel) {
    settings_begin_edit();
    settings_edit.msx_snd_enable = 0;
    settings_edit.msx_use_2413 = 1;
    settings_edit.msx_use_8950 = 1;
    settings_edit.kiv_sound_volume = 9;
    settings_edit.msx_ntsc = 0;
    settings_edit.msx_speed_limiter = 30;
    settings_edit.kiv_skip_max_frame = 4;
    settings_edit.msx_view_fps = 1;
    settings_edit.msx_render_mode = 2;
    settings_edit.kiv_cpu_clock = 250;
    // Any count above zero will do; the commit has to bring it back to 0.
    pacing.present_countdown = 3;
    settings_commit();
    EXPECT_FALSE(rebuilt());
    EXPECT_EQ(settings.msx_snd_enable, 0);
    EXPECT_EQ(settings.msx_use_2413, 1);
    EXPECT_EQ(settings.msx_use_8950, 1);
    EXPECT_EQ(settings.kiv_sound_volume, 9);
    EXPECT_EQ(settings.msx_ntsc, 0);
    EXPECT_EQ(settings.msx_speed_limiter, 30);
    EXPECT_EQ(settings.kiv_skip_max_frame, 4);
    EXPECT_EQ(settings.msx_view_fps, 1);
    EXPECT_EQ(settings.msx_render_mode, 2);
    EXPECT_EQ(pacing.present_countdown, 0);
    EXPECT_EQ(settings.kiv_cpu_clock, 250);
    // The commit must also set the clock, which the fixture left at 200, and not just store the
    // number.
    EXPECT_EQ(clock_get_mhz(), 250);

    // A second round takes the video standard back from 0 to 1, so the change is seen in both
    // directions without a rebuild.
    settings_begin_edit();
    settings_edit.msx_ntsc = 1;
    settings_commit();
    EXPECT_EQ(settings.msx_ntsc, 1);
    EXPECT_FALSE(rebuilt());
}

TEST_F(SettingsFile, CommitWithANewModelRebuildsWithTheGameIn) {
    game_set_name("roms/game.rom");
    settings_begin_edit();
    settings_edit.msx_version = 0;
    settings_commit();
    EXPECT_TRUE(rebuilt());
    EXPECT_TRUE(cartridge_a_in());
    EXPECT_STREQ(current_game_name(), "game");
    // Committing again with the same values rebuilds nothing.
    mark();
    settings_begin_edit();
    settings_commit();
    EXPECT_FALSE(rebuilt());

    // No new mark is needed, as the commit before rebuilt nothing and the marker is still in RAM.
    settings_begin_edit();
    settings_edit.msx_ram_pages = 32;
    settings_commit();
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(mem.ram_pages, 32u);
    EXPECT_TRUE(cartridge_a_in());

    // A new mapper starts the game again on it.
    mark();
    settings_begin_edit();
    settings_edit.msx_rom_type = 1 + CART_ASCII8;
    settings_commit();
    EXPECT_TRUE(rebuilt());
    EXPECT_TRUE(cartridge_a_in());
    EXPECT_EQ(carts[0].cart_type, CART_ASCII8);
    // The rebuild for the mapper keeps the RAM size committed earlier.
    EXPECT_EQ(mem.ram_pages, 32u);
    // The save that follows a commit in the menu writes the game's own file.
    ASSERT_EQ(settings_save_game(), 0);
    // The leading line feed ties the match to whole lines. The last value is 5 because CART_ASCII8
    // is 4 and the setting is one higher.
    EXPECT_NE(read_file(dir.file("set/game.set")).find("\nmsx_version=0\nmsx_ram_pages=32\nmsx_rom_type=5\n"),
              std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("set/carta.set")));
}

TEST_F(SettingsFile, CommitLeavesTheFieldsTheMenuDoesNotShow) {
    // All three differ from their defaults 0, 6 and 0, so a commit that copied them from a working
    // copy that never received them would show.
    settings.msx_vsync = 1;
    settings.msx_auto_fire_period = 13;
    settings.kiv_reverse_analog = 1;
    settings_begin_edit();
    settings_commit();
    EXPECT_EQ(settings.msx_vsync, 1);
    EXPECT_EQ(settings.msx_auto_fire_period, 13);
    EXPECT_EQ(settings.kiv_reverse_analog, 1);
}

TEST_F(SettingsFile, CommitAppliesTheRenderMode) {
    // The working directory holds the keyboard skin, without which the display does not start.
    headless_configure({});
    ASSERT_TRUE(ui_video_init());
    settings_begin_edit();
    settings_edit.msx_render_mode = 0;
    settings_commit();
    EXPECT_EQ(settings.msx_render_mode, 0);
    EXPECT_NE(render_target.pixels, screen_buffer);  // straight into the display

    // Out-of-range modes from a file fall into the nearest mode instead of misbehaving.
    settings_begin_edit();
    settings_edit.msx_render_mode = 7;
    settings_commit();
    // The odd value stays in the settings; it is brought into range where the mode is used, so a
    // later save would still write 7.
    EXPECT_EQ(settings.msx_render_mode, 7);
    EXPECT_EQ(render_target.pixels, screen_buffer);

    settings_begin_edit();
    settings_edit.msx_render_mode = 1;
    settings_commit();
    EXPECT_EQ(render_target.pixels, screen_buffer);
}

TEST_F(SettingsFile, AutofirePeriodIsClampedForUse) {
    // The usable range is 0 to 19, tried on both sides of each end: -1 becomes 0, 19 stays and 20
    // becomes 19. The extreme values check that limiting does not overflow.
    for (auto [stored, used] : {std::pair{-100, 0}, {-1, 0}, {0, 0}, {10, 10}, {19, 19}, {20, 19}, {INT32_MAX, 19}}) {
        settings.msx_auto_fire_period = stored;
        EXPECT_EQ(settings_autofire_period(), used) << stored;
    }
}

} // namespace
