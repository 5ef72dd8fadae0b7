// The keyboard screen: the three button banks edited in a copy that is stored on the way out,
// the on-screen keyboard's skin, and binding a key to a button by typing it on the on-screen
// keyboard.
#include "frontend/menus.h"

#include "frontend/display.h"
#include "frontend/file_requester.h"
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/option_menu.h"
#include "frontend/osk.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// Kept out of the header: the small pieces of the screen that the tests check directly.
std::string keyboard_key_text(KeyId key);
KeyId keyboard_step_key(KeyId key, int direction);
void keyboard_sync_modifiers(KeyMap& map);

namespace {

enum KeyboardItem {
    ITEM_SKIN,
    ITEM_MAPPING,
    ITEM_UP,
    ITEM_DOWN,
    ITEM_LEFT,
    ITEM_RIGHT,
    ITEM_B,
    ITEM_Y,
    ITEM_X,
    ITEM_A,
    ITEM_LTRIGGER,
    ITEM_RTRIGGER,
    ITEM_JOY_FIRE,
    ITEM_JOY_UP,
    ITEM_JOY_DOWN,
    ITEM_JOY_LEFT,
    ITEM_JOY_RIGHT,
    ITEM_LOAD,
    ITEM_SAVE,
    ITEM_HOTKEYS,
    ITEM_RESET,
    ITEM_BACK,
    ITEM_COUNT
};

struct ItemRow {
    const char* label;
    int slot;  // the button slot of the banks (keymap.h order); -1 for the other items
};

constexpr ItemRow ITEMS[ITEM_COUNT] = {
    {"Skin     :", -1},      {"Mapping  :", -1},     {"Up       :", 0},       {"Down     :", 2},
    {"Left     :", 3},       {"Right    :", 1},      {"B        :", 6},       {"Y        :", 7},
    {"X        :", 4},       {"A        :", 5},      {"LTrigger :", 10},      {"RTrigger :", 11},
    {"JoyFire  :", 12},      {"JoyUp    :", 13},     {"JoyDown  :", 15},      {"JoyLeft  :", 16},
    {"JoyRight :", 14},      {"Load Keyboard", -1},  {"Save Keyboard", -1},   {"Set Hotkeys", -1},
    {"Reset Keyboard", -1},  {"Back to Menu", -1},
};

constexpr int VALUE_X = 80;
constexpr size_t NAME_WIDTH = 20;  // skin and bank names
constexpr size_t KEY_WIDTH = 12;   // slot values
constexpr int MESSAGE_X = 180;
constexpr int MESSAGE_Y = 80;
constexpr uint16_t MAPPING_COLOUR = ui_rgb(0, 255, 0);  // the bank's label when not selected
// While the on-screen keyboard is up the buttons are read continuously, this often.
constexpr uint32_t OSK_POLL_MS = 10;

// The bank shown and edited.
constexpr int BANK_STANDARD = -1;
constexpr int BANK_LEFT = -2;
constexpr int BANK_RIGHT = -3;

int selected_item = ITEM_LOAD;  // kept between visits

// The working copy.
struct KeyboardEdit {
    KeyMap banks{};
    int shown_bank = BANK_STANDARD;
    bool osk_shown = false;
};
KeyboardEdit edit;

int item_y(int item) {
    // Ten extra pixels between the slots and the file items.
    return OPTION_FIRST_Y + OPTION_ROW_H * item + (item > ITEM_JOY_RIGHT ? 10 : 0);
}

bool is_slot_item(int item) { return ITEMS[item].slot >= 0; }

std::array<KeyId, BANK_SLOTS>& shown(KeyMap& map) {
    if (edit.shown_bank == BANK_LEFT) return map.left;
    if (edit.shown_bank == BANK_RIGHT) return map.right;
    return map.normal;
}

// standard -> left -> right -> standard
int next_bank(int bank) { return bank == BANK_STANDARD ? BANK_LEFT : bank == BANK_LEFT ? BANK_RIGHT : BANK_STANDARD; }
int previous_bank(int bank) { return bank == BANK_STANDARD ? BANK_RIGHT : bank == BANK_RIGHT ? BANK_LEFT : BANK_STANDARD; }

const char* bank_name(int bank) { return bank == BANK_LEFT ? "left" : bank == BANK_RIGHT ? "right" : "standard"; }

void copy_banks() { edit.banks = keymap; }

void store_banks() {
    keyboard_sync_modifiers(edit.banks);
    keymap = edit.banks;
}

void show_bank(int bank) {
    edit.shown_bank = bank;
    keyboard_sync_modifiers(edit.banks);
}

uint16_t label_colour(int item) {
    if (item == selected_item) return UI_COLOUR_SELECTED;
    if (item == ITEM_MAPPING) return MAPPING_COLOUR;
    return UI_COLOUR_ITEM;
}

std::string skin_text() {
    std::string name = osk_skin_name(osk_skin_index());
    if (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

std::string value_text(int item) {
    if (item == ITEM_SKIN) return skin_text();
    if (item == ITEM_MAPPING) return bank_name(edit.shown_bank);
    return keyboard_key_text(shown(edit.banks)[size_t(ITEMS[item].slot)]);
}

// The whole screen, not yet flipped; with the on-screen keyboard on top while it is up.
void draw_screen() {
    option_draw_background();
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const uint16_t colour = label_colour(i);
        ui_draw_text(OPTION_LABEL_X, item_y(i), ITEMS[i].label, colour);
        if (i > ITEM_JOY_RIGHT) continue;
        std::string value = value_text(i);
        ui_pad_to_width(value, is_slot_item(i) ? KEY_WIDTH : NAME_WIDTH);
        ui_draw_text(VALUE_X, item_y(i), value, colour);
    }
    ui_draw_game_title(VALUE_X + 6 * int(NAME_WIDTH) + 6);  // beside the skin's name
    if (edit.osk_shown) osk_draw();
}

constexpr OptionScreen SCREEN{draw_screen, MESSAGE_X, MESSAGE_Y};

void step_skin(int direction) {
    const int count = osk_skin_count();
    if (count <= 0) return;
    int index = osk_skin_index();
    if (index < 0 || index >= count) index = 0;
    osk_next_skin(direction > 0 ? (index + 1) % count : (index + count - 1) % count);
}

// After a failed load the map in force is unchanged, and so is the copy.
void load_keyboard() {
    option_load_file(SCREEN, FILE_KEYMAP, 0, [] {
        copy_banks();
        edit.shown_bank = BANK_STANDARD;
    });
}

void save_keyboard() {
    store_banks();
    option_save_message(SCREEN, keymap_save_game());
}

enum class Outcome { Stay, Leave, KeepScreen };

// An item's action: direction +1 for RIGHT, -1 for LEFT, 0 for A or B.
Outcome act(int direction) {
    switch (selected_item) {
    case ITEM_SKIN: step_skin(direction > 0 ? +1 : -1); break;
    case ITEM_MAPPING: show_bank(direction > 0 ? next_bank(edit.shown_bank) : previous_bank(edit.shown_bank)); break;
    case ITEM_LOAD: load_keyboard(); break;
    case ITEM_SAVE: save_keyboard(); break;
    case ITEM_HOTKEYS:
        keymap_set_hotkeys();
        copy_banks();
        // No pause: the message stands until the screen is next drawn.
        option_notice(SCREEN, "Set Hotkeys !", UI_COLOUR_FAILURE);
        return Outcome::KeepScreen;
    case ITEM_RESET:
        keymap_reset();
        copy_banks();
        option_message(SCREEN, "Reset Keyboard !", UI_COLOUR_FAILURE);
        break;
    case ITEM_BACK:
        store_banks();
        return Outcome::Leave;
    default:
        if (is_slot_item(selected_item) && direction != 0) {
            KeyId& entry = shown(edit.banks)[size_t(ITEMS[selected_item].slot)];
            entry = keyboard_step_key(entry, direction);
        }
        break;
    }
    return Outcome::Stay;
}

void show_osk() {
    if (!is_slot_item(selected_item)) selected_item = ITEM_UP;
    osk_place(OSK_KEYBOARD_MENU_DX, OSK_KEYBOARD_MENU_DY);
    edit.osk_shown = true;
    draw_screen();
    ui_flip();
    pad_wait_release();
    // Start from nothing held: the keyboard may have been closed elsewhere with a button that
    // it still counts as down, which would swallow the first press here.
    osk_navigate(0);
}

// One step while the on-screen keyboard is up. Every reading goes to it, releases included,
// so that a face button types once per press; the menu's own wait only reports readings with a
// button down.
void osk_step(OptionGuard& guard) {
    draw_screen();
    ui_flip();
    PadState pad;
    pad_read(pad);
    const int result = osk_navigate(pad.buttons & PAD_REPORTED_MASK);
    if (result == 1 || result == 2) {
        edit.osk_shown = false;
        pad_wait_release();
        guard = OptionGuard{};
        return;
    }
    if (result >= 3) {
        const KeyId key = char_to_key(result);
        if (key != KEY_NONE) shown(edit.banks)[size_t(ITEMS[selected_item].slot)] = key;
    }
    plat_delay_ms(OSK_POLL_MS);
}

} // namespace

std::string keyboard_key_text(KeyId key) {
    if (key >= 0 && key < KEY_COUNT) return KEY_TABLE[size_t(key)].name;
    if (key == KEY_NONE) return "UNASSIGNED";
    if (key == KEY_LEFT_MODIFIER) return "L MAPPING";
    if (key == KEY_RIGHT_MODIFIER) return "R MAPPING";
    char text[24];
    std::snprintf(text, sizeof text, "KEY %d", key);
    return text;
}

KeyId keyboard_step_key(KeyId key, int direction) {
    // The values run from the right modifier (-3) to the last hotkey and wrap at both ends;
    // a value from a file outside that range wraps as well.
    const int64_t next = int64_t(key) + (direction < 0 ? -1 : 1);
    if (next > KEY_COUNT - 1) return KEY_RIGHT_MODIFIER;
    if (next < KEY_RIGHT_MODIFIER) return KEY_COUNT - 1;
    return KeyId(next);
}

void keyboard_sync_modifiers(KeyMap& map) {
    // A trigger keeps its modifier role whichever bank is active.
    for (size_t slot = 0; slot < BANK_SLOTS; ++slot) {
        const KeyId v = map.normal[slot];
        if (v == KEY_LEFT_MODIFIER || v == KEY_RIGHT_MODIFIER) map.left[slot] = map.right[slot] = v;
    }
}

void menu_keyboard() {
    copy_banks();
    edit.shown_bank = BANK_STANDARD;
    edit.osk_shown = false;
    pad_wait_release();

    OptionGuard guard;
    bool keep_screen = false;
    Outcome outcome = Outcome::Stay;
    while (outcome != Outcome::Leave && !plat_quit_requested()) {
        if (edit.osk_shown) {
            osk_step(guard);
            continue;
        }
        if (!keep_screen) {
            draw_screen();
            ui_flip();
        }
        const uint32_t buttons = option_read_buttons(guard);
        if (!buttons) continue;
        keep_screen = false;
        outcome = Outcome::Stay;

        if (buttons & PAD_LTRIGGER) {
            show_bank(previous_bank(edit.shown_bank));
            pad_wait_release();
        } else if (buttons & PAD_RTRIGGER) {
            show_bank(next_bank(edit.shown_bank));
            pad_wait_release();
        } else if (buttons == PAD_RIGHT) {
            outcome = act(+1);
        } else if (buttons == PAD_LEFT) {
            outcome = act(-1);
        } else if (buttons == PAD_A || buttons == PAD_B) {
            outcome = act(0);
        } else if (buttons & PAD_UP) {
            selected_item = option_step(selected_item, ITEM_COUNT, -1);
        } else if (buttons & PAD_DOWN) {
            selected_item = option_step(selected_item, ITEM_COUNT, +1);
        } else if (buttons & PAD_Y) {
            outcome = Outcome::Leave;  // the working copy is dropped
        } else if (buttons & PAD_SELECT) {
            store_banks();
            outcome = Outcome::Leave;
        } else if (buttons & PAD_START) {
            show_osk();
        }
        keep_screen = outcome == Outcome::KeepScreen;
    }

    edit.osk_shown = false;
    // The button that left must not act again in the main menu; the screen is left as it is.
    pad_wait_release();
}
