#include "frontend/option_menu.h"

#include "frontend/display.h"
#include "frontend/input.h"
#include "platform/platform.h"

uint32_t option_read_buttons(OptionGuard& guard) {
    PadState pad;
    pad_wait_any(pad);
    if (plat_quit_requested()) return 0;
    const uint32_t buttons = pad.buttons & PAD_REPORTED_MASK;
    if (buttons == guard.buttons && pad.time_us - guard.time_us <= OPTION_REPEAT_GUARD_US) {
        plat_delay_ms(10);  // a held button: let the clock move on before the next reading
        return 0;
    }
    guard = OptionGuard{buttons, pad.time_us};
    return buttons;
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
