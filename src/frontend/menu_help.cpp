// The help screen: "./help.txt", read once, scrolled a line or a page at a time.
#include "frontend/menus.h"

#include "frontend/display.h"
#include "frontend/input.h"
#include "frontend/option_menu.h"
#include "machine/regular_file.h"
#include "machine/text_lines.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

// For tests: the text is read once per process; these forget it, read it again and report its
// length (at most 4096 lines of the file, and a note line when the file went on), and draw its
// first screen.
void menu_help_forget_text();
void menu_help_read_text();
int menu_help_line_count();
const char* menu_help_line(int index);
void menu_help_draw_first_screen();

namespace {

constexpr const char* HELP_FILE = "./help.txt";
constexpr size_t MAX_LINES = 4096;
// A line is kept up to this length (far wider than the screen) and no more of the file is read
// than this: a file of any size costs at most about a megabyte.
constexpr size_t LINE_MAX = 255;
constexpr size_t MAX_BYTES = size_t(1) << 20;
// The line after the text when the file went on beyond either cap.
constexpr const char* CUT_NOTE = "-- help.txt is too long: the rest is not shown --";
constexpr int ROWS = 24;
constexpr int ROW_H = 10;
constexpr size_t ROW_WIDTH = 53;  // characters; the 6-pixel font fills the screen's width
constexpr int PAGE = 24;

struct HelpText {
    bool read = false;
    std::vector<std::string> lines;
};
HelpText help;

// On the desktop the text starts with the PC keys that stand for the buttons it names.
constexpr const char* DESKTOP_KEYS[] = {
    "== The buttons on the PC keyboard ==",
    "Arrows      D-pad (UP, DOWN, LEFT, RIGHT)",
    "Left Ctrl   A          Left Alt    B",
    "Space       X          Left Shift  Y",
    "Esc         SELECT     Enter       START",
    "Tab         L          Backspace   R",
    "In the menus: Ctrl chooses, Esc goes back.",
    "",
};

void read_help() {
    help.read = true;
    help.lines.clear();
    if (ui_desktop_labels) help.lines.assign(std::begin(DESKTOP_KEYS), std::end(DESKTOP_KEYS));
    FILE* f = open_regular(HELP_FILE, "rb");
    if (!f) {
        help.lines.emplace_back("no help file found !");
        return;
    }
    // Lines end at a line feed; a carriage return cuts the rest of its line off (so CR LF
    // endings read as expected), and so does the line's length cap.
    LineReader r = line_reader(f, LINE_MAX, MAX_BYTES);
    std::string line;
    bool more = false;
    while (line_reader_next(r, line)) {
        if (help.lines.size() == MAX_LINES) {
            more = true;
            break;
        }
        const size_t cr = line.find('\r');
        if (cr != std::string::npos) line.resize(cr);
        help.lines.push_back(line);
    }
    std::fclose(f);
    if (more || r.file_cut) help.lines.emplace_back(CUT_NOTE);
}

void draw_screen(int first) {
    option_draw_background();  // the help picture; black without one
    const int count = int(help.lines.size());
    for (int row = 0; row < ROWS; ++row) {
        const int index = first + row;
        std::string text = index < count ? help.lines[size_t(index)] : std::string();
        ui_pad_to_width(text, ROW_WIDTH);
        ui_draw_text(0, row * ROW_H, text, UI_COLOUR_SELECTED);
    }
}

} // namespace

void menu_help_forget_text() { help = HelpText{}; }

void menu_help_read_text() { read_help(); }

int menu_help_line_count() { return int(help.lines.size()); }

const char* menu_help_line(int index) {
    return index >= 0 && index < int(help.lines.size()) ? help.lines[size_t(index)].c_str() : nullptr;
}

void menu_help_draw_first_screen() { draw_screen(0); }

void menu_help() {
    if (!help.read) read_help();
    pad_wait_release();

    const int count = int(help.lines.size());
    int first = 0;
    OptionGuard guard;
    while (!plat_quit_requested()) {
        draw_screen(first);
        ui_flip();
        const uint32_t buttons = option_read_buttons(guard);
        if (!buttons) continue;

        if (buttons & PAD_SELECT) break;
        if (buttons & PAD_UP) {
            if (first > 0) --first;
        } else if (buttons & PAD_DOWN) {
            if (first + 1 < count) ++first;
        } else if (buttons & PAD_LEFT) {
            first = first < PAGE + 1 ? 0 : first - PAGE;
        } else if (buttons & PAD_RIGHT) {
            if (first + PAGE + 1 < count) first += PAGE;
        }
    }

    // The SELECT that left would otherwise leave the main menu as well.
    pad_wait_release();
}
