// Cheats, their file, the RAM search, the cheat menu and the import screen.
#include "frontend/cheats.h"

#include "frontend/display.h"
#include "frontend/editor.h"
#include "frontend/file_requester.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/menus.h"
#include "frontend/option_menu.h"
#include "machine/atomic_file.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/regular_file.h"
#include "machine/text_lines.h"
#include "platform/platform.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Keeps a fixed table of cheats that force bytes in the machine's RAM, stores them as text lines,
// and finds new addresses by comparing an earlier copy of RAM with its present content. The search
// needs cheat_search_begin first, and whatever changes the copy or the scan bytes calls
// cheat_rescan so that the match list stays current. The menu loop draws, reads the buttons and
// passes a press to act(), which changes the table or opens another screen. The import screen runs
// a loop of its own and writes one parsed line into the slot it was given.
Cheat cheats[MAX_CHEATS];

// The copy stays null until cheat_search_begin allocates it. Item 11 is ITEM_LOAD, so the menu
// first opens on "Load cheat"; the number must follow the order of CheatItem.
CheatSearch cheat_search = {
    .ram_copy = nullptr,
    .scan_old = 3,
    .scan_new = 3,
    .poke_value = 3,
    .match_count = 0,
    .matches = {},
    .current_cheat = 0,
    .cheat_item = 11,
};

namespace {

// Cheat files and the import list are read a line at a time, at most this much of each line.
constexpr size_t LINE_MAX_CHARS = 511;
constexpr const char* IMPORT_FILE = "./cheat.txt";  // imported from, and edited
constexpr size_t IMPORT_MAX_LINES = 8192;
// Bytes read of a file at most: a cheat file holds ten short lines, the import list 8192.
constexpr size_t CHEAT_FILE_MAX_BYTES = size_t(1) << 20;
// Each line counts with its line feed: 8192 * 512 bytes = 4 MB.
constexpr size_t IMPORT_MAX_BYTES = IMPORT_MAX_LINES * (LINE_MAX_CHARS + 1);

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The character class functions are undefined for negative values, so a char above 0x7F has to
// pass through unsigned char first.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character that is_hex_digit accepted; anything else falls through to the last return
// and gives a meaningless number.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A hexadecimal number at `p` as "%x" reads one: white space skipped, an optional "0x", then the
// digits. Numbers wider than 32 bits are refused. `p` ends after the digits.
bool scan_hex(const char*& p, uint32_t& out) {
    while (is_space(*p)) ++p;
    // The prefix is skipped only when a digit follows. Of "0xZ" just the 0 is read, and `p` stops
    // at the x.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_hex_digit(p[2])) p += 2;
    if (!is_hex_digit(*p)) return false;
    uint64_t v = 0;
    for (; is_hex_digit(*p); ++p) {
        v = v * 16 + uint64_t(hex_digit_value(*p));
        // Testing after each digit keeps v below 2^36 at its largest, so the 64-bit sum cannot
        // overflow. `out` is left alone on failure.
        if (v > 0xFFFFFFFFu) return false;
    }
    out = uint32_t(v);
    return true;
}

// A field that holds one hexadecimal number and nothing else but blanks around it.
bool parse_hex_field(std::string_view field, uint32_t& out) {
    // The field is a slice of a longer line without a terminator of its own, and scan_hex stops
    // only at a character that is no digit, so it gets a NUL-terminated copy.
    const std::string text(trim_blanks(field));
    const char* p = text.c_str();
    // scan_hex would skip white space that trim_blanks leaves, such as a vertical tab, so it is
    // refused here. The last test refuses trailing text, as in "63h".
    return !is_space(*p) && scan_hex(p, out) && *p == '\0';
}

// A field that holds one decimal integer (optionally signed) and nothing else but blanks.
bool parse_decimal_field(std::string_view field, int64_t& out) {
    std::string_view s = trim_blanks(field);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // The limit holds for the digits before the sign is applied, so the range is -2147483647
        // to 2147483647.
        if (v > 0x7FFFFFFF) return false;
    }
    out = negative ? -v : v;
    return true;
}

// Longer text is cut to CHEAT_NAME_MAX characters, and the terminator goes right behind the last
// one copied.
void set_name(Cheat& c, std::string_view text) {
    const size_t n = std::min(text.size(), CHEAT_NAME_MAX);
    std::memcpy(c.name, text.data(), n);
    c.name[n] = '\0';
}

// One line of at most LINE_MAX_CHARS characters; the rest of a longer line is dropped. The line
// ends at a line feed, and a carriage return or a NUL byte cuts it. False at the end of the file
// or of the part of it that is read.
bool read_line(LineReader& r, std::string& line) {
    if (!line_reader_next(r, line)) return false;
    cut_at_line_end(line);
    return true;
}

// The path is relative to the working directory: ./cht/<game name>.cht.
std::string game_cheat_path() { return std::string(".") + "/cht/" + current_game_name() + ".cht"; }

// Gives 0 while no RAM is allocated. Callers that use the size as a divisor have to test for that
// first.
uint32_t ram_size() { return mem.ram ? mem.ram_pages * MEM_BLOCK_SIZE : 0; }

// Returns the lowest free index, or -1 when the table is full; callers then fall back to the
// current cheat.
int first_empty_slot() {
    for (int i = 0; i < MAX_CHEATS; ++i)
        if (cheats[i].state == CHEAT_EMPTY) return i;
    return -1;
}

// A match held scan_old when the copy was taken and holds scan_new now. Nothing is checked here:
// the caller must know that both buffers exist and that offset is below cheat_search_size().
bool matches_at(size_t offset) {
    return cheat_search.ram_copy[offset] == cheat_search.scan_old && mem.ram[offset] == cheat_search.scan_new;
}

} // namespace

// ---- the cheats -------------------------------------------------------------------------------

void cheat_clear_all() { std::memset(cheats, 0, sizeof cheats); }

// Writes the values once, so a cheat holds only as long as this is called again after the program
// changes the byte. Addresses wrap at the RAM size: with 64 KB, 1C000 lands on C000.
void cheat_apply_all() {
    uint8_t* const ram = mem.ram;
    const uint32_t size = ram_size();
    if (!size) return;
    for (const Cheat& c : cheats)
        if (c.state == CHEAT_ENABLED) ram[c.address % size] = c.value;
}

// Reads "state,address,value,name": "1,C100,63,Lives" is an enabled cheat that puts 63 hex at
// C100. Only the first three commas separate fields, so a name may contain commas. `out` is
// written only once all the fields are valid.
bool cheat_parse_file_line(const char* line, Cheat& out) {
    if (!line || line[0] == '#') return false;
    const char* c1 = std::strchr(line, ',');
    const char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
    const char* c3 = c2 ? std::strchr(c2 + 1, ',') : nullptr;
    if (!c3) return false;
    int64_t state = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    if (!parse_decimal_field(std::string_view(line, size_t(c1 - line)), state)) return false;
    if (!parse_hex_field(std::string_view(c1 + 1, size_t(c2 - c1 - 1)), address)) return false;
    // A value that does not fit a byte is not a byte to force.
    if (!parse_hex_field(std::string_view(c2 + 1, size_t(c3 - c2 - 1)), value) || value > 0xFF) return false;
    // State 0 would take up a line without giving a cheat. Of the other numbers only 1 means
    // enabled; 2 or -1 gives a disabled cheat.
    if (state == 0) return false;
    out = Cheat{};
    out.state = state == 1 ? CHEAT_ENABLED : CHEAT_DISABLED;
    out.address = address;
    out.value = uint8_t(value);
    set_name(out, c3 + 1);
    return true;
}

// Reads "address-value name": "C100-63 Lives" gives C100, 63 and "Lives". The result is always
// enabled, and `out` is untouched when the line is refused.
bool cheat_parse_import_line(const char* line, Cheat& out) {
    if (!line) return false;
    const char* p = line;
    uint32_t address = 0;
    uint32_t value = 0;
    // The hyphen must follow the address directly, while scan_hex lets white space stand before
    // the value.
    if (!scan_hex(p, address) || *p != '-') return false;
    ++p;
    if (!scan_hex(p, value) || value > 0xFF) return false;
    out = Cheat{};
    out.state = CHEAT_ENABLED;
    out.address = address;
    out.value = uint8_t(value);
    // The address is made of hex digits only, so the first "-" is the separator.
    const char* name = std::strchr(line, '-');
    while (*name && !is_blank(*name)) ++name;
    while (is_blank(*name)) ++name;
    // The name starts after the first run of blanks behind the hyphen, so characters joined to the
    // value are dropped: "C100-63h Lives" is still named "Lives". With no blank the name is empty.
    set_name(out, name);
    return true;
}

// The table is cleared before the file is opened, so a failed open returns 1 and leaves no cheats.
// A refused line does not use up a slot: the parser writes only on success, and the next line
// tries the same one.
int cheat_load(const char* path) {
    cheat_clear_all();
    FILE* f = open_regular(path, "rb");
    if (!f) return 1;
    LineReader r = line_reader(f, LINE_MAX_CHARS, CHEAT_FILE_MAX_BYTES);
    std::string line;
    int stored = 0;
    while (stored < MAX_CHEATS && read_line(r, line))
        if (cheat_parse_file_line(line.c_str(), cheats[stored])) ++stored;
    std::fclose(f);
    return 0;
}

// The result is dropped on purpose of the flow: a game without a cheat file simply runs with an
// empty table.
void cheat_load_game() { cheat_load(game_cheat_path().c_str()); }

// Writes the line form cheat_parse_file_line reads, with address and value in hex. Empty slots are
// skipped, so gaps in the table close up when the file is loaded again. Returns 0 on success and 1
// on failure.
int cheat_save(const char* path) {
    std::string text;
    for (const Cheat& c : cheats) {
        if (c.state == CHEAT_EMPTY) continue;
        char buf[96];
        const int n = std::snprintf(buf, sizeof buf, "%d,%x,%x,%s\n", int(c.state), unsigned(c.address),
                                    unsigned(c.value), c.name);
        // snprintf returns the length the whole line would have had, which can exceed the buffer;
        // the minimum keeps the append to the characters really there.
        if (n > 0) text.append(buf, std::min(size_t(n), sizeof buf - 1));
    }
    return atomic_write_file(path, text.data(), text.size()) ? 0 : 1;
}

int cheat_save_game() { return cheat_save(game_cheat_path().c_str()); }

// ---- the search -------------------------------------------------------------------------------

size_t cheat_search_size() { return std::min(size_t(ram_size()), CHEAT_RAM_COPY_SIZE); }

// Later calls keep the copy already taken, so a search can span several visits to the menu. If the
// allocation fails the pointer stays null, and the search functions then find nothing.
void cheat_search_begin() {
    CheatSearch& s = cheat_search;
    if (s.ram_copy) return;
    s.ram_copy = static_cast<uint8_t*>(std::calloc(CHEAT_RAM_COPY_SIZE, 1));
    if (s.ram_copy && mem.ram) std::memcpy(s.ram_copy, mem.ram, cheat_search_size());
}

// Right after this the copy equals RAM, so there are matches only if scan_old and scan_new are the
// same. For a counter that fell from 3 to 2, save at 3, play on, then scan for old 3 and new 2.
void cheat_save_ram() {
    CheatSearch& s = cheat_search;
    if (s.ram_copy && mem.ram) std::memcpy(s.ram_copy, mem.ram, cheat_search_size());
    cheat_rescan();
}

// Counts every match but records just the first MAX_CHEATS offsets. match_count can therefore
// exceed the array, and readers of `matches` have to clamp it.
void cheat_rescan() {
    CheatSearch& s = cheat_search;
    s.match_count = 0;
    std::fill(std::begin(s.matches), std::end(s.matches), 0);
    if (!s.ram_copy || !mem.ram) return;
    const size_t size = cheat_search_size();
    for (size_t o = 0; o < size; ++o) {
        if (!matches_at(o)) continue;
        if (s.match_count < MAX_CHEATS) s.matches[s.match_count] = int(o);
        ++s.match_count;
    }
}

// Walks RAM again instead of using the recorded list, lowest address first, and returns how many
// cheats it stored.
int cheat_add_matches() {
    CheatSearch& s = cheat_search;
    if (!s.ram_copy || !mem.ram) return 0;
    int empty = 0;
    for (const Cheat& c : cheats) empty += c.state == CHEAT_EMPTY;
    // With three free slots and eight matches the first three are stored. With a full table one
    // match is still taken, and it replaces the current cheat.
    const int wanted = empty ? empty : 1;
    const size_t size = cheat_search_size();
    int stored = 0;
    for (size_t o = 0; o < size && stored < wanted; ++o) {
        if (!matches_at(o)) continue;
        // Looked up anew for each match, because the store before it filled a slot.
        const int free_slot = first_empty_slot();
        Cheat& c = cheats[free_slot >= 0 ? free_slot : s.current_cheat];
        c = Cheat{};
        c.state = CHEAT_ENABLED;
        c.address = uint32_t(o);
        c.value = s.poke_value;
        std::snprintf(c.name, sizeof c.name, "Cheat %04X", unsigned(o));
        ++stored;
    }
    return stored;
}

// The first cheat in the table decides for all of them, so a mix of enabled and disabled ones
// becomes uniform after one call. False means there was nothing to switch.
bool cheat_toggle_all() {
    int first = 0;
    while (first < MAX_CHEATS && cheats[first].state == CHEAT_EMPTY) ++first;
    if (first == MAX_CHEATS) return false;
    const uint8_t next = cheats[first].state == CHEAT_ENABLED ? CHEAT_DISABLED : CHEAT_ENABLED;
    for (Cheat& c : cheats)
        if (c.state != CHEAT_EMPTY) c.state = next;
    return true;
}

// ---- the screens ------------------------------------------------------------------------------

namespace {

constexpr uint16_t CURRENT_COLOUR = ui_rgb(255, 0, 128);  // the current cheat, the chosen line
constexpr uint32_t QUIT_CHORD = PAD_START | PAD_LTRIGGER | PAD_RTRIGGER;
// Buttons pressed together arrive one event at a time; a reading with one of the chord's
// buttons is held back this long so that a whole chord is seen before a single trigger acts.
constexpr int CHORD_POLLS = 8;
// Eight polls of 10 ms hold a reading back for about 80 ms.
constexpr uint32_t CHORD_POLL_MS = 10;

// Buttons seen during the wait are added up, so START followed by the two triggers counts as one
// chord even if START is let go early. Readings without a chord button return at once.
uint32_t read_buttons(OptionGuard& guard) {
    uint32_t buttons = option_read_buttons(guard);
    if (!(buttons & QUIT_CHORD)) return buttons;
    for (int i = 0; i < CHORD_POLLS && !plat_quit_requested(); ++i) {
        plat_delay_ms(CHORD_POLL_MS);
        PadState pad;
        pad_read(pad);
        buttons |= pad.buttons & PAD_REPORTED_MASK;
    }
    // The guard has to hold the merged set too, not just the first reading, so that it agrees with
    // what the caller acts on.
    guard.buttons = buttons;
    return buttons;
}

// All three bits must be there, and other buttons may be held as well. A plain nonzero test would
// take a single trigger for the chord.
bool is_quit_chord(uint32_t buttons) { return (buttons & QUIT_CHORD) == QUIT_CHORD; }

// The program's end from inside a menu: the run's own tear-down (the clock chip's memory
// written, the machine's memory freed, the sound device closed), then the process ends with
// status 0. The main menu that opened this screen would not look at the machine's stop request
// before its next button, so the end cannot wait for the emulation loop to unwind.
// As the main menu's "Exit": the run's tear-down writes the non-volatile state and ends the
// process with status 0 once the menus have returned.
void end_program() {
    // This only records the stop request and then returns. Callers must return at once, and
    // menu_cheats tests the request to leave its own loop.
    ui_clear_and_flip_twice();
    machine_request_quit();
}

// ---- the import screen ----

constexpr int IMPORT_ROWS = 22;
constexpr int IMPORT_ROW_H = 10;
// The last of the 22 rows starts at 5 + 21 * 10 = 215.
constexpr int IMPORT_FIRST_Y = 5;
constexpr size_t IMPORT_WIDTH = 52;

// What the import file was when the list was read: a file written since (by the editor or by
// anyone) is read again.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    // Nanoseconds let two writes within one second be told apart even when the size stays the
    // same.
    long long mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// A file that cannot be examined gives the default stamp, so two stamps of a missing file compare
// equal.
FileStamp stamp_of(const char* path) {
    FileStamp s;
    struct stat st;
    if (::stat(path, &st) != 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

// `read` is needed besides the stamp: the default stamp equals that of a missing file, and without
// the flag the first call would take the empty list as up to date.
struct ImportList {
    bool read = false;
    FileStamp stamp;
    std::vector<std::string> lines;
    int selected = 0;
    int first_shown = 0;
};
ImportList import_list;

} // namespace

void cheat_import_read_list() {
    ImportList& l = import_list;
    // Taken before the file is opened, so a write that happens during the reading gives a
    // different stamp next time and the list is read again.
    const FileStamp stamp = stamp_of(IMPORT_FILE);
    if (l.read && l.stamp == stamp) return;
    // The place in the list is kept when the list is read again (import clamps it).
    const int selected = l.selected, first_shown = l.first_shown;
    l = ImportList{};
    l.read = true;
    l.stamp = stamp;
    l.selected = selected;
    l.first_shown = first_shown;
    FILE* f = open_regular(IMPORT_FILE, "rb");
    if (!f) {
        // The notice takes the place of a list entry. Choosing it does nothing, since it does not
        // begin with a hex digit and the parser refuses it.
        l.lines.emplace_back("no cheat file found !");
        return;
    }
    LineReader r = line_reader(f, LINE_MAX_CHARS, IMPORT_MAX_BYTES);
    std::string line;
    while (l.lines.size() < IMPORT_MAX_LINES && read_line(r, line))
        if (std::any_of(line.begin(), line.end(), [](char c) { return !is_space(c); })) l.lines.push_back(line);
    std::fclose(f);
}

namespace {

void draw_import() {
    const ImportList& l = import_list;
    option_draw_background();
    for (int row = 0; row < IMPORT_ROWS; ++row) {
        const int index = l.first_shown + row;
        if (index >= int(l.lines.size())) break;
        // Padding changes the text, so it works on a copy and the list keeps the line as read.
        std::string text = l.lines[size_t(index)];
        ui_pad_to_width(text, IMPORT_WIDTH);
        ui_draw_text(0, IMPORT_FIRST_Y + IMPORT_ROW_H * row, text,
                     index == l.selected ? CURRENT_COLOUR : UI_COLOUR_ITEM);
    }
}

void follow_selection() {
    ImportList& l = import_list;
    if (l.selected < l.first_shown) l.first_shown = l.selected;
    if (l.selected >= l.first_shown + IMPORT_ROWS) l.first_shown = l.selected - IMPORT_ROWS + 1;
}

} // namespace

void cheat_import_forget_list() { import_list = ImportList{}; }
int cheat_import_line_count() { return int(import_list.lines.size()); }
// The pointer belongs to the list and is good only until the list is read again or forgotten.
const char* cheat_import_line(int index) {
    return index >= 0 && index < int(import_list.lines.size()) ? import_list.lines[size_t(index)].c_str() : nullptr;
}

// Returns true only when a cheat was stored in `slot`; leaving the screen by any other way returns
// false and keeps the slot as it was.
bool cheat_import(int slot) {
    pad_wait_release();
    cheat_import_read_list();
    ImportList& l = import_list;
    // An empty file gives -1. The max() with 0 keeps the upper bound of the clamp from falling
    // below the lower one, which would be undefined.
    const int last = int(l.lines.size()) - 1;
    l.selected = std::clamp(l.selected, 0, std::max(last, 0));
    follow_selection();

    OptionGuard guard;
    while (!plat_quit_requested()) {
        draw_import();
        ui_flip();
        const uint32_t buttons = read_buttons(guard);
        if (!buttons) continue;

        if (is_quit_chord(buttons)) {
            end_program();
            return false;
        }
        if (buttons & PAD_SELECT) {
            // SELECT would otherwise leave the cheat menu too.
            pad_wait_release();
            return false;
        }
        if (buttons & PAD_UP) {
            l.selected = std::max(l.selected - 1, 0);
        } else if (buttons & PAD_DOWN) {
            l.selected = std::min(l.selected + 1, std::max(last, 0));
        } else if (buttons == PAD_LEFT) {
            // Left and right move by a whole page of 22 lines and must be pressed alone, while up
            // and down also act together with other buttons.
            l.selected = std::max(l.selected - IMPORT_ROWS, 0);
        } else if (buttons == PAD_RIGHT) {
            l.selected = std::min(l.selected + IMPORT_ROWS, std::max(last, 0));
        } else if (buttons & (PAD_A | PAD_B)) {
            // The line is parsed into a local, so one that is no cheat leaves the slot unchanged
            // and the screen open.
            Cheat c;
            if (last >= 0 && slot >= 0 && slot < MAX_CHEATS &&
                cheat_parse_import_line(l.lines[size_t(l.selected)].c_str(), c)) {
                // Reduced here as cheat_apply_all would do it, so the menu shows the address that
                // is really written. Without RAM there is no size to divide by.
                if (const uint32_t size = ram_size()) c.address %= size;
                cheats[slot] = c;
                pad_wait_release();
                return true;
            }
        }
        follow_selection();
    }
    return false;
}

// ---- the cheat menu ----

namespace {

// The order is shared with LABELS, the gaps in item_y and the starting item in cheat_search; a new
// entry has to be placed in all of them.
enum CheatItem {
    ITEM_SCAN_OLD,
    ITEM_SCAN_NEW,
    ITEM_POKE_VALUE,
    ITEM_ADD,
    ITEM_SAVE_RAM,
    ITEM_ENABLE,
    ITEM_ALL,
    ITEM_VALUE,
    ITEM_IMPORT,
    ITEM_EDIT,
    ITEM_DELETE,
    ITEM_LOAD,
    ITEM_SAVE,
    ITEM_RESET,
    ITEM_BACK,
    ITEM_COUNT
};

constexpr const char* LABELS[ITEM_COUNT] = {
    "Scan Old   :", "Scan New   :", "Poke Value :", "Add Cheat  :", "Save RAM",
    "Enable : ",    "All    : ",    "Value  : ",    "Import : ",    "Edit   : ",
    "Delete : ",    "Load cheat",   "Save cheat",   "Reset cheat",  "Back to Menu",
};

constexpr int VALUE_X = 90;
// Five four-digit addresses with commas take 24 characters, and a tail such as " ... (12345)" 12
// more, which fits in 38.
constexpr size_t MATCH_LINE_WIDTH = 38;
constexpr int MATCHES_PER_LINE = 5;
constexpr int CHEAT_LIST_Y = 65;
constexpr size_t CHEAT_LINE_WIDTH = 36;
constexpr int MESSAGE_X = 150;
constexpr int MESSAGE_Y = 180;

// The recorded matches take a second line from the sixth on.
bool matches_take_two_lines() { return std::min(cheat_search.match_count, MAX_CHEATS) > MATCHES_PER_LINE; }

// Adds up the rows and gaps of the items above. ITEM_ALL stands six rows and a gap of 10 below the
// first item, and one row lower when the matches need a second line.
int item_y(int item) {
    const bool two_lines = matches_take_two_lines();
    int y = OPTION_FIRST_Y;
    for (int i = 0; i < item; ++i) {
        y += OPTION_ROW_H;
        if (i == ITEM_ADD && two_lines) y += OPTION_ROW_H;
        if (i == ITEM_SAVE_RAM || i == ITEM_EDIT || i == ITEM_RESET) y += 10;
        if (i == ITEM_DELETE) y += 40;
    }
    return y;
}

uint16_t item_colour(int item) {
    if (item == cheat_search.cheat_item) return UI_COLOUR_SELECTED;
    if (item == ITEM_DELETE) return UI_COLOUR_INFO;
    return UI_COLOUR_ITEM;
}

// `line` counts rows below the item's own, which the second line of matches uses.
void draw_value(int item, int line, std::string text, size_t width) {
    ui_pad_to_width(text, width);
    ui_draw_text(VALUE_X, item_y(item) + OPTION_ROW_H * line, text, item_colour(item));
}

std::string hex_byte(uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", unsigned(v));
    return buf;
}

void draw_matches() {
    const CheatSearch& s = cheat_search;
    if (s.match_count == 0) {
        draw_value(ITEM_ADD, 0, "No match", MATCH_LINE_WIDTH);
        return;
    }
    const int recorded = std::min(s.match_count, MAX_CHEATS);
    // Two lines of five hold ten matches; a MAX_CHEATS above ten would index past this array.
    std::string lines[2];
    for (int i = 0; i < recorded; ++i) {
        char buf[16];
        // The first match of each line goes without a comma: i = 0 and i = 5.
        std::snprintf(buf, sizeof buf, i % MATCHES_PER_LINE ? ",%04X" : "%04X", unsigned(s.matches[i]));
        lines[i / MATCHES_PER_LINE] += buf;
    }
    if (s.match_count >= MAX_CHEATS) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " ... (%d)", s.match_count);
        lines[(recorded - 1) / MATCHES_PER_LINE] += buf;
    }
    draw_value(ITEM_ADD, 0, lines[0], MATCH_LINE_WIDTH);
    if (recorded > MATCHES_PER_LINE) draw_value(ITEM_ADD, 1, lines[1], MATCH_LINE_WIDTH);
}

std::string cheat_line(const Cheat& c) {
    if (c.state == CHEAT_EMPTY) return "[ ]     -   Empty";
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%c] %04X-%02X %s", c.state == CHEAT_ENABLED ? 'X' : ' ', unsigned(c.address),
                  unsigned(c.value), c.name);
    return buf;
}

// The whole menu, not yet flipped.
void draw_menu() {
    const CheatSearch& s = cheat_search;
    option_draw_background();
    for (int i = 0; i < ITEM_COUNT; ++i) ui_draw_text(OPTION_LABEL_X, item_y(i), LABELS[i], item_colour(i));
    draw_value(ITEM_SCAN_OLD, 0, hex_byte(s.scan_old), 2);
    draw_value(ITEM_SCAN_NEW, 0, hex_byte(s.scan_new), 2);
    draw_value(ITEM_POKE_VALUE, 0, hex_byte(s.poke_value), 2);
    draw_matches();
    for (int k = 0; k < MAX_CHEATS; ++k) {
        std::string text = cheat_line(cheats[k]);
        ui_pad_to_width(text, CHEAT_LINE_WIDTH);
        ui_draw_text(VALUE_X, CHEAT_LIST_Y + OPTION_ROW_H * k, text,
                     k == s.current_cheat ? CURRENT_COLOUR : UI_COLOUR_ITEM);
    }
    ui_draw_game_title();
}

constexpr OptionScreen SCREEN{draw_menu, MESSAGE_X, MESSAGE_Y};

void message(const char* text) { option_message(SCREEN, text, UI_COLOUR_INFO); }

// How a reading acts on the selected item.
enum class Press { Right, Left, A, B };

// Right and A count up, left and B count down.
int direction_of(Press p) { return p == Press::Right || p == Press::A ? +1 : -1; }
bool activates(Press p) { return p == Press::A || p == Press::B; }

// Only left and right change the byte, and it wraps: left from 00 gives FF. The rescan keeps the
// match list in step with the new scan bytes.
void step_byte(uint8_t& v, Press p) {
    if (activates(p)) return;
    v = uint8_t(v + direction_of(p));
    cheat_rescan();
}

void step_cheat(Press p) {
    int& c = cheat_search.current_cheat;
    // Adding MAX_CHEATS first keeps the sum from going negative, so a step left from cheat 0
    // reaches the last one.
    c = (c + direction_of(p) + MAX_CHEATS) % MAX_CHEATS;
}

Cheat& current() { return cheats[cheat_search.current_cheat]; }

void reset_cheats() {
    message("Reset cheat !");
    cheat_clear_all();
}

enum class Outcome { Stay, Leave };

// Carries out one press on the selected item; only ITEM_BACK asks the menu to close. After another
// screen has run, the guard is replaced, because its reading dates from before that screen.
Outcome act(Press p, OptionGuard& guard) {
    CheatSearch& s = cheat_search;
    switch (s.cheat_item) {
    case ITEM_SCAN_OLD: step_byte(s.scan_old, p); break;
    case ITEM_SCAN_NEW: step_byte(s.scan_new, p); break;
    case ITEM_POKE_VALUE: step_byte(s.poke_value, p); break;
    case ITEM_ADD:
        if (s.match_count == 0) message("No address to add !");
        else cheat_add_matches();
        break;
    case ITEM_SAVE_RAM:
        cheat_save_ram();
        message("Ram saved !");
        break;
    case ITEM_ENABLE:
        // Here and for Value, Import and Delete, left and right choose the cheat, and A or B act
        // on it.
        if (!activates(p)) step_cheat(p);
        else if (current().state == CHEAT_EMPTY) message("Cheat is empty !");
        else current().state = current().state == CHEAT_ENABLED ? CHEAT_DISABLED : CHEAT_ENABLED;
        break;
    case ITEM_ALL:
        if (!cheat_toggle_all()) message("Cheats are empty !");
        break;
    case ITEM_VALUE:
        if (!activates(p)) step_cheat(p);
        else if (current().state == CHEAT_EMPTY) message("Cheat is empty !");
        else current().value = uint8_t(current().value + direction_of(p));
        break;
    case ITEM_IMPORT:
        if (!activates(p)) {
            step_cheat(p);
        } else {
            // With no free slot the imported cheat replaces the current one.
            const int slot = first_empty_slot();
            cheat_import(slot >= 0 ? slot : s.current_cheat);
            guard = OptionGuard{};
        }
        break;
    case ITEM_EDIT:
        editor_open(IMPORT_FILE);  // the import list is edited in place
        pad_wait_release();
        guard = OptionGuard{};
        break;
    case ITEM_DELETE:
        // Deleting empties the slot without moving the others; the gap is the place the next added
        // or imported cheat may take.
        if (!activates(p)) step_cheat(p);
        else if (current().state == CHEAT_EMPTY) message("Cheat is empty !");
        else current() = Cheat{};
        break;
    case ITEM_LOAD:
        option_load_file(SCREEN, FILE_CHEATS, 0, nullptr);
        guard = OptionGuard{};
        break;
    case ITEM_SAVE: option_save_message(SCREEN, cheat_save_game()); break;
    case ITEM_RESET: reset_cheats(); break;
    case ITEM_BACK: return Outcome::Leave;
    default: break;
    }
    return Outcome::Stay;
}

} // namespace

void menu_cheats() {
    CheatSearch& s = cheat_search;
    pad_wait_release();
    // The copy must exist before the rescan, which finds nothing without it.
    cheat_search_begin();
    cheat_rescan();
    // Both positions outlive the menu and are used as indexes, so they are brought into range
    // before the first draw.
    s.cheat_item = std::clamp(s.cheat_item, 0, ITEM_COUNT - 1);
    s.current_cheat = std::clamp(s.current_cheat, 0, MAX_CHEATS - 1);

    OptionGuard guard;
    Outcome outcome = Outcome::Stay;
    while (outcome == Outcome::Stay && !plat_quit_requested() && !machine_quit_requested()) {
        draw_menu();
        ui_flip();
        const uint32_t buttons = read_buttons(guard);
        if (!buttons) continue;

        // Tested before the single triggers, since the chord contains both and would otherwise
        // open the keyboard menu.
        if (is_quit_chord(buttons)) {
            end_program();
            return;
        } else if (buttons & PAD_LTRIGGER) {
            menu_keyboard();
            outcome = Outcome::Leave;
        } else if (buttons & PAD_RTRIGGER) {
            reset_cheats();
        } else if (buttons == PAD_RIGHT) {
            // Left, right, A and B must be the only buttons down. Left together with up falls
            // through to the test for up and moves the selection.
            outcome = act(Press::Right, guard);
        } else if (buttons == PAD_LEFT) {
            outcome = act(Press::Left, guard);
        } else if (buttons == PAD_A) {
            outcome = act(Press::A, guard);
        } else if (buttons == PAD_B) {
            outcome = act(Press::B, guard);
        } else if (buttons & PAD_UP) {
            s.cheat_item = option_step(s.cheat_item, ITEM_COUNT, -1);
        } else if (buttons & PAD_DOWN) {
            s.cheat_item = option_step(s.cheat_item, ITEM_COUNT, +1);
        } else if (buttons & (PAD_Y | PAD_SELECT)) {
            outcome = Outcome::Leave;
        }
    }

    if (machine_quit_requested()) return;  // the import screen ended the program
    // The button that closed the menu may still be down, and the screen that opened it would
    // otherwise see it as a press.
    pad_wait_release();
    ui_clear_and_flip_twice();
}
