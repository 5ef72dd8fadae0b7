// Text files of any size and shape read in bounded memory: an over-long line of a settings,
// key-map, joystick or cheat file loses its rest (it is never read as a line of its own), the
// help text and the editor read no more than their caps, and the whole program opens a 40 MB
// comment and a 16 MB help file without a line feed within the handheld's 32 MB.
#include "frontend/cheats.h"
#include "frontend/game.h"
#include "frontend/keymap.h"
#include "frontend/settings_file.h"
#include "machine/settings.h"
#include "machine/text_lines.h"
#include "scripted_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

void menu_help_forget_text();
void menu_help_read_text();
int menu_help_line_count();
const char* menu_help_line(int index);

namespace {

namespace fs = std::filesystem;

// ---- over-long lines through the readers ------------------------------------------------------

// A line of `length` characters: `head`, blanks, `tail` from the 512th character (where a reader
// that kept 511 would start a new line), blanks.
std::string long_line(const std::string& head, const std::string& tail, size_t length) {
    std::string line = head + std::string(511 - head.size(), ' ') + tail;
    return line + std::string(length - line.size(), ' ');
}

enum Reader { SETTINGS, KEY_MAP, JOYSTICK, MIXER_LEVEL, CHEATS };

struct Observed {
    int32_t version, volume, ntsc;  // settings
    KeyId left_a;                   // key map: the left bank's A
    int32_t autofire, reverse;      // joystick options
    int mixer;                      // -1 when the file holds none
    int cheats;                     // cheats read
};

Observed read_through(Reader reader, const std::string& path) {
    settings_apply_defaults();
    keymap_reset();
    cheat_clear_all();
    switch (reader) {
    case SETTINGS: settings_load_file(path.c_str()); break;
    case KEY_MAP: keymap_load(path.c_str()); break;
    case JOYSTICK: joy_load(path.c_str()); break;
    case MIXER_LEVEL: break;
    case CHEATS: cheat_load(path.c_str()); break;
    }
    Observed o{};
    o.version = settings.msx_version;
    o.volume = settings.kiv_sound_volume;
    o.ntsc = settings.msx_ntsc;
    o.left_a = keymap.left[5];
    o.autofire = settings.msx_auto_fire_period;
    o.reverse = settings.kiv_reverse_analog;
    o.mixer = reader == MIXER_LEVEL ? settings_read_mixer_level(-1) : -1;
    for (const Cheat& c : cheats) o.cheats += c.state != CHEAT_EMPTY;
    return o;
}

struct LongLines : testing::Test {
    TempDir dir;
    ScopedCwd cwd{dir.path};
    void SetUp() override {
        fs::create_directories(dir.file("set"));
        game_set_name("");
    }
    void TearDown() override {
        settings_apply_defaults();
        keymap_reset();
        cheat_clear_all();
    }
};

TEST_F(LongLines, TheRestOfAnOverLongLineIsDropped) {
    const Observed defaults = read_through(SETTINGS, "missing.set");
    const struct {
        const char* what;
        Reader reader;
        std::string text;
        void (*expect)(Observed& o);  // what the file changes from the defaults
    } cases[] = {
        {"a comment's tail is no setting", SETTINGS, long_line("# notes", "msx_version=0", 600) + "\n", nullptr},
        {"the line after it is read", SETTINGS,
         long_line("#", "msx_version=0", 600) + "\nkiv_sound_volume=5\n", [](Observed& o) { o.volume = 5; }},
        {"a setting's tail is no setting", SETTINGS, long_line("kiv_sound_volume=7", "msx_ntsc=0", 600) + "\n",
         [](Observed& o) { o.volume = 7; }},
        {"511 characters are a whole line", SETTINGS, "kiv_sound_volume=" + std::string(511 - 18, '0') + "3\n",
         [](Observed& o) { o.volume = 3; }},
        {"the 512th character is not read", SETTINGS, "kiv_sound_volume=" + std::string(512 - 18, '0') + "3\n",
         [](Observed& o) { o.volume = 0; }},
        {"a line without a line feed", SETTINGS, std::string(511 * 3, 'y') + "msx_version=0", nullptr},
        {"a key map comment's tail", KEY_MAP, long_line("#", "l_a=132", 600) + "\n", nullptr},
        {"a key map name too long to match", KEY_MAP, std::string(700, 'y') + "=5\nL_A=131\n",
         [](Observed& o) { o.left_a = 131; }},
        {"a joystick comment's tail", JOYSTICK, long_line("#", "msx_auto_fire_period=3", 600) + "\n", nullptr},
        {"a joystick line's tail", JOYSTICK, long_line("kiv_reverse_analog=1", "msx_auto_fire_period=3", 600) + "\n",
         [](Observed& o) { o.reverse = 1; }},
        {"a mixer level in a comment's tail", MIXER_LEVEL, long_line("#", "kiv_mixer_level=10", 600) + "\n", nullptr},
        {"a cheat in a comment's tail", CHEATS, long_line("#", "1,e,3,Tail", 600) + "\n1,f,4,Next\n",
         [](Observed& o) { o.cheats = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.reader == MIXER_LEVEL ? dir.file("set/carta.set") : dir.file("in.txt");
        write_file(path, c.text);
        Observed want = defaults;
        if (c.expect) c.expect(want);
        const Observed got = read_through(c.reader, path);
        EXPECT_EQ(got.version, want.version);
        EXPECT_EQ(got.volume, want.volume);
        EXPECT_EQ(got.ntsc, want.ntsc);
        EXPECT_EQ(got.left_a, want.left_a);
        EXPECT_EQ(got.autofire, want.autofire);
        EXPECT_EQ(got.reverse, want.reverse);
        EXPECT_EQ(got.mixer, want.mixer);
        EXPECT_EQ(got.cheats, want.cheats);
        fs::remove(path);
    }
}

// Rewriting the global file for the mixer level keeps a long line whole; a file too big to keep
// whole is left alone.
TEST_F(LongLines, MixerLevelKeepsLongLinesOfTheGlobalFile) {
    const std::string comment = long_line("# mine", "end", 3000) + "\n";
    write_file(dir.file("set/carta.set"), comment + "msx_version=2\n");
    ASSERT_EQ(settings_save_mixer_level(40), 0);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), comment + "msx_version=2\nkiv_mixer_level=40\n");
    const std::string huge = std::string(SETTINGS_FILE_MAX_BYTES + 1, '#');
    write_file(dir.file("set/carta.set"), huge);
    EXPECT_EQ(settings_save_mixer_level(50), 1);
    EXPECT_EQ(read_file(dir.file("set/carta.set")), huge);
}

// ---- the shared line reader -------------------------------------------------------------------

TEST(LineReader, CutsLinesAndStopsAtTheByteCap) {
    TempDir dir;
    write_file(dir.file("a.txt"), "abcdef\nxy\r\n\nlast");
    FILE* f = std::fopen(dir.file("a.txt").c_str(), "rb");
    ASSERT_TRUE(f);
    LineReader r = line_reader(f, 4, 12);
    std::string line;
    ASSERT_TRUE(line_reader_next(r, line));
    EXPECT_EQ(line, "abcd");
    EXPECT_TRUE(r.line_cut);
    ASSERT_TRUE(line_reader_next(r, line));
    EXPECT_EQ(line, "xy\r");
    EXPECT_FALSE(r.line_cut);
    ASSERT_TRUE(line_reader_next(r, line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(r.file_cut);
    // 12 bytes read: "last" lies beyond.
    EXPECT_FALSE(line_reader_next(r, line));
    EXPECT_TRUE(r.file_cut);
    EXPECT_TRUE(r.any_line_cut);
    std::fclose(f);

    std::string whole_text;
    bool whole = false;
    ASSERT_TRUE(read_capped_file(dir.file("a.txt").c_str(), 16, whole_text, whole));
    EXPECT_TRUE(whole);
    EXPECT_EQ(whole_text, "abcdef\nxy\r\n\nlast");
    ASSERT_TRUE(read_capped_file(dir.file("a.txt").c_str(), 15, whole_text, whole));
    EXPECT_FALSE(whole);
    EXPECT_EQ(whole_text, "abcdef\nxy\r\n\nlas");
    EXPECT_FALSE(read_capped_file(dir.file("none.txt").c_str(), 16, whole_text, whole));
    EXPECT_FALSE(read_capped_file(dir.path.c_str(), 16, whole_text, whole)) << "a directory";
}

// ---- the help text ----------------------------------------------------------------------------

TEST(HelpCaps, LongAndManyLinesAreCutWithANote) {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    const std::string note = "-- help.txt is too long: the rest is not shown --";
    // One line without a line feed, bigger than what is read of a file.
    write_file(dir.file("help.txt"), std::string(2 << 20, 'x'));
    menu_help_forget_text();
    menu_help_read_text();
    ASSERT_EQ(menu_help_line_count(), 2);
    EXPECT_EQ(menu_help_line(0), std::string(255, 'x'));
    EXPECT_EQ(menu_help_line(1), note);

    std::string many;
    for (int i = 0; i < 5000; ++i) many += std::to_string(i) + "\n";
    write_file(dir.file("help.txt"), many);
    menu_help_forget_text();
    menu_help_read_text();
    ASSERT_EQ(menu_help_line_count(), 4097);
    EXPECT_STREQ(menu_help_line(4095), "4095");
    EXPECT_EQ(menu_help_line(4096), note);

    // Exactly 4096 lines are all there is: no note.
    many.clear();
    for (int i = 0; i < 4096; ++i) many += std::to_string(i) + "\n";
    write_file(dir.file("help.txt"), many);
    menu_help_forget_text();
    menu_help_read_text();
    EXPECT_EQ(menu_help_line_count(), 4096);
    menu_help_forget_text();
}

// ---- through the whole program ----------------------------------------------------------------

const std::string PROBE = POCKETMSX_TEST_ROM_DIR "/model_probe.rom";

struct TextRun : ScriptedRun {
    TextRun() : ScriptedRun({"save", "set", "txt"}) {}
};

TEST_F(TextRun, CommentTailInTheGlobalFileDoesNotSwitchTheModel) {
    ASSERT_TRUE(fs::exists(PROBE)) << PROBE;
    fs::copy_file(PROBE, dir.file("carta.rom"));
    write_file(dir.file("set/carta.set"), long_line("# my settings", "msx_version=0", 600) + "\n");
    press("Y", 1200);
    shot(5000, "running.png");
    const RunResult r = go(5100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(model_probe_shown(picture("running.png")), 1) << "the default MSX2";
}

// The program with its address space limited to `kb` KB.
RunResult run_limited(int kb, const std::vector<std::string>& args) {
    return run_program("pocketmsx-run", args, "ulimit -v " + std::to_string(kb) + "; exec ");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// The handheld has 32 MB. The program itself needs about half of that; before the caps, the
// 40 MB comment and the 16 MB help line were read whole and ended it with bad_alloc.
TEST_F(TextRun, HugeCommentAndHelpFitIntoTheHandheldsMemory) {
#ifdef POCKETMSX_RUN_EMULATOR
    GTEST_SKIP() << "the limit would apply to the emulator that runs the program";
#endif
    if (SANITIZED) GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit";
    constexpr int LIMIT_KB = 32 * 1024;
    // The script: the help screen (one item up from "Load Rom"), back, then the comment.
    const std::vector<std::string> script = {
        "--dir", dir.path, "--until", "5000", "--press", "UP@1200", "--press", "A@1400",
        "--shot", "1800:" + dir.file("help_screen.png"), "--press", "SELECT@2000", "--press", "DOWN@2400",
        "--press", "DOWN@2600", "--press", "DOWN@2800", "--press", "DOWN@3000", "--press", "DOWN@3200",
        "--press", "A@3400", "--shot", "3800:" + dir.file("comment_screen.png")};
    // The same with small files fits, so the limit leaves the program room.
    write_file(dir.file("help.txt"), "small help\n");
    write_file(dir.file("txt/carta.txt"), "small comment\n");
    RunResult r = run_limited(LIMIT_KB, script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(picture("help_screen.png"), 0, 0, "small help", 53, CYAN));

    write_file(dir.file("help.txt"), std::string(16 << 20, 'h'));
    std::string comment;
    comment.reserve(40u << 20);
    while (comment.size() < (40u << 20)) comment += std::string(1999, 'c') + "\n";
    write_file(dir.file("txt/carta.txt"), comment);
    r = run_limited(LIMIT_KB, script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(picture("help_screen.png"), 0, 0, std::string(53, 'h'), 53, CYAN));
    EXPECT_TRUE(shows(picture("help_screen.png"), 0, 10, "-- help.txt is too long: the rest is not shown --", 53, CYAN));
    EXPECT_TRUE(shows(picture("comment_screen.png"), (320 - GLYPH_W * 25) / 2, 110, "File too big: read-only !", 25, RED));
    EXPECT_EQ(fs::file_size(dir.file("txt/carta.txt")), comment.size()) << "never written back";
}

} // namespace
