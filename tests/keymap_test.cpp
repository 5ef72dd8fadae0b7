// The key table, the default banks, the character table and the key-map and joystick files.
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/settings_file.h"
#include "machine/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits on '\n' and drops it, so a final newline adds no empty element: "a\nb\n" gives two lines.
// A '\r' would stay at the end of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Maps a loop index to a bank in the order of the saved file: 0 normal, 1 left, any other value
// right. It returns a reference, so scrambled() writes straight into the map; the const overload
// below serves DEFAULT_KEYMAP and saved copies.
std::array<KeyId, BANK_SLOTS>& bank(KeyMap& m, int b) { return b == 0 ? m.normal : b == 1 ? m.left : m.right; }
const std::array<KeyId, BANK_SLOTS>& bank(const KeyMap& m, int b) {
    return b == 0 ? m.normal : b == 1 ? m.left : m.right;
}

// Every slot differs from its default, and every value differs from its neighbours.
KeyMap scrambled() {
    KeyMap m{};
    // The running index b * BANK_SLOTS + s goes from 0 to 50. 7 and 142 share no factor, so the 51
    // values are all different, and they stay within -3..138, the modifiers and hotkeys included.
    // Index 0 gives -3; index 21 (left bank, slot 4) gives 147 % 142 - 3 = 2.
    for (int b = 0; b < 3; ++b)
        for (int s = 0; s < BANK_SLOTS; ++s) bank(m, b)[size_t(s)] = (b * BANK_SLOTS + s) * 7 % 142 - 3;
    return m;
}

// Fixture for the tests that touch files. The key map, the settings and the game name are global
// to the process, so SetUp puts them back before each test; without that, a map or name left by
// one test would leak into the next.
class KeymapFiles : public testing::Test {
protected:
    TempDir dir;
    // Built from dir.path, so it has to be declared after dir; it is also destroyed first. The
    // per-game functions take no path, and the tests look for their files under dir, which works
    // only while this is the current directory.
    ScopedCwd cwd{dir.path};
    void SetUp() override {
        keymap_reset();
        settings_apply_defaults();
        game_set_name("");
    }
    std::string path(const char* name) const { return dir.file(name); }
};

// ---- key table --------------------------------------------------------------------------------

TEST(KeyTable, SpotChecks) {
    EXPECT_STREQ(KEY_TABLE[15].name, "!");
    EXPECT_EQ(KEY_TABLE[15].row, 0);
    EXPECT_EQ(KEY_TABLE[15].mask, 0x02);
    EXPECT_TRUE(KEY_TABLE[15].shift);
    // The two trailing blanks are part of the name.
    EXPECT_STREQ(KEY_TABLE[26].name, "TAB  ");
    EXPECT_STREQ(KEY_TABLE[83].name, "CAPSLOCK");
    // A mask of 0 selects no bit of the row. CAPSLOCK and F0 share this with the hotkeys.
    EXPECT_EQ(KEY_TABLE[83].mask, 0);
    EXPECT_STREQ(KEY_TABLE[90].name, "F0");
    EXPECT_EQ(KEY_TABLE[90].mask, 0);
    EXPECT_STREQ(KEY_TABLE[16].name, "\"");
    EXPECT_STREQ(KEY_TABLE[116].name, "\\");
    EXPECT_STREQ(KEY_TABLE[KEY_SHIFT].name, "SHIFT");
    EXPECT_EQ(KEY_TABLE[KEY_SHIFT].row, 6);
    EXPECT_EQ(KEY_TABLE[KEY_SHIFT].mask, 0x01);
    EXPECT_STREQ(KEY_TABLE[KEY_JOY_FIRE1].name, "JOY_FIRE1");
    EXPECT_STREQ(KEY_TABLE[KEY_FIRST_HOTKEY].name, "C_FPS");
    EXPECT_STREQ(KEY_TABLE[138].name, "C_SCREEN");
    EXPECT_STREQ(KEY_TABLE[100].name, "F10");
    // F10 has the row and mask of F5 (entry 95) and differs from it by the shift flag; the loop
    // over the function keys in the next test checks the whole set of such pairs.
    EXPECT_EQ(KEY_TABLE[100].row, 7);
    EXPECT_EQ(KEY_TABLE[100].mask, 0x02);
    EXPECT_TRUE(KEY_TABLE[100].shift);
    EXPECT_STREQ(KEY_TABLE[122].name, "HOME");
    EXPECT_EQ(KEY_TABLE[122].row, 8);
    EXPECT_EQ(KEY_TABLE[122].mask, 0x02);
}

TEST(KeyTable, LettersAndDigits) {
    for (int i = 0; i < 26; ++i) {
        const KeyInfo& lower = KEY_TABLE[size_t(27 + i)];
        const KeyInfo& upper = KEY_TABLE[size_t(53 + i)];
        EXPECT_EQ(lower.name[0], 'a' + i);
        EXPECT_EQ(upper.name[0], 'A' + i);
        EXPECT_FALSE(lower.shift);
        EXPECT_TRUE(upper.shift);
        EXPECT_EQ(lower.row, upper.row);
        EXPECT_EQ(lower.mask, upper.mask);
        // c..z run through rows 3..5 eight at a time.
        if (i >= 2) {
            EXPECT_EQ(lower.row, 3 + (i - 2) / 8) << lower.name;
            EXPECT_EQ(lower.mask, 1 << ((i - 2) % 8)) << lower.name;
        }
    }
    // Stops at 7 because 1 << 8 no longer fits the eight bits of a row. "1" has mask 0x02, the
    // same place as "!" in entry 15, which adds shift.
    for (int d = 1; d <= 7; ++d) {
        EXPECT_EQ(KEY_TABLE[size_t(d)].row, 0);
        EXPECT_EQ(KEY_TABLE[size_t(d)].mask, 1 << d);
    }
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(KEY_TABLE[size_t(91 + f)].row, KEY_TABLE[size_t(96 + f)].row);
        EXPECT_EQ(KEY_TABLE[size_t(91 + f)].mask, KEY_TABLE[size_t(96 + f)].mask);
        EXPECT_FALSE(KEY_TABLE[size_t(91 + f)].shift);
        EXPECT_TRUE(KEY_TABLE[size_t(96 + f)].shift);
    }
}

TEST(KeyTable, JoystickLinesAndHotkeys) {
    // The order matters: the position in this list is also the bit number, from JOY_UP at 0x01 to
    // JOY_FIRE2 at 0x20.
    const char* joy[] = {"JOY_UP", "JOY_DOWN", "JOY_LEFT", "JOY_RIGHT", "JOY_FIRE1", "JOY_FIRE2"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(KEY_TABLE[size_t(KEY_FIRST_JOY + i)].name, joy[i]);
        EXPECT_EQ(KEY_TABLE[size_t(KEY_FIRST_JOY + i)].mask, 1 << i);
    }
    for (int k = KEY_FIRST_HOTKEY; k < KEY_COUNT; ++k) EXPECT_EQ(KEY_TABLE[size_t(k)].mask, 0);
}

TEST(KeyTable, NamesAreShortAndUnique) {
    std::set<std::string> names;
    for (const KeyInfo& k : KEY_TABLE) {
        EXPECT_LE(std::string(k.name).size(), 11u);
        EXPECT_LE(k.row, 8);
        // mask & (mask - 1) clears the lowest set bit, so it is 0 only when at most one bit was
        // set: 0x40 & 0x3F is 0, but 0x03 & 0x02 leaves 0x02.
        EXPECT_TRUE(k.mask == 0 || (k.mask & (k.mask - 1)) == 0) << k.name;
        names.insert(k.name);
    }
    // The set swallows duplicates, so one repeated name would make it smaller than the table.
    EXPECT_EQ(names.size(), size_t(KEY_COUNT));
}

// ---- defaults and hotkeys ----------------------------------------------------------------------

TEST(DefaultKeymap, MatchesTheTable) {
    const KeyMap& d = DEFAULT_KEYMAP;
    EXPECT_STREQ(SLOT_NAMES[0], "UP");
    EXPECT_STREQ(SLOT_NAMES[12], "JOY_FIRE");
    EXPECT_STREQ(SLOT_NAMES[16], "JOY_LEFT");
    EXPECT_EQ(d.normal[5], 127);   // A fires
    EXPECT_EQ(d.left[4], 132);     // L+X loads
    EXPECT_EQ(d.right[1], 136);    // R+RIGHT faster auto-fire
    EXPECT_EQ(d.normal[8], KEY_NONE);
    EXPECT_EQ(d.right[9], KEY_NONE);
    // Both modifiers sit in the same slots of all three banks, so the triggers keep their meaning
    // whichever bank is in force.
    for (const auto* b : {&d.normal, &d.left, &d.right}) {
        EXPECT_EQ((*b)[10], KEY_LEFT_MODIFIER);
        EXPECT_EQ((*b)[11], KEY_RIGHT_MODIFIER);
        EXPECT_EQ((*b)[12], KEY_JOY_FIRE1);
    }
    EXPECT_EQ(d.left[13], 10);  // "0"
    // Ids 1 to 9 are the digits themselves, so these three are "2", "1" and "3"; "0" needs id 10
    // because id 0 is "_".
    EXPECT_EQ(d.left[14], 2);
    EXPECT_EQ(d.left[15], 1);
    EXPECT_EQ(d.left[16], 3);
    EXPECT_EQ(d.right[13], 87);
    EXPECT_EQ(d.normal[7], 13);  // Y deletes
}

TEST(DefaultKeymap, SevenHotkeyBindings) {
    int hotkeys = 0;
    for (int b = 0; b < 3; ++b)
        for (KeyId k : bank(DEFAULT_KEYMAP, b)) hotkeys += k >= KEY_FIRST_HOTKEY;
    EXPECT_EQ(hotkeys, 7);
}

// The decision depends on the default of a slot, not on what it holds now: a slot whose default is
// a hotkey gets it back, and any other slot keeps its value, even if that value is itself a
// hotkey.
TEST(DefaultKeymap, SetHotkeysRestoresOnlyOverwrittenHotkeys) {
    keymap = scrambled();
    const KeyMap before = keymap;
    keymap_set_hotkeys();
    for (int b = 0; b < 3; ++b)
        for (int s = 0; s < BANK_SLOTS; ++s) {
            const KeyId def = bank(DEFAULT_KEYMAP, b)[size_t(s)];
            const KeyId want = def >= KEY_FIRST_HOTKEY ? def : bank(before, b)[size_t(s)];
            EXPECT_EQ(bank(keymap, b)[size_t(s)], want) << b << "/" << s;
        }
    keymap_reset();
    EXPECT_EQ(keymap.left, DEFAULT_KEYMAP.left);
}

// ---- character table ---------------------------------------------------------------------------

TEST(CharTable, LettersDigitsAndSymbols) {
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(char_to_key('a' + i), 27 + i);
        EXPECT_EQ(char_to_key('A' + i), 53 + i);
    }
    EXPECT_EQ(char_to_key('0'), 10);
    for (int d = 1; d <= 9; ++d) EXPECT_EQ(char_to_key('0' + d), d);
    EXPECT_EQ(char_to_key('!'), 15);
    EXPECT_EQ(char_to_key('"'), 16);
    EXPECT_EQ(char_to_key('\\'), 116);
    // 0 is a real key here, so a result must be compared with KEY_NONE and not tested for being
    // nonzero.
    EXPECT_EQ(char_to_key('_'), 0);
    EXPECT_EQ(char_to_key('^'), 117);
}

// These codes do not follow ASCII: 9, a tab there, is DELETE here, and RETURN is 23 rather than
// 13.
TEST(CharTable, ControlCodes) {
    EXPECT_EQ(char_to_key(9), 13);    // DELETE
    EXPECT_EQ(char_to_key(32), 85);   // SPACE
    EXPECT_EQ(char_to_key(23), 79);   // RETURN
    EXPECT_EQ(char_to_key(24), 26);   // TAB
    EXPECT_EQ(char_to_key(3), 80);    // CTRL_L
    EXPECT_EQ(char_to_key(11), 84);   // ESC
    EXPECT_EQ(char_to_key(22), 82);   // SHIFT
    EXPECT_EQ(char_to_key(26), 83);   // CAPSLOCK
    EXPECT_EQ(char_to_key(28), 122);  // HOME
    // Codes 12 to 21 give keys 90 to 99. The run ends at F9, since the next code, 22, is SHIFT and
    // not F10.
    for (int f = 0; f <= 9; ++f) EXPECT_EQ(char_to_key(12 + f), 90 + f);  // F0..F9
}

TEST(CharTable, UnmatchedCharacters) {
    // -1 is the important case: the table holds four cursor entries whose character is -1, and a
    // lookup of -1 must not find them. 25, 27 and 29 lie in gaps between control codes that do
    // have a key.
    for (int c : {-1, 0, 1, 2, 4, 8, 25, 27, 29, 31, int('`'), 127, 200, 0x10000}) EXPECT_EQ(char_to_key(c), KEY_NONE) << c;
}

TEST(CharTable, HasTheDocumentedPairs) {
    int single = 0, cursor = 0;
    for (const CharKey& p : CHAR_TABLE) {
        // The two range checks must be ASSERTs: they leave the test before a bad key is used as an
        // index into KEY_TABLE.
        ASSERT_GE(p.key, 0);
        ASSERT_LT(p.key, KEY_COUNT);
        if (std::string(KEY_TABLE[size_t(p.key)].name).size() == 1) {
            ++single;
            // The cast keeps the name's byte from turning negative where char is signed, as p.ch
            // is compared as an int.
            EXPECT_EQ(p.ch, (unsigned char)KEY_TABLE[size_t(p.key)].name[0]);
        }
        if (p.ch == -1) ++cursor;
    }
    EXPECT_EQ(single, 93);
    EXPECT_EQ(cursor, 4);  // DOWN, LEFT, RIGHT, UP
}

// ---- key-map files -----------------------------------------------------------------------------

TEST_F(KeymapFiles, OnlyLineBindsLeftAAndLeavesDefaults) {
    keymap = scrambled();  // the load starts from the defaults, not from the map in force
    write_file(path("a.kbd"), "l_a=132\n");
    ASSERT_EQ(keymap_load(path("a.kbd").c_str()), 0);
    KeyMap want = DEFAULT_KEYMAP;
    want.left[5] = 132;
    EXPECT_EQ(keymap.normal, want.normal);
    EXPECT_EQ(keymap.left, want.left);
    EXPECT_EQ(keymap.right, want.right);
}

TEST_F(KeymapFiles, SaveWritesFiftyOneLinesInOrderAndLoadsBack) {
    const KeyMap saved = scrambled();
    keymap = saved;
    ASSERT_EQ(keymap_save(path("m.kbd").c_str()), 0);
    // The save goes through a temporary file beside the target, which must be gone once the save
    // has succeeded.
    EXPECT_FALSE(file_exists(path("m.kbd.tmp")));

    const std::vector<std::string> lines = lines_of(read_file(path("m.kbd")));
    // An ASSERT because the loop below indexes lines up to 50, that is 2 * 17 + 16.
    ASSERT_EQ(lines.size(), 51u);
    const char* prefix[3] = {"", "L_", "R_"};
    for (int b = 0; b < 3; ++b)
        for (int s = 0; s < BANK_SLOTS; ++s)
            EXPECT_EQ(lines[size_t(b * BANK_SLOTS + s)],
                      std::string(prefix[b]) + SLOT_NAMES[size_t(s)] + "=" +
                          std::to_string(bank(saved, b)[size_t(s)]));
    EXPECT_EQ(lines[0], "UP=-3");
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this text.
    EXPECT_EQ(lines[17].rfind("L_UP=", 0), 0u);
    EXPECT_EQ(lines[50].rfind("R_JOY_LEFT=", 0), 0u);

    keymap_reset();
    ASSERT_EQ(keymap_load(path("m.kbd").c_str()), 0);
    EXPECT_EQ(keymap.normal, saved.normal);
    EXPECT_EQ(keymap.left, saved.left);
    EXPECT_EQ(keymap.right, saved.right);
}

TEST_F(KeymapFiles, CommentsBlankValuesAndUnknownNames) {
    write_file(path("c.kbd"),
               "# UP=1\n"
               "#R_UP=2\n"
               "X 5\n"                  // no "=": ignored
               "nonsense=9\n"
               "up= 42\r\n"             // blank before the value, CR LF
               "joy_fire=\n"            // no number: 0
               "R_Y=abc\n"              // letters: 0
               "l_joy_left=-7x\n"       // stops at the first non-digit
               "LTRIGGER=5\n"
               "LTRIGGER=6\n"           // the last one wins
               "R_START=99999999999\n"  // saturated, no range check
               "L_B");                  // last line without "=" or newline
    // Bad lines do not make the load fail. A line without "=" leaves its slot at the default,
    // while a known name with "=" but no number sets the slot to 0, which is the "_" key.
    ASSERT_EQ(keymap_load(path("c.kbd").c_str()), 0);
    EXPECT_EQ(keymap.normal[0], 42);
    EXPECT_EQ(keymap.right[0], DEFAULT_KEYMAP.right[0]);
    EXPECT_EQ(keymap.normal[4], DEFAULT_KEYMAP.normal[4]);
    EXPECT_EQ(keymap.normal[12], 0);
    EXPECT_EQ(keymap.right[7], 0);
    EXPECT_EQ(keymap.left[16], -7);
    EXPECT_EQ(keymap.normal[10], 6);
    EXPECT_EQ(keymap.right[9], INT32_MAX);
    EXPECT_EQ(keymap.left[6], DEFAULT_KEYMAP.left[6]);
}

// Held modifiers are cleared whether or not the file can be read, but the map is replaced only on
// success. The per-game load differs: without a file it leaves the modifiers alone too.
TEST_F(KeymapFiles, MissingFileKeepsTheMapAndClearsModifiers) {
    keymap = scrambled();
    const KeyMap before = keymap;
    input_state.left_held = true;
    EXPECT_EQ(keymap_load(path("none.kbd").c_str()), 1);
    EXPECT_FALSE(input_state.left_held);
    EXPECT_EQ(keymap.normal, before.normal);
    EXPECT_EQ(keymap.left, before.left);

    write_file(path("ok.kbd"), "A=1\n");
    input_state.right_held = true;
    EXPECT_EQ(keymap_load(path("ok.kbd").c_str()), 0);
    EXPECT_FALSE(input_state.right_held);
}

TEST_F(KeymapFiles, FailedSaveKeepsTheOldFile) {
    keymap = scrambled();
    // No such directory.
    EXPECT_EQ(keymap_save(path("missing/m.kbd").c_str()), 1);
    EXPECT_FALSE(file_exists(path("missing")));

    // The temporary name is taken by a directory: nothing is written, the old file survives.
    const std::string old = "UP=1\n";
    write_file(path("m.kbd"), old);
    // A directory cannot be opened for writing, which makes the save fail even for root, whom
    // permission bits would not stop.
    ASSERT_EQ(::mkdir(path("m.kbd.tmp").c_str(), 0755), 0);
    EXPECT_EQ(keymap_save(path("m.kbd").c_str()), 1);
    EXPECT_EQ(read_file(path("m.kbd")), old);
    ::rmdir(path("m.kbd.tmp").c_str());

    // The target is a directory: the rename fails and the temporary file is removed.
    ASSERT_EQ(::mkdir(path("d.kbd").c_str(), 0755), 0);
    EXPECT_EQ(keymap_save(path("d.kbd").c_str()), 1);
    EXPECT_FALSE(file_exists(path("d.kbd.tmp")));
}

TEST_F(KeymapFiles, PerGameFiles) {
    keymap = scrambled();
    const KeyMap saved = keymap;
    // No directory yet: the save fails, the load does nothing.
    EXPECT_EQ(keymap_save_game(), 1);
    ASSERT_EQ(::mkdir(path("kbd").c_str(), 0755), 0);
    EXPECT_EQ(keymap_save_game(), 0);
    EXPECT_TRUE(file_exists(path("kbd/carta.kbd")));

    // The file name is built from the game name without its directory and extension, here kbd/Game
    // One.kbd. With an empty name it is carta.
    game_set_name("roms/Game One.rom");
    input_state.left_held = true;
    EXPECT_EQ(keymap_load_game(), 1);  // no file for this game: nothing changes
    EXPECT_TRUE(input_state.left_held);
    EXPECT_EQ(keymap.normal, saved.normal);

    write_file(path("kbd/Game One.kbd"), "R_X=5\n");
    EXPECT_EQ(keymap_load_game(), 0);
    EXPECT_FALSE(input_state.left_held);
    EXPECT_EQ(keymap.right[4], 5);
    EXPECT_EQ(keymap.normal, DEFAULT_KEYMAP.normal);

    // Back to the file saved above under the empty name. The load in between had set the left bank
    // to its defaults, so these values can only come from that file.
    game_set_name("");
    EXPECT_EQ(keymap_load_game(), 0);
    EXPECT_EQ(keymap.left, saved.left);
}

// ---- joystick files ----------------------------------------------------------------------------

TEST_F(KeymapFiles, JoyResetValues) {
    settings.msx_auto_fire_period = 3;
    settings.kiv_reverse_analog = 1;
    input_set_autofire(true);
    joy_reset();
    EXPECT_EQ(settings.msx_auto_fire_period, 10);
    EXPECT_EQ(settings.kiv_reverse_analog, 0);
    EXPECT_FALSE(input_state.autofire_on);
    EXPECT_FALSE(input_state.autofire_fire_down);
}

TEST_F(KeymapFiles, JoySaveAndLoad) {
    settings.kiv_reverse_analog = 1;
    settings.msx_auto_fire_period = 17;
    ASSERT_EQ(joy_save(path("j.joy").c_str()), 0);
    EXPECT_EQ(read_file(path("j.joy")), "kiv_reverse_analog=1\nmsx_auto_fire_period=17\n");

    joy_reset();
    // A setting outside the joystick group, used as a witness: neither load may change it, not
    // even the second, whose file names it.
    settings.msx_view_fps = 1;
    ASSERT_EQ(joy_load(path("j.joy").c_str()), 0);
    EXPECT_EQ(settings.kiv_reverse_analog, 1);
    EXPECT_EQ(settings.msx_auto_fire_period, 17);
    EXPECT_EQ(settings.msx_view_fps, 1);

    // Only what the file names changes; keys are case-blind; other settings are not joystick keys.
    write_file(path("p.joy"), "# kiv_reverse_analog=0\nMSX_AUTO_FIRE_PERIOD= 4\nmsx_view_fps=0\n");
    ASSERT_EQ(joy_load(path("p.joy").c_str()), 0);
    EXPECT_EQ(settings.kiv_reverse_analog, 1);
    EXPECT_EQ(settings.msx_auto_fire_period, 4);
    EXPECT_EQ(settings.msx_view_fps, 1);

    EXPECT_EQ(joy_load(path("none.joy").c_str()), 1);
    EXPECT_EQ(joy_save(path("missing/j.joy").c_str()), 1);
}

// The load stores the number as read, limited only to the int range; settings_autofire_period()
// brings it into 0..19 at each call. So -5 counts as 0 and 2147483647 as 19, while 12 passes
// unchanged. Code that needs a usable period has to call the function, not read the field.
TEST_F(KeymapFiles, OutOfRangePeriodIsStoredButClampedForUse) {
    write_file(path("neg.joy"), "msx_auto_fire_period=-5\n");
    ASSERT_EQ(joy_load(path("neg.joy").c_str()), 0);
    EXPECT_EQ(settings.msx_auto_fire_period, -5);
    EXPECT_EQ(settings_autofire_period(), 0);

    write_file(path("huge.joy"), "msx_auto_fire_period=99999999999\n");
    ASSERT_EQ(joy_load(path("huge.joy").c_str()), 0);
    EXPECT_EQ(settings.msx_auto_fire_period, INT32_MAX);
    EXPECT_EQ(settings_autofire_period(), 19);

    settings.msx_auto_fire_period = 12;
    EXPECT_EQ(settings_autofire_period(), 12);
}

TEST_F(KeymapFiles, JoyPerGameFiles) {
    ASSERT_EQ(::mkdir(path("joy").c_str(), 0755), 0);
    settings.msx_auto_fire_period = 2;
    EXPECT_EQ(joy_save_game(), 0);
    EXPECT_TRUE(file_exists(path("joy/carta.joy")));
    game_set_name("other.dsk");
    settings.msx_auto_fire_period = 9;
    EXPECT_EQ(joy_load_game(), 1);
    EXPECT_EQ(settings.msx_auto_fire_period, 9);
    // A game called carta shares its file with the empty name, so this load finds the period 2
    // saved at the start. "other.dsk" had no file, and its failed load left the 9 in place.
    game_set_name("carta.rom");
    EXPECT_EQ(joy_load_game(), 0);
    EXPECT_EQ(settings.msx_auto_fire_period, 2);
}

} // namespace
