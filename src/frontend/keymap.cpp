/*
 * Binds button slots to key ids, keeps those bindings and two joystick options in text files, and
 * maps typed characters to keys. The key, slot-name, default and character tables are compile-time
 * constants; the state that changes is the three banks of keymap and two fields of the shared
 * settings. Loading matches the names of name=value lines without regard to case, and saving
 * builds the whole text in memory before handing it to an atomic write. The per-game functions
 * build their path from the current game's name, so that name has to be set before they are
 * called.
 */
#include "frontend/keymap.h"

#include "frontend/game.h"
#include "frontend/input.h"
#include "machine/atomic_file.h"
#include "machine/settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

constexpr bool S = true;  // produced with SHIFT held

// Joystick lines carry their bit in the joystick byte; hotkeys use neither row nor mask.
constexpr std::array<KeyInfo, KEY_COUNT> KEYS{{
    {"_", 1, 0x04, S},        // 0
    {"1", 0, 0x02, false},    // 1
    {"2", 0, 0x04, false},
    {"3", 0, 0x08, false},
    {"4", 0, 0x10, false},
    {"5", 0, 0x20, false},
    {"6", 0, 0x40, false},
    {"7", 0, 0x80, false},
    {"8", 1, 0x01, false},    // 8
    {"9", 1, 0x02, false},
    {"0", 0, 0x01, false},    // 10
    {";", 1, 0x80, false},
    {"-", 1, 0x04, false},
    {"DELETE", 7, 0x20, false},
    {"POUND", 0, 0x10, S},
    {"!", 0, 0x02, S},        // 15
    {"\"", 2, 0x01, S},
    {"#", 0, 0x08, S},
    {"$", 0, 0x10, S},
    {"%", 1, 0x20, S},
    {"&", 1, 0x80, S},        // 20
    {"'", 2, 0x40, false},
    {"(", 1, 0x02, S},
    {")", 0, 0x01, S},
    {"+", 1, 0x08, S},
    {"=", 1, 0x08, false},    // 25
    {"TAB  ", 7, 0x08, false},
    {"a", 2, 0x40, false},    // 27
    {"b", 2, 0x80, false},
    {"c", 3, 0x01, false},    // 29
    {"d", 3, 0x02, false},
    {"e", 3, 0x04, false},
    {"f", 3, 0x08, false},
    {"g", 3, 0x10, false},
    {"h", 3, 0x20, false},
    {"i", 3, 0x40, false},
    {"j", 3, 0x80, false},
    {"k", 4, 0x01, false},    // 37
    {"l", 4, 0x02, false},
    {"m", 4, 0x04, false},
    {"n", 4, 0x08, false},
    {"o", 4, 0x10, false},
    {"p", 4, 0x20, false},
    {"q", 4, 0x40, false},
    {"r", 4, 0x80, false},
    {"s", 5, 0x01, false},    // 45
    {"t", 5, 0x02, false},
    {"u", 5, 0x04, false},
    {"v", 5, 0x08, false},
    {"w", 5, 0x10, false},
    {"x", 5, 0x20, false},
    {"y", 5, 0x40, false},
    {"z", 5, 0x80, false},
    {"A", 2, 0x40, S},        // 53
    {"B", 2, 0x80, S},
    {"C", 3, 0x01, S},
    {"D", 3, 0x02, S},
    {"E", 3, 0x04, S},
    {"F", 3, 0x08, S},
    {"G", 3, 0x10, S},
    {"H", 3, 0x20, S},
    {"I", 3, 0x40, S},
    {"J", 3, 0x80, S},
    {"K", 4, 0x01, S},        // 63
    {"L", 4, 0x02, S},
    {"M", 4, 0x04, S},
    {"N", 4, 0x08, S},
    {"O", 4, 0x10, S},
    {"P", 4, 0x20, S},
    {"Q", 4, 0x40, S},
    {"R", 4, 0x80, S},
    {"S", 5, 0x01, S},        // 71
    {"T", 5, 0x02, S},
    {"U", 5, 0x04, S},
    {"V", 5, 0x08, S},
    {"W", 5, 0x10, S},
    {"X", 5, 0x20, S},
    {"Y", 5, 0x40, S},
    {"Z", 5, 0x80, S},
    {"RETURN", 7, 0x80, false},   // 79
    {"CTRL_L", 6, 0x02, false},
    {"CTRL_R", 2, 0x20, false},
    {"SHIFT", 6, 0x01, false},
    {"CAPSLOCK", 1, 0x00, false},
    {"ESC", 7, 0x04, false},
    {"SPACE", 8, 0x01, false},    // 85
    {"LEFT", 8, 0x10, false},
    {"UP", 8, 0x20, false},
    {"RIGHT", 8, 0x80, false},
    {"DOWN", 8, 0x40, false},
    {"F0", 0, 0x00, false},       // 90
    {"F1", 6, 0x20, false},
    {"F2", 6, 0x40, false},
    {"F3", 6, 0x80, false},
    {"F4", 7, 0x01, false},
    {"F5", 7, 0x02, false},       // 95
    {"F6", 6, 0x20, S},
    {"F7", 6, 0x40, S},
    {"F8", 6, 0x80, S},
    {"F9", 7, 0x01, S},
    {"F10", 7, 0x02, S},          // 100
    {"@", 0, 0x04, S},
    {":", 1, 0x80, S},
    {",", 2, 0x04, false},
    {".", 2, 0x08, false},
    {"/", 2, 0x10, false},        // 105
    {"*", 1, 0x01, S},
    {"<", 2, 0x04, S},
    {">", 2, 0x08, S},
    {"?", 2, 0x10, S},
    {"|", 1, 0x10, S},            // 110
    {"}", 1, 0x40, S},
    {"]", 1, 0x40, false},
    {"[", 1, 0x20, false},
    {"{", 1, 0x20, S},
    {"~", 2, 0x02, S},            // 115
    {"\\", 1, 0x10, false},
    {"^", 0, 0x40, S},
    {"SUPPR", 8, 0x08, false},
    {"SELECT", 7, 0x40, false},
    {"GRAPH", 6, 0x04, false},    // 120
    {"STOP", 7, 0x10, false},
    {"HOME", 8, 0x02, false},
    {"JOY_UP", 0, 0x01, false},   // 123
    {"JOY_DOWN", 0, 0x02, false},
    {"JOY_LEFT", 0, 0x04, false},
    {"JOY_RIGHT", 0, 0x08, false},
    {"JOY_FIRE1", 0, 0x10, false},
    {"JOY_FIRE2", 0, 0x20, false},
    {"C_FPS", 0, 0, false},       // 129
    {"C_JOY", 0, 0, false},
    {"C_RENDER", 0, 0, false},
    {"C_LOAD", 0, 0, false},
    {"C_SAVE", 0, 0, false},
    {"C_RESET", 0, 0, false},
    {"C_AUTOFIRE", 0, 0, false},
    {"C_INCFIRE", 0, 0, false},
    {"C_DECFIRE", 0, 0, false},
    {"C_SCREEN", 0, 0, false},    // 138
}};

// Position is the slot number: it agrees with the index column of PAD_BUTTONS and with the columns
// of DEFAULTS. Moving a name here alone would load its saved key onto another button.
constexpr std::array<const char*, BANK_SLOTS> SLOTS{
    "UP", "RIGHT", "DOWN", "LEFT", "X", "A", "B", "Y", "SELECT", "START",
    "LTRIGGER", "RTRIGGER", "JOY_FIRE", "JOY_UP", "JOY_RIGHT", "JOY_DOWN", "JOY_LEFT",
};

constexpr KeyId L = KEY_LEFT_MODIFIER;
constexpr KeyId R = KEY_RIGHT_MODIFIER;
constexpr KeyId N = KEY_NONE;

// The rows are the normal, left and right banks, and a value of 0 or more is an index into KEYS: X
// gives 79 (RETURN) in the normal bank and 132 (C_LOAD) in the left one. L and R stand in the same
// trigger columns of all three rows, so the default triggers keep their modifier role whichever
// bank is looked up.
constexpr KeyMap DEFAULTS{
    // UP RIGHT DOWN LEFT  X    A    B    Y  SELECT START LTRIG RTRIG JFIRE JUP  JRIGHT JDOWN JLEFT
    {87, 88, 89, 86, 79, 127, 85, 13, N, N, L, R, 127, 123, 126, 124, 125},
    {87, 88, 89, 86, 132, 131, 133, 129, N, N, L, R, 127, 10, 2, 1, 3},
    {123, 136, 124, 137, 79, 128, 135, 84, N, N, L, R, 127, 87, 88, 89, 86},
};

// ---- the character table ----------------------------------------------------------------------

struct Special {
    std::string_view name;
    int ch;
};

// Control codes of the on-screen keyboard; the cursor keys are listed but never typed.
constexpr Special SPECIALS[] = {
    {"DELETE", 9},   {"SPACE", 32},    {"F0", 12},     {"F1", 13},    {"F2", 14},
    {"F3", 15},      {"F4", 16},       {"F5", 17},     {"F6", 18},    {"F7", 19},
    {"F8", 20},      {"F9", 21},       {"CAPSLOCK", 26}, {"RETURN", 23}, {"SHIFT", 22},
    {"TAB  ", 24},   {"CTRL_L", 3},    {"ESC", 11},    {"HOME", 28},  {"DOWN", -1},
    {"LEFT", -1},    {"RIGHT", -1},    {"UP", -1},
};

constexpr bool single_printable(std::string_view name) {
    // The strict lower bound leaves out the blank, whose key is named SPACE and gets its character
    // from SPECIALS. 0x7F and bytes beyond ASCII are left out too.
    return name.size() == 1 && name[0] > ' ' && name[0] < 0x7F;
}

// The pair for key `id`, if it has one.
constexpr bool char_pair(int id, CharKey& out) {
    const std::string_view name = KEYS[size_t(id)].name;
    if (single_printable(name)) {
        out = {id, static_cast<unsigned char>(name[0])};
        return true;
    }
    // Names are compared exactly, so the two trailing blanks of "TAB  " must stay the same in both
    // tables. A key in neither group, such as F10 or GRAPH, has no pair and leaves `out`
    // unchanged.
    for (const Special& s : SPECIALS)
        if (s.name == name) {
            out = {id, s.ch};
            return true;
        }
    return false;
}

constexpr int count_char_pairs() {
    int n = 0;
    CharKey pair{};
    for (int id = 0; id < KEY_COUNT; ++id) n += char_pair(id, pair);
    return n;
}
// build_char_table relies on this equality: one more pair would write past its array, and one
// fewer would leave a zeroed entry, which char_to_key would take as key 0 for character 0.
static_assert(count_char_pairs() == CHAR_TABLE_SIZE, "93 single characters and 23 named keys");

constexpr std::array<CharKey, CHAR_TABLE_SIZE> build_char_table() {
    std::array<CharKey, CHAR_TABLE_SIZE> table{};
    size_t n = 0;
    CharKey pair{};
    // Walking the ids upwards fixes the table's order, so if two keys shared a character,
    // char_to_key would find the lower id.
    for (int id = 0; id < KEY_COUNT; ++id)
        if (char_pair(id, pair)) table[n++] = pair;
    return table;
}

// ---- file names and lines ---------------------------------------------------------------------

inline constexpr int FILE_SLOTS = 3 * BANK_SLOTS;

struct FileSlot {
    // The longest names, such as "L_JOY_RIGHT", take 11 characters plus the terminator. A new slot
    // name must fit with its two-character prefix.
    char name[16];  // "UP", "L_UP", "R_UP", ...
    int bank;       // 0 normal, 1 left, 2 right
    int slot;
};

constexpr std::array<FileSlot, FILE_SLOTS> build_file_slots() {
    std::array<FileSlot, FILE_SLOTS> out{};
    constexpr const char* PREFIX[3] = {"", "L_", "R_"};
    for (int bank = 0; bank < 3; ++bank)
        for (int slot = 0; slot < BANK_SLOTS; ++slot) {
            // Entries run bank by bank, 17 at a time: bank 2, slot 5 lands at 2 * 17 + 5 = 39 and
            // is named "R_A".
            FileSlot& f = out[size_t(bank * BANK_SLOTS + slot)];
            size_t n = 0;
            for (const char* p = PREFIX[bank]; *p; ++p) f.name[n++] = *p;
            for (const char* p = SLOTS[size_t(slot)]; *p; ++p) f.name[n++] = *p;
            f.name[n] = '\0';
            f.bank = bank;
            f.slot = slot;
        }
    return out;
}

constexpr std::array<FileSlot, FILE_SLOTS> FILE_SLOT_NAMES = build_file_slots();

std::array<KeyId, BANK_SLOTS>& bank_of(KeyMap& map, int bank) {
    return bank == 0 ? map.normal : bank == 1 ? map.left : map.right;
}
const std::array<KeyId, BANK_SLOTS>& bank_of(const KeyMap& map, int bank) {
    return bank == 0 ? map.normal : bank == 1 ? map.left : map.right;
}

// Calls assign(name, value) for every "name=value" line, as the settings files are read (a line
// longer than they keep loses its rest); false when the file cannot be opened.
template <class Assign>
bool read_assignments(const char* path, Assign assign) {
    // The reader gets a callback without captures, so the caller's function object travels through
    // the context pointer and is cast back inside. It is this function's own parameter and stays
    // alive for the whole call.
    return settings_read_lines(
        path,
        [](void* context, const char* name, const char* value) {
            (*static_cast<Assign*>(context))(name, settings_parse_int(value));
        },
        &assign);
}

// With "kbd" as both arguments and a game named demo, the result is ./kbd/demo.kbd, relative to
// the working directory.
std::string game_file(const char* dir, const char* ext) {
    return std::string(".") + "/" + dir + "/" + current_game_name() + "." + ext;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void append_line(std::string& out, const char* name, int value) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%s=%d\n", name, value);
    // snprintf returns the length the full line would have had, so a cut line is clamped to the 63
    // characters really in buf. Such a line would lose its newline; the names used here are short
    // enough to fit with any int.
    if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

} // namespace

// Built at compile time, so other modules may use them from their own static initialisers.
constinit const std::array<KeyInfo, KEY_COUNT> KEY_TABLE = KEYS;
constinit const std::array<const char*, BANK_SLOTS> SLOT_NAMES = SLOTS;
constinit const KeyMap DEFAULT_KEYMAP = DEFAULTS;
constinit const std::array<CharKey, CHAR_TABLE_SIZE> CHAR_TABLE = build_char_table();
constinit KeyMap keymap = DEFAULTS;

void keymap_reset() { keymap = DEFAULT_KEYMAP; }

// Puts back the default hotkeys and leaves the other assignments alone. In the left bank X becomes
// 132 again, for instance, while UP keeps the user's key because its default, 87, is no hotkey. A
// hotkey the user placed in another slot stays there as well.
void keymap_set_hotkeys() {
    for (int bank = 0; bank < 3; ++bank) {
        const auto& defaults = bank_of(DEFAULT_KEYMAP, bank);
        auto& current = bank_of(keymap, bank);
        for (int slot = 0; slot < BANK_SLOTS; ++slot)
            if (defaults[size_t(slot)] >= KEY_FIRST_HOTKEY && defaults[size_t(slot)] < KEY_COUNT)
                current[size_t(slot)] = defaults[size_t(slot)];
    }
}

int keymap_load(const char* path) {
    // Slots the file does not name take their defaults, not the values in force.
    KeyMap loaded = DEFAULT_KEYMAP;
    const bool opened = read_assignments(path, [&loaded](const char* name, int32_t value) {
        for (const FileSlot& f : FILE_SLOT_NAMES)
            if (strcasecmp(name, f.name) == 0) {
                // The return ends the search for this line only. If a name occurs twice, the later
                // line wins, and a name that matches no slot is ignored.
                bank_of(loaded, f.bank)[size_t(f.slot)] = value;
                return;
            }
    });
    // The banks are replaced in one step after reading, so a file that cannot be opened leaves the
    // current ones in force.
    if (opened) keymap = loaded;
    // A trigger may have lost (or gained) its modifier role.
    input_reset_modifiers();
    return opened ? 0 : 1;
}

int keymap_save(const char* path) {
    std::string text;
    text.reserve(FILE_SLOTS * 20);
    // All 51 slots are written, including those holding -1 or a modifier. A slot left out would
    // come back with its default on the next load, not as unassigned.
    for (const FileSlot& f : FILE_SLOT_NAMES) append_line(text, f.name, bank_of(keymap, f.bank)[size_t(f.slot)]);
    return atomic_write_file(path, text.data(), text.size()) ? 0 : 1;
}

// A game without a file returns 1 before keymap_load runs, so the banks and the held modifiers
// stay as they were, including a mapping loaded for an earlier game.
int keymap_load_game() {
    const std::string path = game_file("kbd", "kbd");
    return exists(path) ? keymap_load(path.c_str()) : 1;
}

int keymap_save_game() { return keymap_save(game_file("kbd", "kbd").c_str()); }

void joy_reset_values(Settings& s) {
    s.msx_auto_fire_period = 10;
    s.kiv_reverse_analog = 0;
}

void joy_reset() {
    joy_reset_values(settings);
    input_set_autofire(false);
}

// Unlike keymap_load, this writes straight into the settings in force as lines arrive. An option
// the file does not name keeps its current value, and start values apply to it only if joy_reset
// ran first.
int joy_load(const char* path) {
    const bool opened = read_assignments(path, [](const char* name, int32_t value) {
        if (strcasecmp(name, "kiv_reverse_analog") == 0) settings.kiv_reverse_analog = value;
        else if (strcasecmp(name, "msx_auto_fire_period") == 0) settings.msx_auto_fire_period = value;
    });
    return opened ? 0 : 1;
}

int joy_save(const char* path) {
    std::string text;
    append_line(text, "kiv_reverse_analog", settings.kiv_reverse_analog);
    append_line(text, "msx_auto_fire_period", settings.msx_auto_fire_period);
    return atomic_write_file(path, text.data(), text.size()) ? 0 : 1;
}

int joy_load_game() {
    const std::string path = game_file("joy", "joy");
    return exists(path) ? joy_load(path.c_str()) : 1;
}

int joy_save_game() { return joy_save(game_file("joy", "joy").c_str()); }

// The codes are those of CHAR_TABLE, not plain ASCII control codes: 13 gives F1 (91), while RETURN
// (79) is 23. Letters differ by case, 'a' giving 27 and 'A' giving 53, whose table entry carries
// the SHIFT flag.
KeyId char_to_key(int c) {
    // Negative characters mark pairs that are listed but never typed.
    if (c < 0) return KEY_NONE;
    // Without the test above, -1 would match the first cursor key in id order, LEFT (86).
    for (const CharKey& p : CHAR_TABLE)
        if (p.ch == c) return p.key;
    return KEY_NONE;
}
