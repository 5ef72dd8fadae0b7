// A game runs on the model its settings file names, whether it is carta.rom at start or chosen in
// the requester; the settings menu saves into the game's own file and keeps the game in; a game
// without a file of its own gets the global one. Scripted runs of the whole program with a
// cartridge that paints the border after the BIOS's version byte (tests/asm/model_probe.asm).
#include "scripted_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string PROBE = POCKETMSX_TEST_ROM_DIR "/model_probe.rom";

enum Model { MSX1, MSX2, MSX2_PLUS, NO_MODEL = -1 };

// "Game: <name>" at the top right of the main menu and the option screens.
testing::AssertionResult names_game(const PlatPicture& p, const std::string& game) {
    const std::string title = "Game: " + game;
    return shows(p, 300 - GLYPH_W * int(title.size()), 5, title, title.size(), Rgb{255, 255, 255});
}

// The main menu's messages: information in yellow, failures in red.
int main_menu_info(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, YELLOW); }
int main_menu_failure(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, RED); }

struct GameModel : ScriptedRun {
    GameModel() : ScriptedRun({"save", "set", "roms"}) {}
    void SetUp() override {
        ScriptedRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(fs::exists(PROBE)) << PROBE;
    }
    void game_file(const std::string& game, const std::string& text) {
        write_file(dir.file("set/" + game + ".set"), text);
    }
    void game_rom(const std::string& name) { fs::copy_file(PROBE, dir.file("roms/" + name + ".rom")); }

    // The main menu is open from about 1050 ms with "Load Rom" selected; the requester lists
    // ./roms/ with "../" first. Chooses the entry `row` rows down from `at`, shot "loaded.png" on
    // the message; the time the emulation runs again.
    int load_from_requester(int at, int row) {
        press("A", at);
        const int t = presses("DOWN", row, at + 300);
        press("A", t);
        shot(t + 200, "loaded.png");
        return t + 1100;
    }
};

TEST_F(GameModel, CartaStartsOnTheModelOfTheGlobalFile) {
    const struct {
        const char* file;  // null: no carta.set
        int model;
    } cases[] = {
        {nullptr, MSX2},
        {"msx_version=0\n", MSX1},
        {"msx_version=2\n", MSX2_PLUS},
        {"msx_version=0\nmsx_ram_pages=8\n", MSX1},
    };
    fs::copy_file(PROBE, dir.file("carta.rom"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        fs::remove(dir.file("set/carta.set"));
        if (c.file) game_file("carta", c.file);
        shot(1150, "menu.png");
        press("Y", 1200);
        shot(5000, "running.png");
        const RunResult r = go(5100);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(names_game(picture("menu.png"), "carta"));
        EXPECT_EQ(model_probe_shown(picture("running.png")), c.model);
    }
}

TEST_F(GameModel, ChosenCartridgeRunsOnTheModelOfItsFile) {
    const struct {
        const char* game;
        const char* file;
        int model;
    } cases[] = {
        {"first_msx1", "msx_version=0\nmsx_ram_pages=8\n", MSX1},
        {"plus_game", "msx_version=2\n", MSX2_PLUS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        for (const auto& entry : fs::directory_iterator(dir.file("roms"))) fs::remove(entry.path());
        game_rom(c.game);
        game_file(c.game, c.file);
        const int running = load_from_requester(1200, 1);
        shot(running + 4000, "running.png");
        press("SELECT", running + 4100);
        shot(running + 4400, "menu.png");
        const RunResult r = go(running + 4500);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(main_menu_info(picture("loaded.png")), 50) << "File loaded !";
        EXPECT_EQ(main_menu_failure(picture("loaded.png")), 0);
        EXPECT_EQ(model_probe_shown(picture("running.png")), c.model);
        EXPECT_TRUE(names_game(picture("menu.png"), c.game));
    }
}

// Settings rows: "MSX version" is five above "Load settings", where the screen opens first;
// "Save settings" is the row after "Load settings".
constexpr int VERSION_ABOVE_LOAD = 5;

TEST_F(GameModel, SavingAfterAModelChangeWritesTheGamesFileAndKeepsItIn) {
    game_rom("probe");
    int t = load_from_requester(1200, 1);
    shot(t + 4000, "before.png");
    press("SELECT", t + 4100);               // the main menu
    press("LTRIGGER", t + 4400);             // the settings
    t = presses("UP", VERSION_ABOVE_LOAD, t + 4700);
    press("RIGHT", t);                       // MSX2 -> MSX2+
    t = presses("DOWN", VERSION_ABOVE_LOAD + 1, t + 200);
    press("A", t);                           // "Save settings": applied, then written
    shot(t + 200, "saved.png");
    press("Y", t + 1300);                    // back to the main menu
    press("Y", t + 1600);                    // and to the emulation
    shot(t + 6000, "after.png");
    const RunResult r = go(t + 6100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(model_probe_shown(picture("before.png")), MSX2);
    const PlatPicture saved = picture("saved.png");
    EXPECT_TRUE(shows(saved, 170, 110, "File saved !", 12, YELLOW));
    EXPECT_TRUE(names_game(saved, "probe"));
    EXPECT_EQ(model_probe_shown(picture("after.png")), MSX2_PLUS);
    ASSERT_TRUE(fs::exists(dir.file("set/probe.set")));
    EXPECT_NE(read_file(dir.file("set/probe.set")).find("\nmsx_version=2\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("set/carta.set")));
}

TEST_F(GameModel, GameWithoutAFileGetsTheGlobalSettings) {
    game_file("carta", "msx_version=0\n");
    game_rom("first");
    game_rom("second");
    game_file("first", "msx_version=2\nmsx_view_fps=1\n");
    int t = load_from_requester(1200, 1);
    shot(t + 4000, "first.png");
    press("SELECT", t + 4100);
    // The requester opens where the last choice was made, on "first.rom".
    t = load_from_requester(t + 4400, 1);
    shot(t + 4000, "second.png");
    press("SELECT", t + 4100);
    press("LTRIGGER", t + 4400);
    shot(t + 4600, "settings.png");
    const RunResult r = go(t + 4700);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(model_probe_shown(picture("first.png")), NO_MODEL) << "the fps counter is drawn over the picture";
    EXPECT_EQ(pixels_like(picture("first.png"), 100, 100, 200, 200, PROBE_COLOURS[MSX2_PLUS]), 100 * 100);
    EXPECT_EQ(model_probe_shown(picture("second.png")), MSX1);
    const PlatPicture settings = picture("settings.png");
    EXPECT_TRUE(names_game(settings, "second"));
    EXPECT_TRUE(shows(settings, 140, 75, "no", 4, GREY)) << "Display fps";
    EXPECT_TRUE(shows(settings, 140, 85, "MSX1", 6, GREY)) << "MSX version";
}

// The settings menu's "ROM mapper": one UP from "Load settings"; its value at (140, 125).
testing::AssertionResult shows_mapper(const PlatPicture& p, const std::string& text) {
    return shows(p, 140, 125, text, 19, CYAN);
}

TEST_F(GameModel, MapperChosenInTheMenuRestartsTheGameAndIsSavedWithIt) {
    // An ASCII16 image the guess takes for KONAMI5: it prints what bank 3 at 8000h shows, block 6
    // on the right mapper and block 2 on the guessed one.
    fs::copy_file(POCKETMSX_TEST_ROM_DIR "/ascii16_probe.rom", dir.file("roms/mapped.rom"));
    int t = load_from_requester(1200, 1);
    press("SELECT", t + 6000);    // the main menu
    press("LTRIGGER", t + 6300);  // the settings
    press("UP", t + 6600);        // "ROM mapper"
    shot(t + 6750, "guess.png");
    press("LEFT", t + 6800);      // the guess wraps to the last type
    shot(t + 6950, "chosen.png");
    t = presses("DOWN", 2, t + 7000);
    press("A", t);                // "Save settings": applied, then written
    shot(t + 200, "saved.png");
    press("Y", t + 1300);
    press("Y", t + 1600);
    RunResult r = go(t + 8000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "8000h: block 2\n8000h: block 6\n") << "the game restarted on the chosen mapper";
    EXPECT_TRUE(shows_mapper(picture("guess.png"), "guess (KONAMI5/8kB)"));
    EXPECT_TRUE(shows_mapper(picture("chosen.png"), "ASCII/16kB"));
    EXPECT_TRUE(shows(picture("saved.png"), 170, 110, "File saved !", 12, YELLOW));
    EXPECT_TRUE(names_game(picture("saved.png"), "mapped"));
    ASSERT_TRUE(fs::exists(dir.file("set/mapped.set")));
    EXPECT_NE(read_file(dir.file("set/mapped.set")).find("\nmsx_rom_type=6\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("set/carta.set")));

    // The next time the game is loaded its file chooses the mapper from the start.
    t = load_from_requester(1200, 1);
    press("SELECT", t + 6000);
    press("LTRIGGER", t + 6300);
    shot(t + 6450, "again.png");
    r = go(t + 6500);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "8000h: block 6\n");
    EXPECT_TRUE(shows(picture("again.png"), 140, 125, "ASCII/16kB", 19, GREY));
}

} // namespace
