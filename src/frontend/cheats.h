// Cheats: bytes of the emulated main RAM forced to fixed values on every drawn frame, the game's
// cheat file, the search for the addresses that hold a value, and the import list "cheat.txt".
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int MAX_CHEATS = 10;
inline constexpr size_t CHEAT_NAME_MAX = 24;

// Slot states. A file may give any other nonzero state: such a cheat is kept, disabled.
inline constexpr uint8_t CHEAT_EMPTY = 0;
inline constexpr uint8_t CHEAT_ENABLED = 1;
inline constexpr uint8_t CHEAT_DISABLED = 2;

struct Cheat {
    uint8_t state;
    // Offset into the main RAM block (not a CPU address), taken modulo the RAM size when applied.
    // Wide enough for every offset of the largest RAM the search covers, so a cheat found above
    // the first 64 KB forces the byte that was found.
    uint32_t address;
    uint8_t value;
    char name[CHEAT_NAME_MAX + 1];
};

extern Cheat cheats[MAX_CHEATS];

// The search compares the RAM with the copy "Save RAM" took; it covers at most this much RAM.
inline constexpr size_t CHEAT_RAM_COPY_SIZE = 512 * 1024;

struct CheatSearch {
    uint8_t* ram_copy;     // CHEAT_RAM_COPY_SIZE bytes, taken at the menu's first opening
    uint8_t scan_old;      // the value the byte had in ram_copy
    uint8_t scan_new;      // the value it has now
    uint8_t poke_value;    // given to added cheats
    int match_count;       // offsets with both values, over the whole searched RAM
    int matches[MAX_CHEATS];  // the first of them, ascending
    int current_cheat;     // 0..9: the cheat the per-cheat items act on
    int cheat_item;        // 0..14: the menu's selected item
};

extern CheatSearch cheat_search;

// ---- the cheats -------------------------------------------------------------------------------

// All ten slots empty.
void cheat_clear_all();
// Once per drawn frame, before it is shown: every enabled cheat's byte forced. Never allocates.
void cheat_apply_all();

// One line of a cheat file, already cut at its line end: "state,address,value,name" with a
// decimal state, hexadecimal address and value, and the rest of the line as the name (commas
// included, cut to 24 characters). False for lines that give no cheat ("#" comments, state 0,
// missing fields, bad numbers).
bool cheat_parse_file_line(const char* line, Cheat& out);
// One line of the import list: "address-value" in hexadecimal, the name after the first blank
// that follows the "-", leading blanks skipped (empty without such a blank). The address is
// taken as written. False when the line does not begin with the two numbers.
bool cheat_parse_import_line(const char* line, Cheat& out);

// Reads a cheat file into the slots, which are cleared first; at most ten cheats. 0 when the
// file was read, 1 when it could not be opened (the slots are then left empty).
int cheat_load(const char* path);
// The current game's cheat file, "./cht/<game>.cht" (slots left empty when there is none).
void cheat_load_game();
// Writes the non-empty slots to a file, replacing it only once complete; 0 on success, 1 when it
// cannot be written (the old file is then kept).
int cheat_save(const char* path);
int cheat_save_game();

// ---- the search -------------------------------------------------------------------------------

// How many bytes of RAM the search and the cheats see: the RAM block, and at most the copy.
size_t cheat_search_size();
// Takes ram_copy when there is none yet (zero-filled, then the RAM copied in).
void cheat_search_begin();
// "Save RAM": the current RAM into ram_copy, then the match search.
void cheat_save_ram();
// The match search: match_count and the first matches for scan_old and scan_new.
void cheat_rescan();
// "Add Cheat": as many matches as there are empty slots (one, into the current cheat, when none
// is empty), each enabled with poke_value and named after its offset. How many were stored.
int cheat_add_matches();
// "All": the first non-empty cheat toggled and every other one given its new state. False when
// every slot is empty.
bool cheat_toggle_all();

// ---- the screens ------------------------------------------------------------------------------

// The import screen for `slot`: true when a line of the list was stored there.
bool cheat_import(int slot);
// The import list "./cheat.txt", read by the import screen on first use and again whenever the
// file changed since (as when the editor wrote it): at most 8192 lines of at most 511 characters
// (the rest of a longer line dropped) from the first 4 MB of the file, blank ones dropped; "no
// cheat file found !" alone when there is no file.
void cheat_import_read_list();
// For tests: forget the list, so that the next use reads the file again; and its lines.
void cheat_import_forget_list();
int cheat_import_line_count();
const char* cheat_import_line(int index);
// The cheat menu is menu_cheats() in frontend/menus.h.
