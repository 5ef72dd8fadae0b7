// The keyboard screen: the value texts, the wrap of the slot values and the modifier
// synchronisation directly; binding keys, switching banks, the file items and leaving through
// scripted runs of the whole program (the main menu opens at about 1050 ms with "Load Rom"
// selected, "Keyboard" is six items further down).
#include "frontend/keymap.h"
#include "platform/png_io.h"
#include "scripted_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// Kept out of the menus' header, see menu_keyboard.cpp.
std::string keyboard_key_text(KeyId key);
KeyId keyboard_step_key(KeyId key, int direction);
void keyboard_sync_modifiers(KeyMap& map);

namespace {

namespace fs = std::filesystem;

// ---- pieces of the screen -----------------------------------------------------------------------

TEST(KeyboardValues, NamesAndSpecialValues) {
    EXPECT_EQ(keyboard_key_text(0), "_");
    EXPECT_EQ(keyboard_key_text(26), "TAB  ");
    EXPECT_EQ(keyboard_key_text(85), "SPACE");
    EXPECT_EQ(keyboard_key_text(122), "HOME");
    EXPECT_EQ(keyboard_key_text(123), "JOY_UP");
    EXPECT_EQ(keyboard_key_text(138), "C_SCREEN");
    EXPECT_EQ(keyboard_key_text(-1), "UNASSIGNED");
    EXPECT_EQ(keyboard_key_text(-2), "L MAPPING");
    EXPECT_EQ(keyboard_key_text(-3), "R MAPPING");
    // Values a file may hold but the table does not name.
    EXPECT_EQ(keyboard_key_text(139), "KEY 139");
    EXPECT_EQ(keyboard_key_text(-4), "KEY -4");
    EXPECT_EQ(keyboard_key_text(100000), "KEY 100000");
}

TEST(KeyboardValues, SlotValuesWrapBetweenRightMappingAndTheLastHotkey) {
    EXPECT_EQ(keyboard_step_key(85, +1), 86);
    EXPECT_EQ(keyboard_step_key(85, -1), 84);
    EXPECT_EQ(keyboard_step_key(0, -1), -1);
    EXPECT_EQ(keyboard_step_key(-1, -1), -2);
    EXPECT_EQ(keyboard_step_key(-2, -1), -3);
    EXPECT_EQ(keyboard_step_key(-3, -1), 138);
    EXPECT_EQ(keyboard_step_key(138, +1), -3);
    EXPECT_EQ(keyboard_step_key(-3, +1), -2);
    // Out of range (from a file): above 138 comes -3, below -3 comes 138.
    EXPECT_EQ(keyboard_step_key(500, +1), -3);
    EXPECT_EQ(keyboard_step_key(500, -1), -3);
    EXPECT_EQ(keyboard_step_key(-50, +1), 138);
    EXPECT_EQ(keyboard_step_key(-50, -1), 138);
    EXPECT_EQ(keyboard_step_key(2147483647, +1), -3);
    EXPECT_EQ(keyboard_step_key(-2147483647 - 1, -1), 138);
}

TEST(KeyboardValues, ModifiersOfTheNormalBankReachTheOtherBanks) {
    KeyMap m = DEFAULT_KEYMAP;
    m.normal[10] = KEY_RIGHT_MODIFIER;  // LTRIGGER
    m.normal[5] = KEY_LEFT_MODIFIER;    // A
    m.left[11] = 40;                    // RTRIGGER keeps -3 in the normal bank
    m.right[11] = 41;
    m.left[6] = -2;                     // B: a modifier only in the left bank stays as it is
    keyboard_sync_modifiers(m);
    EXPECT_EQ(m.left[10], KEY_RIGHT_MODIFIER);
    EXPECT_EQ(m.right[10], KEY_RIGHT_MODIFIER);
    EXPECT_EQ(m.left[5], KEY_LEFT_MODIFIER);
    EXPECT_EQ(m.right[5], KEY_LEFT_MODIFIER);
    EXPECT_EQ(m.left[11], KEY_RIGHT_MODIFIER);
    EXPECT_EQ(m.right[11], KEY_RIGHT_MODIFIER);
    EXPECT_EQ(m.normal[6], 85);
    EXPECT_EQ(m.left[6], -2);
    EXPECT_EQ(m.right[6], 135);
    // Everything else is untouched.
    for (size_t s = 0; s < BANK_SLOTS; ++s) {
        if (s == 5 || s == 6 || s == 10 || s == 11) continue;
        EXPECT_EQ(m.normal[s], DEFAULT_KEYMAP.normal[s]) << s;
        EXPECT_EQ(m.left[s], DEFAULT_KEYMAP.left[s]) << s;
        EXPECT_EQ(m.right[s], DEFAULT_KEYMAP.right[s]) << s;
    }
}

// ---- reading the screen off a screenshot --------------------------------------------------------

enum Item {
    SKIN = 0, MAPPING = 1, UP_SLOT = 2, B_SLOT = 6, Y_SLOT = 7, LTRIGGER_SLOT = 10, RTRIGGER_SLOT = 11,
    JOY_RIGHT_SLOT = 16, LOAD = 17, SAVE = 18, HOTKEYS = 19, RESET = 20, BACK = 21, ITEM_COUNT = 22
};

int item_y(int item) { return 5 + 10 * item + (item > JOY_RIGHT_SLOT ? 10 : 0); }

// The item whose label is drawn in the selection colour, -1 when none is.
int selected_item(const PlatPicture& p) {
    for (int i = 0; i < ITEM_COUNT; ++i)
        if (cyan_pixels(p, 10, item_y(i), 70, item_y(i) + 9) > 20) return i;
    return -1;
}

// Pixels of the message area in yellow and in red.
int info_message(const PlatPicture& p) { return pixels_like(p, 180, 80, 310, 90, 255, 255, 0); }
int failure_message(const PlatPicture& p) { return pixels_like(p, 180, 80, 310, 90, 255, 0, 0); }

// The value column of an item: 12 characters for the slots, 20 for the skin and the bank.
bool same_value(const PlatPicture& a, const PlatPicture& b, int item) {
    const int width = item <= MAPPING ? 20 * 6 : 12 * 6;
    return same_area(a, b, 80, item_y(item), 80 + width, item_y(item) + 10);
}

// Where the keyboard is drawn on this screen: (320 - 150 - 10, 240 - 150 - 50).
constexpr int OSK_X = 160, OSK_Y = 40, OSK_SIZE = 150;

// ---- the key-map file ---------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The 51 lines a key map is saved as: the normal slots, then "L_" and "R_" ones.
std::string kbd_text(const KeyMap& m) {
    std::string text;
    const std::array<KeyId, BANK_SLOTS>* banks[] = {&m.normal, &m.left, &m.right};
    const char* prefixes[] = {"", "L_", "R_"};
    for (int b = 0; b < 3; ++b)
        for (size_t s = 0; s < BANK_SLOTS; ++s)
            text += std::string(prefixes[b]) + SLOT_NAMES[s] + "=" + std::to_string((*banks[b])[s]) + "\n";
    return text;
}

// ---- scripted runs ------------------------------------------------------------------------------

struct KeyboardRun : ScriptedRun {
    KeyboardRun() : ScriptedRun({"kbd"}) {}
    // Into the keyboard screen from the main menu as it opens; the time it is up.
    int enter() {
        const int t = presses("DOWN", 6, 1200);
        press("A", t);
        return t + 300;
    }
    std::string saved() { return read_file(dir.file("kbd/carta.kbd")); }
};

TEST_F(KeyboardRun, OpensOnLoadKeyboardWithTheStandardBank) {
    const int t = enter();
    shot(t, "screen.png");
    const RunResult r = go(t + 100);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture p = picture("screen.png");
    EXPECT_EQ(selected_item(p), LOAD);
    // "Mapping  :" and its value are green when not selected.
    EXPECT_GT(pixels_like(p, 10, item_y(MAPPING), 70, item_y(MAPPING) + 9, 0, 255, 0), 20);
    EXPECT_GT(pixels_like(p, 80, item_y(MAPPING), 140, item_y(MAPPING) + 9, 0, 255, 0), 20);
    // The other labels and values are grey, the title white.
    EXPECT_GT(pixels_like(p, 10, item_y(B_SLOT), 70, item_y(B_SLOT) + 9, 128, 128, 128), 20);
    EXPECT_GT(pixels_like(p, 80, item_y(B_SLOT), 152, item_y(B_SLOT) + 9, 128, 128, 128), 20);
    EXPECT_GT(pixels_like(p, 230, 5, 300, 14, 255, 255, 255), 20);
    EXPECT_EQ(info_message(p) + failure_message(p), 0);
}

TEST_F(KeyboardRun, KeyTypedOnTheOnScreenKeyboardIsBoundToTheSlot) {
    int t = enter();
    t = presses("UP", 11, t);  // "B        :"
    shot(t - 50, "before.png");
    press("START", t);
    shot(t + 300, "shown.png");
    press("Y", t + 400);       // centre cell: "m"
    shot(t + 700, "m.png");
    press("A", t + 800);       // centre cell: "n", right after another key
    shot(t + 1100, "n.png");
    press("UP", t + 1200, 400);
    press("A", t + 1400);      // top centre cell: "f"
    shot(t + 1700, "f.png");
    press("DOWN", t + 1800);   // the keyboard's, not the menu's
    press("START", t + 2000);  // hide
    shot(t + 2300, "hidden.png");
    t = presses("DOWN", 12, t + 2400);  // "Save Keyboard"
    press("A", t);
    shot(t + 300, "saved.png");
    const RunResult r = go(t + 1500);
    ASSERT_EQ(r.status, 0) << r.err;

    const PlatPicture before = picture("before.png"), shown = picture("shown.png"), m = picture("m.png"),
                      n = picture("n.png"), f = picture("f.png"), hidden = picture("hidden.png");
    EXPECT_EQ(selected_item(before), B_SLOT);
    // The keyboard covers its corner while it is up and only then.
    EXPECT_FALSE(same_area(before, shown, OSK_X, OSK_Y, OSK_X + OSK_SIZE, OSK_Y + OSK_SIZE));
    EXPECT_TRUE(same_area(before, hidden, OSK_X, OSK_Y, OSK_X + OSK_SIZE, OSK_Y + OSK_SIZE));
    EXPECT_EQ(selected_item(shown), B_SLOT);
    EXPECT_TRUE(same_value(before, shown, B_SLOT));
    // Each typed key replaces the value, the others stay.
    EXPECT_FALSE(same_value(shown, m, B_SLOT));
    EXPECT_FALSE(same_value(m, n, B_SLOT));
    EXPECT_FALSE(same_value(n, f, B_SLOT));
    EXPECT_FALSE(same_value(m, f, B_SLOT));
    EXPECT_TRUE(same_value(before, f, Y_SLOT));
    EXPECT_TRUE(same_value(f, hidden, B_SLOT));
    EXPECT_EQ(selected_item(hidden), B_SLOT);
    EXPECT_GT(info_message(picture("saved.png")), 30) << "File saved !";

    KeyMap expected = DEFAULT_KEYMAP;
    expected.normal[6] = char_to_key('f');
    ASSERT_EQ(expected.normal[6], 32);
    const std::string text = saved();
    EXPECT_EQ(text, kbd_text(expected));
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "UP=87");
    EXPECT_EQ(lines[6], "B=32");
    EXPECT_EQ(lines[17], "L_UP=87");
    EXPECT_EQ(lines[50], "R_JOY_LEFT=86");
}

TEST_F(KeyboardRun, StartOnAFileItemSelectsUp) {
    int t = enter();
    press("START", t);
    shot(t + 300, "shown.png");
    press("A", t + 400);       // "n"
    press("SELECT", t + 700);  // hides it as well
    shot(t + 1000, "hidden.png");
    press("B", t + 1100);      // on a slot A and B leave the value alone
    shot(t + 1250, "after_b.png");
    press("Y", t + 1300);      // leave, dropping the copy
    press("A", t + 1600);      // back in
    shot(t + 1900, "again.png");
    t = presses("DOWN", 16, t + 2000);  // "Save Keyboard"
    press("A", t);
    const RunResult r = go(t + 1500);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture shown = picture("shown.png"), hidden = picture("hidden.png"), again = picture("again.png");
    EXPECT_EQ(selected_item(shown), UP_SLOT);
    EXPECT_FALSE(same_value(shown, hidden, UP_SLOT));
    EXPECT_TRUE(same_value(hidden, picture("after_b.png"), UP_SLOT));
    EXPECT_EQ(selected_item(again), UP_SLOT);
    EXPECT_TRUE(same_value(shown, again, UP_SLOT));
    EXPECT_EQ(saved(), kbd_text(DEFAULT_KEYMAP));
}

TEST_F(KeyboardRun, FirstPressAfterOpeningIsTyped) {
    // The keyboard was last closed with START, which it still counts as held; a face button
    // pressed as the opening START comes up must type all the same.
    int t = enter();
    t = presses("UP", 11, t);  // "B        :"
    press("START", t);
    press("START", t + 300);   // closed
    shot(t + 550, "closed.png");
    press("START", t + 600, 100);
    press("Y", t + 700);       // "m", at the very moment START comes up
    shot(t + 950, "typed.png");
    const RunResult r = go(t + 1000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(same_value(picture("closed.png"), picture("typed.png"), B_SLOT));
}

TEST_F(KeyboardRun, RightMappingOnTheLeftTriggerReachesEveryBank) {
    for (const bool item : {false, true}) {
        SCOPED_TRACE(item ? "the Mapping item" : "the triggers");
        fs::remove(dir.file("kbd/carta.kbd"));
        int t = enter();
        t = presses("UP", 7, t);  // "LTrigger :"
        shot(t - 50, "l_mapping.png");
        press("LEFT", t);         // -2 -> -3
        shot(t + 150, "r_mapping.png");
        t += 200;
        if (item) t = presses("UP", 9, t);  // "Mapping  :"
        // Every picture below has the same item selected.
        shot(t - 50, "standard.png");
        const std::string next = item ? "RIGHT" : "RTRIGGER", previous = item ? "LEFT" : "LTRIGGER";
        press(next, t);
        shot(t + 150, "left.png");
        press(next, t + 200);
        shot(t + 350, "right.png");
        press(next, t + 400);
        shot(t + 550, "standard2.png");
        press(previous, t + 600);
        shot(t + 750, "right2.png");
        press(previous, t + 800);
        shot(t + 950, "left2.png");
        t = presses("DOWN", item ? 17 : 8, t + 1000);  // "Save Keyboard"
        press("A", t);
        const RunResult r = go(t + 1500);
        ASSERT_EQ(r.status, 0) << r.err;

        const PlatPicture standard = picture("standard.png"), left = picture("left.png"),
                          right = picture("right.png"), standard2 = picture("standard2.png"),
                          right2 = picture("right2.png"), left2 = picture("left2.png");
        EXPECT_EQ(selected_item(standard), item ? MAPPING : LTRIGGER_SLOT);
        EXPECT_FALSE(same_value(picture("l_mapping.png"), picture("r_mapping.png"), LTRIGGER_SLOT));
        for (const PlatPicture* p : {&left, &right, &standard2, &right2, &left2})
            EXPECT_TRUE(same_value(standard, *p, LTRIGGER_SLOT)) << "R MAPPING";
        // The bank shown changes: its name and the values of the other slots.
        EXPECT_FALSE(same_value(standard, left, MAPPING));
        EXPECT_FALSE(same_value(left, right, MAPPING));
        EXPECT_FALSE(same_value(standard, right, MAPPING));
        EXPECT_TRUE(same_value(standard, standard2, MAPPING));
        EXPECT_TRUE(same_value(right, right2, MAPPING));
        EXPECT_TRUE(same_value(left, left2, MAPPING));
        EXPECT_FALSE(same_value(standard, left, B_SLOT));
        EXPECT_FALSE(same_value(left, right, B_SLOT));
        EXPECT_TRUE(same_value(standard, standard2, B_SLOT));
        EXPECT_TRUE(same_value(left, left2, B_SLOT));
        EXPECT_TRUE(same_value(right, right2, B_SLOT));
        // RTRIGGER keeps its own modifier everywhere.
        EXPECT_TRUE(same_value(standard, left, RTRIGGER_SLOT));
        EXPECT_TRUE(same_value(standard, right, RTRIGGER_SLOT));

        KeyMap expected = DEFAULT_KEYMAP;
        expected.normal[10] = expected.left[10] = expected.right[10] = KEY_RIGHT_MODIFIER;
        EXPECT_EQ(saved(), kbd_text(expected));
    }
}

TEST_F(KeyboardRun, SaveStoresTheModifierInEveryBankWithoutSwitching) {
    int t = enter();
    t = presses("UP", 7, t);  // "LTrigger :"
    press("LEFT", t);         // R MAPPING in the standard bank only
    t = presses("DOWN", 8, t + 200);
    press("A", t);
    const RunResult r = go(t + 1500);
    ASSERT_EQ(r.status, 0) << r.err;
    KeyMap expected = DEFAULT_KEYMAP;
    expected.normal[10] = expected.left[10] = expected.right[10] = KEY_RIGHT_MODIFIER;
    EXPECT_EQ(saved(), kbd_text(expected));
}

TEST_F(KeyboardRun, SetHotkeysRestoresOnlyTheHotkeysAndResetRestoresAll) {
    // The references: the screen as it comes up with the default map, in the standard and the
    // left bank.
    int t = enter();
    shot(t, "default.png");
    press("RTRIGGER", t + 100);
    shot(t + 250, "default_left.png");
    ASSERT_EQ(go(t + 300).status, 0);

    // B becomes LEFT in the standard bank and C_RESET instead of C_SAVE in the left bank.
    t = enter();
    t = presses("UP", 11, t);  // "B        :"
    press("RIGHT", t);
    press("RTRIGGER", t + 200);
    press("RIGHT", t + 400);
    t = presses("DOWN", 13, t + 600);  // "Set Hotkeys"
    shot(t - 50, "edited_left.png");
    press("A", t);
    shot(t + 300, "hotkeys.png");
    shot(t + 2500, "hotkeys_later.png");
    press("UP", t + 2600);             // "Save Keyboard"
    shot(t + 2750, "redrawn.png");
    press("A", t + 2800);
    RunResult r = go(t + 4000);
    ASSERT_EQ(r.status, 0) << r.err;
    // Set Hotkeys works on the map in force, where the edits were never stored: the copy taken
    // again holds the defaults of every slot.
    const PlatPicture default_left = picture("default_left.png"), hotkeys = picture("hotkeys.png");
    EXPECT_FALSE(same_value(picture("edited_left.png"), default_left, B_SLOT));
    EXPECT_GT(failure_message(hotkeys), 30) << "Set Hotkeys !";
    EXPECT_EQ(info_message(hotkeys), 0);
    EXPECT_TRUE(same_value(hotkeys, default_left, B_SLOT));
    EXPECT_TRUE(same_value(hotkeys, default_left, MAPPING)) << "still the left bank";
    EXPECT_GT(failure_message(picture("hotkeys_later.png")), 30) << "stays until the next redraw";
    EXPECT_EQ(failure_message(picture("redrawn.png")), 0);
    EXPECT_EQ(selected_item(picture("redrawn.png")), SAVE);
    EXPECT_EQ(saved(), kbd_text(DEFAULT_KEYMAP));

    // Stored first (Save), then Set Hotkeys: the hotkey comes back, the other edit stays.
    t = enter();
    t = presses("UP", 11, t);
    press("RIGHT", t);
    press("RTRIGGER", t + 200);
    press("RIGHT", t + 400);
    t = presses("DOWN", 12, t + 600);  // "Save Keyboard"
    press("A", t);
    press("DOWN", t + 1300);           // "Set Hotkeys"
    press("A", t + 1500);
    press("UP", t + 1700);
    press("A", t + 1900);
    r = go(t + 3100);
    ASSERT_EQ(r.status, 0) << r.err;
    KeyMap expected = DEFAULT_KEYMAP;
    expected.normal[6] = 86;
    EXPECT_EQ(saved(), kbd_text(expected));

    // That map is loaded at start-up; Reset Keyboard brings back every default.
    t = enter();
    shot(t, "loaded.png");
    t = presses("DOWN", 3, t + 100);   // "Reset Keyboard"
    press("A", t);
    shot(t + 300, "reset.png");
    press("UP", t + 1100);
    press("UP", t + 1300);
    press("A", t + 1500);              // "Save Keyboard"
    r = go(t + 2700);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture loaded = picture("loaded.png"), reset = picture("reset.png"), reference = picture("default.png");
    EXPECT_EQ(selected_item(loaded), LOAD);
    EXPECT_FALSE(same_value(loaded, reference, B_SLOT));
    EXPECT_GT(failure_message(reset), 30) << "Reset Keyboard !";
    EXPECT_EQ(selected_item(reset), RESET);
    for (int i = SKIN; i <= JOY_RIGHT_SLOT; ++i) EXPECT_TRUE(same_value(reset, reference, i)) << i;
    EXPECT_EQ(saved(), kbd_text(DEFAULT_KEYMAP));
}

TEST_F(KeyboardRun, YDropsTheCopySelectAndBackStoreIt) {
    for (const std::string leave : {"Y", "SELECT", "Back"}) {
        SCOPED_TRACE(leave);
        const bool back = leave == "Back", stored = leave != "Y";
        fs::remove(dir.file("kbd/carta.kbd"));
        int t = enter();
        t = presses("UP", 11, t);  // "B        :"
        shot(t - 50, "before.png");
        press("RIGHT", t);         // SPACE -> LEFT
        shot(t + 150, "changed.png");
        t += 200;
        if (back) {
            t = presses("DOWN", 15, t);  // "Back to Menu"
            press("A", t);
        } else {
            press(leave, t);
        }
        shot(t + 300, "main.png");
        press("A", t + 400);  // "Keyboard" again; the selection is where it was left
        int s = t + 700;
        if (back) s = presses("UP", 15, s);
        shot(s - 50, "again.png");
        s = presses("DOWN", 12, s);  // "Save Keyboard"
        press("A", s);
        const RunResult r = go(s + 1500);
        ASSERT_EQ(r.status, 0) << r.err;

        const PlatPicture before = picture("before.png"), changed = picture("changed.png"),
                          again = picture("again.png");
        EXPECT_EQ(selected_item(before), B_SLOT);
        EXPECT_FALSE(same_value(before, changed, B_SLOT));
        // The main menu is back, "Keyboard" selected.
        EXPECT_GT(cyan_pixels(picture("main.png"), 10, 165, 70, 174), 20);
        EXPECT_EQ(selected_item(again), B_SLOT);
        EXPECT_TRUE(same_value(again, stored ? changed : before, B_SLOT));
        KeyMap expected = DEFAULT_KEYMAP;
        if (stored) expected.normal[6] = 86;
        EXPECT_EQ(saved(), kbd_text(expected));
    }
}

TEST_F(KeyboardRun, SlotValuesStepAndWrapOnScreen) {
    int t = enter();
    t = presses("UP", 7, t);  // "LTrigger :" = L MAPPING (-2)
    shot(t - 50, "minus2.png");
    press("LEFT", t);         // -3
    press("LEFT", t + 200);   // 138
    shot(t + 350, "c_screen.png");
    press("RIGHT", t + 400);  // -3
    press("RIGHT", t + 600);  // -2
    shot(t + 750, "minus2_again.png");
    press("A", t + 800);      // A and B leave it
    press("B", t + 1000);
    shot(t + 1150, "minus2_ab.png");
    press("LEFT", t + 1200);
    press("LEFT", t + 1400);  // 138 again, stored below
    t = presses("DOWN", 8, t + 1600);
    press("A", t);
    const RunResult r = go(t + 1500);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture minus2 = picture("minus2.png");
    EXPECT_FALSE(same_value(minus2, picture("c_screen.png"), LTRIGGER_SLOT));
    EXPECT_TRUE(same_value(minus2, picture("minus2_again.png"), LTRIGGER_SLOT));
    EXPECT_TRUE(same_value(minus2, picture("minus2_ab.png"), LTRIGGER_SLOT));
    KeyMap expected = DEFAULT_KEYMAP;
    expected.normal[10] = 138;  // no longer a modifier: the other banks keep theirs
    EXPECT_EQ(saved(), kbd_text(expected));
}

TEST_F(KeyboardRun, SkinItemSwitchesAndReloadsTheKeyboardPictures) {
    // A second skin whose full keyboard picture is plain magenta.
    fs::copy(dir.file("graphics/default"), dir.file("graphics/other"), fs::copy_options::recursive);
    std::vector<uint16_t> magenta(size_t(OSK_SIZE) * OSK_SIZE, uint16_t(0xF81F));
    ASSERT_TRUE(png_write_rgb565(dir.file("graphics/other/keys.png").c_str(), magenta.data(), OSK_SIZE, OSK_SIZE,
                                 OSK_SIZE));
    int t = enter();
    t = presses("DOWN", 5, t);  // wraps to "Skin     :"
    shot(t - 50, "default.png");
    press("START", t);          // the default skin
    shot(t + 300, "osk_default.png");
    press("START", t + 400);
    press("RIGHT", t + 700);    // the selection went to "Up": not the skin
    t = presses("UP", 2, t + 900);
    press("RIGHT", t);          // "other"
    shot(t + 150, "other.png");
    press("START", t + 200);
    shot(t + 500, "osk_other.png");
    press("START", t + 600);
    t = presses("UP", 2, t + 800);
    press("RIGHT", t);          // wraps to "default"
    shot(t + 150, "wrapped.png");
    press("A", t + 200);        // previous: "other"
    shot(t + 350, "a.png");
    press("LEFT", t + 400);     // previous: "default"
    shot(t + 550, "left.png");
    const RunResult r = go(t + 700);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture def = picture("default.png"), other = picture("other.png");
    EXPECT_EQ(selected_item(def), SKIN);
    EXPECT_FALSE(same_value(def, other, SKIN));
    EXPECT_TRUE(same_value(def, picture("wrapped.png"), SKIN));
    EXPECT_TRUE(same_value(other, picture("a.png"), SKIN));
    EXPECT_TRUE(same_value(def, picture("left.png"), SKIN));
    const int magenta_default = pixels_like(picture("osk_default.png"), OSK_X, OSK_Y, OSK_X + OSK_SIZE,
                                            OSK_Y + OSK_SIZE, 255, 0, 255);
    const int magenta_other = pixels_like(picture("osk_other.png"), OSK_X, OSK_Y, OSK_X + OSK_SIZE,
                                          OSK_Y + OSK_SIZE, 255, 0, 255);
    EXPECT_LT(magenta_default, 100);
    EXPECT_GT(magenta_other, 10000);
}

TEST_F(KeyboardRun, LoadKeyboardTakesTheFileAndShowsTheStandardBank) {
    write_file(dir.file("kbd/alt.kbd"), "# only one slot\nb=40\n");
    int t = enter();
    shot(t - 50, "entry.png");
    press("RTRIGGER", t);     // the left bank
    press("A", t + 200);      // "Load Keyboard": the requester on ./kbd/
    press("DOWN", t + 500);   // ".." then alt.kbd
    press("A", t + 700);
    shot(t + 1000, "loaded.png");
    t = presses("DOWN", 1, t + 1800);  // "Save Keyboard"
    press("A", t);
    const RunResult r = go(t + 1500);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture entry = picture("entry.png"), loaded = picture("loaded.png");
    EXPECT_GT(info_message(loaded), 30) << "File loaded !";
    EXPECT_TRUE(same_value(entry, loaded, MAPPING)) << "standard";
    EXPECT_FALSE(same_value(entry, loaded, B_SLOT));
    EXPECT_TRUE(same_value(entry, loaded, Y_SLOT));
    KeyMap expected = DEFAULT_KEYMAP;
    expected.normal[6] = 40;
    EXPECT_EQ(saved(), kbd_text(expected));
}

TEST_F(KeyboardRun, CancelledLoadKeepsTheCopy) {
    int t = enter();
    t = presses("UP", 11, t);  // "B        :"
    press("RIGHT", t);
    t = presses("DOWN", 11, t + 200);  // "Load Keyboard"
    shot(t - 50, "changed.png");
    press("A", t);
    press("Y", t + 400);       // leave the requester
    shot(t + 700, "back.png");
    press("DOWN", t + 800);
    press("A", t + 1000);      // "Save Keyboard"
    const RunResult r = go(t + 2200);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture back = picture("back.png");
    EXPECT_EQ(selected_item(back), LOAD);
    EXPECT_EQ(info_message(back) + failure_message(back), 0);
    EXPECT_TRUE(same_value(picture("changed.png"), back, B_SLOT));
    KeyMap expected = DEFAULT_KEYMAP;
    expected.normal[6] = 86;
    EXPECT_EQ(saved(), kbd_text(expected));
}

TEST_F(KeyboardRun, SaveFailureIsShownInRed) {
    fs::remove_all(dir.file("kbd"));
    int t = enter();
    press("DOWN", t);
    press("A", t + 200);  // "Save Keyboard" without a kbd directory
    shot(t + 500, "failed.png");
    const RunResult r = go(t + 700);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture failed = picture("failed.png");
    EXPECT_GT(failure_message(failed), 30) << "Can't save file !";
    EXPECT_EQ(info_message(failed), 0);
}

} // namespace
