// What the option screens (settings, joystick, keyboard) and the help screen share: the item
// layout on the help picture and the button reading with its repeat guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int OPTION_LABEL_X = 10;
inline constexpr int OPTION_FIRST_Y = 5;
inline constexpr int OPTION_ROW_H = 10;
// A reading equal to the last accepted one is a held button until this much time has passed.
inline constexpr uint32_t OPTION_REPEAT_GUARD_US = 150000;

// The last accepted reading of a screen. A fresh one (all zero) accepts any first reading.
struct OptionGuard {
    uint32_t buttons = 0;
    uint32_t time_us = 0;
};

// Waits for a button and returns the reading's bits 0..14. Returns 0 when the reading repeats
// the last accepted one within the guard time (after letting the clock move on a little, so a
// caller may simply redraw and ask again) and when the program is closing.
uint32_t option_read_buttons(OptionGuard& guard);

// The help picture as the screen's background; black where there is none.
void option_draw_background();
// Selected items are cyan, the others grey.
uint16_t option_colour(bool selected);
// A label at x = 10 in its item's colour.
void option_draw_label(int y, std::string_view label, bool selected);
// A value padded (or cut) to `width` characters, in its item's colour.
void option_draw_value(int x, int y, std::string text, size_t width, bool selected);
// The selection moved by +1 or -1, wrapping at both ends of `count` items.
int option_step(int selected, int count, int direction);
