#include "frontend/option_menu.h"

#include "frontend/display.h"
#include "frontend/input.h"
#include "machine/msx.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

uint32_t option_read_buttons(OptionGuard& guard) {
    PadState pad;
    const bool released = pad_wait_any_after_release(pad);
    if (plat_quit_requested()) return 0;
    if (!pad_repeat_accept(guard, pad, released)) {
        plat_delay_ms(10);  // a held button: let the clock move on before the next reading
        return 0;
    }
    return pad.buttons & PAD_REPORTED_MASK;
}

void option_draw_background() {
    ui_draw_help_background();
    // Without the picture the previous screen would show through between the items.
    if (!current_background) ui_fill_screen(UI_COLOUR_BLACK);
}

uint16_t option_colour(bool selected) { return selected ? UI_COLOUR_SELECTED : UI_COLOUR_ITEM; }

void option_draw_label(int y, std::string_view label, bool selected) {
    ui_draw_text(OPTION_LABEL_X, y, label, option_colour(selected));
}

void option_draw_value(int x, int y, std::string text, size_t width, bool selected) {
    ui_pad_to_width(text, width);
    ui_draw_text(x, y, text, option_colour(selected));
}

int option_step(int selected, int count, int direction) {
    if (count <= 0) return 0;
    const int next = selected + (direction < 0 ? -1 : 1);
    if (next < 0) return count - 1;
    if (next >= count) return 0;
    return next;
}

void option_notice(const OptionScreen& screen, std::string_view text, uint16_t colour) {
    screen.draw();
    ui_draw_text(screen.message_x, screen.message_y, text, colour);
    ui_flip();
}

void option_message(const OptionScreen& screen, std::string_view text, uint16_t colour) {
    screen.draw();
    ui_show_message(screen.message_x, screen.message_y, text, colour);
}

bool option_load_file(const OptionScreen& screen, FileKind kind, int drive, void (*loaded)()) {
    const int result = fs_request_file(kind, drive);
    if (result > 0) {
        if (loaded) loaded();
        // The image is in the drive, but without the disk ROM the MSX has no way to read it.
        if (kind == FILE_DISK && !machine_has_disk_rom())
            option_message(screen, "No disk.rom: disk unused !", UI_COLOUR_FAILURE);
        else
            option_message(screen, "File loaded !", UI_COLOUR_INFO);
        return true;
    }
    if (result < 0) option_message(screen, "Can't load file !", UI_COLOUR_FAILURE);
    return false;
}

void option_save_message(const OptionScreen& screen, int result) {
    if (result == 0)
        option_message(screen, "File saved !", UI_COLOUR_INFO);
    else
        option_message(screen, "Can't save file !", UI_COLOUR_FAILURE);
}

void option_draw_items(const OptionItemRow* items, int count, int selected, int value_x,
                       std::string (*value_text)(int item)) {
    option_draw_background();
    for (int i = 0; i < count; ++i) {
        const bool is_selected = i == selected;
        option_draw_label(items[i].y, items[i].label, is_selected);
        if (items[i].value_width)
            option_draw_value(value_x, items[i].y, value_text(i), items[i].value_width, is_selected);
    }
    // The title shares the top row with the first item: it takes what that item leaves.
    int title_left = UI_TITLE_LEFT;
    for (int i = 0; i < count; ++i) {
        if (items[i].y != 5) continue;
        const int end = items[i].value_width ? value_x + 6 * int(items[i].value_width)
                                             : OPTION_LABEL_X + 6 * int(std::strlen(items[i].label));
        title_left = std::max(title_left, end + 6);
    }
    ui_draw_game_title(title_left);
}

namespace {

enum class Outcome { Stay, Leave };

// The last items of an edit screen, counted from the first of them.
enum EditFileItem { LOAD_ITEM, SAVE_ITEM, RESET_ITEM, BACK_ITEM };
static_assert(BACK_ITEM + 1 == OPTION_FILE_ITEMS);

// The selected item's action; `up` for RIGHT.
Outcome act(const OptionEditScreen& s, bool up) {
    switch (*s.selected - (s.count - OPTION_FILE_ITEMS)) {
    case LOAD_ITEM: option_load_file(s.screen, s.file_kind, 0, s.loaded); break;
    case SAVE_ITEM:
        s.apply();
        option_save_message(s.screen, s.save());
        break;
    case RESET_ITEM: s.reset(); break;
    case BACK_ITEM:
        s.apply();
        return Outcome::Leave;
    default: s.act(up); break;
    }
    return Outcome::Stay;
}

} // namespace

void option_edit_run(const OptionEditScreen& s) {
    pad_wait_release();

    OptionGuard guard;
    Outcome outcome = Outcome::Stay;
    while (outcome == Outcome::Stay && !plat_quit_requested()) {
        s.screen.draw();
        ui_flip();
        const uint32_t buttons = option_read_buttons(guard);
        if (!buttons) continue;

        if (buttons & PAD_RTRIGGER) {
            s.reset();
            s.apply();
            outcome = Outcome::Leave;
        } else if (buttons & PAD_LTRIGGER) {
            // the left trigger has no role on these screens
        } else if (buttons == PAD_RIGHT) {
            outcome = act(s, true);
        } else if (buttons == PAD_LEFT || buttons == PAD_A || buttons == PAD_B) {
            outcome = act(s, false);
        } else if (buttons & PAD_UP) {
            *s.selected = option_step(*s.selected, s.count, -1);
        } else if (buttons & PAD_DOWN) {
            *s.selected = option_step(*s.selected, s.count, +1);
        } else if (buttons & PAD_Y) {
            outcome = Outcome::Leave;  // the working copy is dropped
        } else if (buttons & PAD_SELECT) {
            s.apply();
            outcome = Outcome::Leave;
        }
    }

    // The button that left must not act again in the main menu.
    pad_wait_release();
    ui_clear_and_flip_twice();
}
