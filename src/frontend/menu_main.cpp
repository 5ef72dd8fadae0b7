/*
 * Runs the main menu as a modal loop. Each pass draws the whole menu, flips it and takes one
 * accepted button reading, which moves the selection, runs a trigger's shortcut or goes through
 * act() for the selected item. The Outcome that comes back decides whether the loop goes on,
 * returns to the machine or asks it to quit. The selection and the repeat guard live at file
 * level, so they outlast a single opening. Sound is paused on entry and resumed on the way back,
 * but not once the machine has been told to quit.
 */
#include "frontend/menu_main.h"

#include "frontend/display.h"
#include "frontend/file_requester.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/media_load.h"
#include "frontend/menus.h"
#include "frontend/option_menu.h"
#include "frontend/save_slots.h"
#include "frontend/settings_file.h"
#include "frontend/screenshot.h"
#include "machine/msx.h"
#include "platform/platform.h"
#include "sound/snd_hub.h"
#include "video/frame_output.h"

#include <cstdio>
#include <string>

namespace {

// The values index ITEMS and set the order UP and DOWN walk, so a new item needs its row at the
// same position.
enum MenuItem {
    ITEM_SCREENSHOT,
    ITEM_VOLUME,
    ITEM_LOAD_SLOT,
    ITEM_SAVE_SLOT,
    ITEM_DELETE_SLOT,
    ITEM_HELP,
    ITEM_LOAD_ROM,
    ITEM_LOAD_DISK0,
    ITEM_LOAD_DISK1,
    ITEM_EJECT_ROM,
    ITEM_COMMENTS,
    ITEM_CHEATS,
    ITEM_KEYBOARD,
    ITEM_JOYSTICK,
    ITEM_SETTINGS,
    ITEM_RESET,
    ITEM_BACK,
    ITEM_EXIT,
    ITEM_COUNT
};

struct ItemRow {
    const char* label;
    int y;
};

// A forgotten row at the end would still compile, leaving a null label at y 0.
constexpr ItemRow ITEMS[ITEM_COUNT] = {
    {"Save Screenshot :", 5}, {"Volume          :", 15}, {"Load Slot", 35},  {"Save Slot", 45},
    {"Delete Slot", 55},      {"Help", 75},              {"Load Rom", 95},   {"Load Disk 0", 105},
    {"Load Disk 1", 115},     {"Eject ROM", 125},        {"Comments", 145},  {"Cheats", 155},
    {"Keyboard", 165},        {"Joystick", 175},         {"Settings", 185},  {"Reset MSX", 205},
    {"Back to MSX", 215},     {"Exit", 225},
};

constexpr int ITEM_X = 10;
constexpr int VALUE_X = 120;
constexpr int HINT_X = 172;  // under the slot picture's frame, beside "Exit"
constexpr int HINT_Y = 225;
constexpr int SLOT_LIST_X = 100;
constexpr int SLOT_LIST_Y = 35;
constexpr int THUMB_X = 170;
constexpr int THUMB_Y = 115;

int selected_item = ITEM_LOAD_ROM;

OptionGuard last_accepted;

uint16_t item_colour(int item) {
    if (item == selected_item) return UI_COLOUR_SELECTED;
    if (item == ITEM_HELP) return UI_COLOUR_HELP_ITEM;
    if (item == ITEM_EXIT) return UI_COLOUR_EXIT_ITEM;
    return UI_COLOUR_ITEM;
}

void draw_value(int item, int value) {
    std::string text = std::to_string(value);
    ui_pad_to_width(text, 4);
    ui_draw_text(VALUE_X, ITEMS[item].y, text, item_colour(item));
}

// The whole menu, not yet flipped.
void draw_menu() {
    ui_draw_menu_background();
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const char* label = ITEMS[i].label;
        // Asked on every redraw, so the label follows the comment file's state; the table's
        // "Comments" is not shown.
        if (i == ITEM_COMMENTS) label = game_comment_exists() ? "View comment" : "New comment";
        ui_draw_text(ITEM_X, ITEMS[i].y, label, item_colour(i));
    }
    draw_value(ITEM_SCREENSHOT, screenshot_next_number());
    draw_value(ITEM_VOLUME, snd_mixer_level);
    // The current slot is highlighted whichever item is selected, because the load, save and
    // delete items share current_slot.
    for (int k = 0; k < SAVE_SLOT_COUNT; ++k) {
        std::string text = save_slots[k].used ? "- used" : "- empty";
        ui_pad_to_width(text, 32);
        ui_draw_text(SLOT_LIST_X, SLOT_LIST_Y + 10 * k, text,
                     k == current_slot ? UI_COLOUR_SELECTED_SLOT : UI_COLOUR_ITEM);
    }
    const SaveSlot& slot = save_slots[current_slot];
    // A slot without a usable picture falls back to the placeholder, and with no placeholder
    // either the place stays as the background left it.
    if (slot.used && slot.has_thumbnail && slot.thumbnail && slot.thumbnail->w > 0)
        ui_blit_at(THUMB_X, THUMB_Y, *slot.thumbnail);
    else if (ui_pictures.placeholder_thumbnail.w > 0)
        ui_blit_at(THUMB_X, THUMB_Y, ui_pictures.placeholder_thumbnail);
    ui_draw_game_title();
    // The desktop's keys for the handheld's A (Left Ctrl), the arrows and SELECT (Esc).
    if (ui_desktop_labels) ui_draw_text(HINT_X, HINT_Y, "Ctrl: choose  Esc: back", UI_COLOUR_INFO);
}

constexpr OptionScreen SCREEN{draw_menu, UI_MENU_MESSAGE_X, UI_MENU_MESSAGE_Y};

// A status message over the redrawn menu, with its one-second pause.
void message(const char* text, uint16_t colour) { option_message(SCREEN, text, colour); }

// A fresh guard accepts any first reading. After a volume step this lets a held LEFT or RIGHT step
// again on the next pass, and after another screen the reading from before it no longer counts.
void forget_buttons() { last_accepted = OptionGuard{}; }

void step_slot(int direction) {
    // Adding the count first keeps the remainder from going negative: LEFT on slot 0 gives
    // SAVE_SLOT_COUNT - 1.
    current_slot = (current_slot + direction + SAVE_SLOT_COUNT) % SAVE_SLOT_COUNT;
}

void reset_machine() {
    // The notice is flipped without a pause of its own; the delay after the reset is what keeps it
    // readable.
    option_notice(SCREEN, "Reset MSX !", UI_COLOUR_FAILURE);
    machine_reset(true);
    plat_delay_ms(1000);
}

// "press B to confirm !"; true when B is among the buttons that answer.
bool confirm_exit() {
    option_notice(SCREEN, "press B to confirm !", UI_COLOUR_FAILURE);
    // The button that chose Exit is still down here; without this wait a B press would confirm its
    // own question.
    pad_wait_release();
    PadState pad;
    pad_wait_any(pad);
    if (pad.buttons & PAD_B) return true;
    pad_wait_release();
    return false;
}

enum class Outcome { Stay, Leave, Quit };

// `direction` is +1 for RIGHT, -1 for LEFT and 0 for A or B. The slot items change slot on LEFT
// and RIGHT and act on 0; items that ignore it, such as Reset, run on any of the four buttons.
Outcome act(int direction) {
    switch (selected_item) {
    case ITEM_SCREENSHOT:
        // Only the countdown is set here; the menu closes before any picture is taken.
        input_state.screenshot_countdown = 10;
        return Outcome::Leave;
    case ITEM_VOLUME:
        if (direction > 0) snd_mixer_volume_up();
        if (direction < 0) snd_mixer_volume_down();
        forget_buttons();
        return Outcome::Stay;
    case ITEM_LOAD_SLOT:
        if (direction != 0) {
            step_slot(direction);
            return Outcome::Stay;
        }
        if (!slot_in_use(current_slot)) {
            message("Slot is empty !", UI_COLOUR_INFO);
            return Outcome::Stay;
        }
        if (slot_load(current_slot) == 0) {
            message("File loaded !", UI_COLOUR_INFO);
            return Outcome::Leave;
        }
        message("Can't load file !", UI_COLOUR_FAILURE);
        return Outcome::Stay;
    case ITEM_SAVE_SLOT:
        if (direction != 0) {
            step_slot(direction);
            return Outcome::Stay;
        }
        // Unlike load and delete, saving does not ask slot_in_use() first, so a used slot goes to
        // slot_save() without a question.
        option_save_message(SCREEN, slot_save(current_slot));
        return Outcome::Stay;
    case ITEM_DELETE_SLOT:
        if (direction != 0) {
            step_slot(direction);
            return Outcome::Stay;
        }
        if (!slot_in_use(current_slot))
            message("Slot is empty !", UI_COLOUR_INFO);
        else if (slot_delete(current_slot) == 0)
            message("File deleted !", UI_COLOUR_INFO);
        else
            message("Can't delete file !", UI_COLOUR_FAILURE);
        return Outcome::Stay;
    case ITEM_HELP:
        menu_help();
        forget_buttons();
        return Outcome::Stay;
    case ITEM_LOAD_ROM:
    case ITEM_LOAD_DISK0:
    case ITEM_LOAD_DISK1: {
        const bool rom = selected_item == ITEM_LOAD_ROM;
        // Load Disk 1 passes FILE_DISK and drive 1; the ROM and Disk 0 items pass drive 0. A disk
        // image loaded on a machine without the disk ROM still counts as loaded, so the menu
        // closes then too.
        const bool loaded = menu_load_file(rom ? FILE_ROM : FILE_DISK,
                                           selected_item == ITEM_LOAD_DISK1 ? 1 : 0);
        forget_buttons();
        return loaded ? Outcome::Leave : Outcome::Stay;
    }
    case ITEM_EJECT_ROM:
        media_eject_cartridge();
        forget_buttons();
        message("Rom ejected !", UI_COLOUR_INFO);
        return Outcome::Stay;
    case ITEM_COMMENTS:
        menu_comments();
        forget_buttons();
        return Outcome::Stay;
    case ITEM_CHEATS:
        menu_cheats();
        forget_buttons();
        return Outcome::Stay;
    case ITEM_KEYBOARD:
        menu_keyboard();
        forget_buttons();
        return Outcome::Stay;
    case ITEM_JOYSTICK:
        menu_joystick();
        forget_buttons();
        return Outcome::Stay;
    case ITEM_SETTINGS:
        menu_settings();
        forget_buttons();
        return Outcome::Stay;
    case ITEM_RESET:
        reset_machine();
        return Outcome::Leave;
    case ITEM_BACK:
        return Outcome::Leave;
    case ITEM_EXIT:
        if (confirm_exit()) return Outcome::Quit;
        forget_buttons();
        return Outcome::Stay;
    default:
        return Outcome::Stay;
    }
}

} // namespace

int menu_main_selected_item() { return selected_item; }

// `type` must be a FileKind value. There is no callback, since this menu holds no working copy to
// take again after a load.
bool menu_load_file(int type, int drive) { return option_load_file(SCREEN, FileKind(type), drive, nullptr); }

void menu_main() {
    snd_pause();
    frame_capture();  // a save from the menu gets a thumbnail of the picture shown
    // Otherwise the button that opened the menu could act on the selected item at once.
    pad_wait_release();
    // Compared on the way out, so going from 5 to 6 and back to 5 writes nothing.
    const int level_on_entry = snd_mixer_level;

    Outcome outcome = Outcome::Stay;
    // A screen opened from here may end the program too (the cheat menu's exit chord).
    while (outcome == Outcome::Stay && !plat_quit_requested() && !machine_quit_requested()) {
        draw_menu();
        ui_flip();
        const uint32_t buttons = option_read_buttons(last_accepted);
        // Zero means a held button not due to repeat, or the program closing; going round again
        // tests the loop's quit conditions.
        if (!buttons) continue;

        // The triggers are tested as bits and win over other buttons, while RIGHT, LEFT, A and B
        // must be pressed alone: A with UP only moves the selection.
        if (buttons & PAD_LTRIGGER) {
            menu_settings();
            forget_buttons();
        } else if (buttons & PAD_RTRIGGER) {
            reset_machine();
            outcome = Outcome::Leave;
        } else if (buttons == PAD_RIGHT) {
            outcome = act(+1);
        } else if (buttons == PAD_LEFT) {
            outcome = act(-1);
        } else if (buttons == PAD_A || buttons == PAD_B) {
            outcome = act(0);
        } else if (buttons & PAD_UP) {
            // Wraps at the ends: UP on item 0 selects item 17, Exit.
            selected_item = option_step(selected_item, ITEM_COUNT, -1);
        } else if (buttons & PAD_DOWN) {
            selected_item = option_step(selected_item, ITEM_COUNT, +1);
        } else if (buttons & (PAD_Y | PAD_SELECT)) {
            outcome = Outcome::Leave;
        }
    }

    // The volume is kept for the next start, whichever way the menu is left.
    if (snd_mixer_level != level_on_entry) settings_save_mixer_level(snd_mixer_level);
    // A screen opened from the menu has already asked for the quit, so nothing is redrawn and the
    // sound stays paused.
    if (machine_quit_requested()) return;
    if (outcome == Outcome::Quit) {
        // The run's tear-down writes the non-volatile state and ends the process with status 0.
        ui_clear_and_flip_twice();
        machine_request_quit();
        return;
    }
    pad_wait_release();
    ui_clear_and_flip_twice();
    ui_clear_screen_buffer(0);
    snd_resume();
}
