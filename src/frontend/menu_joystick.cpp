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

struct ItemRow {
    const char* label;
    int y;
    size_t value_width;  // 0: no value shown
};

// Ten extra pixels after "Auto fire mode" and after "Reset joystick".
constexpr ItemRow ITEMS[ITEM_COUNT] = {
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
void draw_screen() {
    option_draw_background();
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const bool selected = i == selected_item;
        option_draw_label(ITEMS[i].y, ITEMS[i].label, selected);
        if (ITEMS[i].value_width) option_draw_value(VALUE_X, ITEMS[i].y, value_text(i), ITEMS[i].value_width, selected);
    }
    ui_draw_game_title();
}

void message(const char* text, uint16_t colour) {
    draw_screen();
    ui_show_message(MESSAGE_X, MESSAGE_Y, text, colour);
}

void reset_joystick() {
    draw_screen();
    ui_draw_text(MESSAGE_X, MESSAGE_Y, "Reset joystick !", UI_COLOUR_FAILURE);
    ui_flip();
    joy_reset();
    copy_values();
    plat_delay_ms(1000);
}

enum class Outcome { Stay, Leave };

Outcome act(bool up) {
    switch (selected_item) {
    case ITEM_SWAP: edit.swap = !edit.swap; break;
    case ITEM_PERIOD:
        if (up && edit.period < MAX_PERIOD) ++edit.period;
        if (!up && edit.period > 0) --edit.period;
        break;
    case ITEM_AUTOFIRE: edit.autofire = !edit.autofire; break;
    case ITEM_LOAD: {
        const int result = fs_request_file(FILE_JOYSTICK, 0);
        if (result > 0) {
            // The file holds the swap and the period; the auto-fire switch stays as edited.
            copy_file_values();
            message("File loaded !", UI_COLOUR_INFO);
        } else if (result < 0) {
            message("Can't load file !", UI_COLOUR_FAILURE);
        }
        break;
    }
    case ITEM_SAVE:
        apply();
        if (joy_save_game() == 0)
            message("File saved !", UI_COLOUR_INFO);
        else
            message("Can't save file !", UI_COLOUR_FAILURE);
        break;
    case ITEM_RESET: reset_joystick(); break;
    case ITEM_BACK:
        apply();
        return Outcome::Leave;
    default: break;
    }
    return Outcome::Stay;
}

} // namespace

void menu_joystick() {
    copy_values();
    pad_wait_release();

    OptionGuard guard;
    Outcome outcome = Outcome::Stay;
    while (outcome == Outcome::Stay && !plat_quit_requested()) {
        draw_screen();
        ui_flip();
        const uint32_t buttons = option_read_buttons(guard);
        if (!buttons) continue;

        if (buttons & PAD_RTRIGGER) {
            // The joystick screen's own reset, then out with the reset values in force.
            reset_joystick();
            apply();
            outcome = Outcome::Leave;
        } else if (buttons & PAD_LTRIGGER) {
            // the left trigger has no role on this screen
        } else if (buttons == PAD_RIGHT) {
            outcome = act(true);
        } else if (buttons == PAD_LEFT || buttons == PAD_A || buttons == PAD_B) {
            outcome = act(false);
        } else if (buttons & PAD_UP) {
            selected_item = option_step(selected_item, ITEM_COUNT, -1);
        } else if (buttons & PAD_DOWN) {
            selected_item = option_step(selected_item, ITEM_COUNT, +1);
        } else if (buttons & PAD_Y) {
            outcome = Outcome::Leave;  // the working copy is dropped
        } else if (buttons & PAD_SELECT) {
            apply();
            outcome = Outcome::Leave;
        }
    }

    // The button that left must not act again in the main menu.
    pad_wait_release();
    ui_clear_and_flip_twice();
}
