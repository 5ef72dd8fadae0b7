// The vocabulary binding the handheld's buttons to the emulated machine: the key table (MSX keys,
// joystick lines, front-end hotkeys), the 17 button slots, the three assignment banks and their
// files, and the character table of the on-screen keyboard.
#pragma once

#include <array>
#include <cstdint>

using KeyId = int;

inline constexpr int KEY_COUNT = 139;
inline constexpr KeyId KEY_NONE = -1;
inline constexpr KeyId KEY_LEFT_MODIFIER = -2;
inline constexpr KeyId KEY_RIGHT_MODIFIER = -3;
inline constexpr KeyId KEY_FIRST_JOY = 123;     // JOY_UP .. JOY_FIRE2 = 123..128
inline constexpr KeyId KEY_JOY_FIRE1 = 127;
inline constexpr KeyId KEY_FIRST_HOTKEY = 129;  // C_FPS .. C_SCREEN = 129..138
inline constexpr KeyId KEY_SHIFT = 82;

struct KeyInfo {
    const char* name;  // at most 11 characters
    uint8_t row;       // keyboard-matrix row (MSX keys only)
    uint8_t mask;      // bit in the row, or in the joystick byte for joystick lines; 0 presses nothing
    bool shift;        // produced with SHIFT held
};
extern const std::array<KeyInfo, KEY_COUNT> KEY_TABLE;

inline constexpr int BANK_SLOTS = 17;
// Slot names in bank order ("UP" .. "JOY_LEFT").
extern const std::array<const char*, BANK_SLOTS> SLOT_NAMES;

struct KeyMap {
    std::array<KeyId, BANK_SLOTS> normal;
    std::array<KeyId, BANK_SLOTS> left;
    std::array<KeyId, BANK_SLOTS> right;
};
extern KeyMap keymap;
extern const KeyMap DEFAULT_KEYMAP;

void keymap_reset();
void keymap_set_hotkeys();
int keymap_load(const char* path);  // 0 read, 1 cannot open; modifiers cleared either way
int keymap_save(const char* path);  // 0 ok, 1 cannot create (old file kept)
int keymap_load_game();
int keymap_save_game();

struct Settings;
// The joystick options' start values (auto-fire period 10, no analog swap) put into `s`.
void joy_reset_values(Settings& s);
// Those values in the settings in force, and auto-fire off.
void joy_reset();
int joy_load(const char* path);
int joy_save(const char* path);
int joy_load_game();
int joy_save_game();

// The character table: one pair per key whose name is a single printable character, plus the
// control codes of the on-screen keyboard. Searched in order; a character of -1 never matches.
struct CharKey {
    KeyId key;
    int ch;
};
inline constexpr int CHAR_TABLE_SIZE = 116;
extern const std::array<CharKey, CHAR_TABLE_SIZE> CHAR_TABLE;

// The key that types character c, or -1.
KeyId char_to_key(int c);
