// What the menu screens share: the option screens' (settings, joystick, keyboard) item layout on
// the help picture, the button reading with its repeat guard, status messages and the file
// items' messages; and for the screens that edit a working copy of options (settings, joystick)
// their drawing from a table of items and their loop.
#pragma once

#include "frontend/file_requester.h"
#include "frontend/input.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int OPTION_LABEL_X = 10;
inline constexpr int OPTION_FIRST_Y = 5;
inline constexpr int OPTION_ROW_H = 10;
// The last accepted reading of a screen. A fresh one (all zero) accepts any first reading.
using OptionGuard = PadRepeat;

// Waits for a button and returns the reading's bits 0..14. Returns 0 when the reading is a held
// button that does not repeat yet (see pad_repeat_accept; after letting the clock move on a
// little, so a caller may simply redraw and ask again) and when the program is closing.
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

// A screen's redraw and where its status messages stand.
struct OptionScreen {
    void (*draw)();  // the whole screen, not yet flipped
    int message_x;
    int message_y;
};

// A status message over the redrawn screen, flipped at once and left for the caller to pause
// on (or not).
void option_notice(const OptionScreen& screen, std::string_view text, uint16_t colour);
// A status message over the redrawn screen, with its one-second pause.
void option_message(const OptionScreen& screen, std::string_view text, uint16_t colour);

// The file requester for `kind` (`drive` for disk images). A chosen file that loads runs
// `loaded` (when given) and shows "File loaded !" (a disk image on a machine without the disk
// ROM: "No disk.rom: disk unused !"); one that does not shows "Can't load file !".
// True when a file was loaded.
bool option_load_file(const OptionScreen& screen, FileKind kind, int drive, void (*loaded)());
// "File saved !" for a save that returned 0, "Can't save file !" otherwise.
void option_save_message(const OptionScreen& screen, int result);

// An item of a screen drawn from a table.
struct OptionItemRow {
    const char* label;
    int y;
    size_t value_width;  // 0: no value shown
};

// A screen of `count` items, not yet flipped: the background, each label at x = 10 and its value
// (when it has one) at `value_x`, both in the item's colour, and the game's title.
void option_draw_items(const OptionItemRow* items, int count, int selected, int value_x,
                       std::string (*value_text)(int item));

// A screen that edits a working copy of some options and puts it in force on the way out. Its
// last OPTION_FILE_ITEMS items are "Load ...", "Save ...", "Reset ..." and "Back to Menu".
inline constexpr int OPTION_FILE_ITEMS = 4;
struct OptionEditScreen {
    OptionScreen screen;
    int* selected;         // the selected item, kept between visits
    int count;             // how many items
    FileKind file_kind;    // what "Load ..." asks the requester for
    void (*loaded)();      // after a file was loaded into the live options: the copy taken again
    int (*save)();         // writes the options in force; 0 when saved
    void (*act)(bool up);  // the other items' actions: RIGHT (up), or LEFT, A or B
    void (*reset)();       // the screen's reset, with its message
    void (*apply)();       // the working copy into force
};

// Runs the screen until it is left. UP and DOWN move the selection (wrapping); RIGHT, LEFT, A
// and B act on the item (Save and Back to Menu apply the copy first); RTRIGGER resets, applies
// and leaves; LTRIGGER does nothing; Y leaves dropping the copy, SELECT applies it and leaves.
// On the way out the buttons are waited for (so that the one that left does not act again in
// the main menu) and the screen is cleared.
void option_edit_run(const OptionEditScreen& screen);
