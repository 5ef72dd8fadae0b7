// The joystick screen: analog/cursor swap and auto-fire, edited in a copy applied on the way out.
#include "frontend/menus.h"

#include "frontend/display.h"
#include "frontend/file_requester.h"
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/option_menu.h"
#include "frontend/settings_file.h"
#include "machine/settings.h"
#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace {

enum JoystickItem {
    ITEM_SWAP,
    ITEM_PERIOD,
    ITEM_AUTOFIRE,
    ITEM_LOAD,
    ITEM_SAVE,
    ITEM_RESET,
    ITEM_BACK,
    ITEM_COUNT
};
// The file items come last, in the order the edit screens' loop expects.
static_assert(ITEM_LOAD == ITEM_COUNT - OPTION_FILE_ITEMS && ITEM_SAVE == ITEM_LOAD + 1 &&
              ITEM_RESET == ITEM_SAVE + 1 && ITEM_BACK == ITEM_RESET + 1);

// Ten extra pixels after "Auto fire mode" and after "Reset joystick".
constexpr OptionItemRow ITEMS[ITEM_COUNT] = {
    {"Swap Analog/Cursor :", 5, 4}, {"Auto fire period   :", 15, 7}, {"Auto fire mode     :", 25, 4},
    {"Load joystick", 45, 0},       {"Save joystick", 55, 0},        {"Reset joystick", 65, 0},
    {"Back to Menu", 85, 0},
};

constexpr int VALUE_X = 140;
constexpr int MESSAGE_X = 180;
constexpr int MESSAGE_Y = 80;
constexpr int MAX_PERIOD = 19;

int selected_item = ITEM_LOAD;  // kept between visits

// The working copy.
struct JoyEdit {
    bool swap = false;
    int period = 0;  // 0..19, shown one higher
    bool autofire = false;
};
JoyEdit edit;

// The options from the live values; a period from a file may be anything, the menu keeps 0..19.
void copy_file_values() {
    edit.swap = settings.kiv_reverse_analog != 0;
    edit.period = settings_autofire_period();
}

void copy_values() {
    copy_file_values();
    edit.autofire = input_state.autofire_on;
}

void apply() {
    settings.kiv_reverse_analog = edit.swap ? 1 : 0;
    settings.msx_auto_fire_period = edit.period;
    if (edit.autofire != input_state.autofire_on) input_set_autofire(edit.autofire);
}

std::string value_text(int item) {
    switch (item) {
    case ITEM_SWAP: return edit.swap ? "yes" : "no";
    case ITEM_PERIOD: return std::to_string(edit.period + 1);
    case ITEM_AUTOFIRE: return edit.autofire ? "yes" : "no";
    default: return {};
    }
}

// The whole screen, not yet flipped.
void draw_screen() { option_draw_items(ITEMS, ITEM_COUNT, selected_item, VALUE_X, value_text); }

constexpr OptionScreen SCREEN{draw_screen, MESSAGE_X, MESSAGE_Y};

void reset_joystick() {
    option_notice(SCREEN, "Reset joystick !", UI_COLOUR_FAILURE);
    joy_reset();
    copy_values();
    plat_delay_ms(1000);
}

// The items before the file items; `up` for RIGHT.
void act(bool up) {
    switch (selected_item) {
    case ITEM_SWAP: edit.swap = !edit.swap; break;
    case ITEM_PERIOD:
        if (up && edit.period < MAX_PERIOD) ++edit.period;
        if (!up && edit.period > 0) --edit.period;
        break;
    case ITEM_AUTOFIRE: edit.autofire = !edit.autofire; break;
    default: break;
    }
}

} // namespace

void menu_joystick() {
    copy_values();
    // RTRIGGER is the joystick screen's own reset, then out with the reset values in force.
    option_edit_run({.screen = SCREEN,
                     .selected = &selected_item,
                     .count = ITEM_COUNT,
                     .file_kind = FILE_JOYSTICK,
                     // A loaded file holds the swap and the period; the auto-fire switch stays as edited.
                     .loaded = copy_file_values,
                     .save = joy_save_game,
                     .act = act,
                     .reset = reset_joystick,
                     .apply = apply});
}
