// The handheld's buttons: the button table and the reading routines every menu uses.
#pragma once

#include <array>
#include <cstdint>

// One button slot of the mapping banks. Slots 12..16 (an analog stick) have no key on the
// handheld; 13..16 have no bit either.
struct PadButton {
    int index;
    const char* name;   // as in the mapping files
    uint32_t bit;       // 0: none
    int key_code;       // Linux input key code; -1: none
};

inline constexpr int PAD_BUTTON_COUNT = 17;

inline constexpr uint32_t PAD_UP = 0x001;
inline constexpr uint32_t PAD_RIGHT = 0x002;
inline constexpr uint32_t PAD_DOWN = 0x004;
inline constexpr uint32_t PAD_LEFT = 0x008;
inline constexpr uint32_t PAD_X = 0x010;
inline constexpr uint32_t PAD_A = 0x020;
inline constexpr uint32_t PAD_B = 0x040;
inline constexpr uint32_t PAD_Y = 0x080;
inline constexpr uint32_t PAD_SELECT = 0x100;
inline constexpr uint32_t PAD_START = 0x200;
inline constexpr uint32_t PAD_LTRIGGER = 0x400;
inline constexpr uint32_t PAD_RTRIGGER = 0x800;
inline constexpr uint32_t PAD_JOY_FIRE = 0x1000;
inline constexpr uint32_t PAD_REPORTED_MASK = 0x7FFF;  // bits 0..14

inline constexpr std::array<PadButton, PAD_BUTTON_COUNT> PAD_BUTTONS{{
    {0, "UP", PAD_UP, 103},
    {1, "RIGHT", PAD_RIGHT, 106},
    {2, "DOWN", PAD_DOWN, 108},
    {3, "LEFT", PAD_LEFT, 105},
    {4, "X", PAD_X, 57},
    {5, "A", PAD_A, 29},
    {6, "B", PAD_B, 56},
    {7, "Y", PAD_Y, 42},
    {8, "SELECT", PAD_SELECT, 1},
    {9, "START", PAD_START, 28},
    {10, "LTRIGGER", PAD_LTRIGGER, 15},
    {11, "RTRIGGER", PAD_RTRIGGER, 14},
    {12, "JOY_FIRE", PAD_JOY_FIRE, -1},
    {13, "JOY_UP", 0, -1},
    {14, "JOY_RIGHT", 0, -1},
    {15, "JOY_DOWN", 0, -1},
    {16, "JOY_LEFT", 0, -1},
}};

// One reading of the buttons: the bit mask and the tick count in microseconds (millisecond
// resolution, wraps like the tick count).
struct PadState {
    uint32_t buttons = 0;
    uint32_t time_us = 0;
};

// Buttons whose edges the frame loop turns into presses (indices 0..12, JOY_FIRE included).
inline constexpr int PAD_EDGE_COUNT = 13;

// The input module's state, one instance.
struct InputState {
    uint32_t held_buttons = 0;  // from key-down/key-up events, kept between reads
    PadState last_pad;          // the last composed reading

    bool left_held = false;     // modifiers; at most one is true
    bool right_held = false;
    // Per button, the key its last press produced, so the release releases that same key even
    // if the modifiers (or the analog swap) changed in between; -1 when none is down.
    std::array<int, PAD_BUTTON_COUNT> emitted_key{-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  -1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t previous_buttons = 0;
    std::array<bool, PAD_EDGE_COUNT> pressed_edge{};
    std::array<bool, PAD_EDGE_COUNT> released_edge{};
    bool release_pending = false;  // released edges are carried out on the next frame
    bool first_frame = true;

    bool autofire_on = false;
    bool autofire_fire_down = false;  // phase: the value the next toggle gives the fire line
    bool autofire_line_down = false;  // the fire line is down because of auto-fire
    uint32_t autofire_last_us = 0xFFFFFFFFu;

    bool osk_visible = false;   // the on-screen keyboard owns the buttons
    bool osk_opening = false;   // START that opened the keyboard still held: no navigation yet
    bool osk_key_down = false;
    int osk_key = -1;
    uint32_t osk_last_us = 0;

    int screenshot_countdown = 0;  // shown frames until a screenshot; 0 = none
};
extern InputState input_state;

// The main menu as the input module opens it (first frame, SELECT, the keyboard's SELECT).
// menu_main by default; tests replace it so that no modal screen runs.
extern void (*input_open_main_menu)();

// Once per emulated frame: one button event, edges into keys, joystick lines and hotkeys; may
// open the main menu or the on-screen keyboard.
void input_frame();
// One button's press or release through the banks (index 0..16).
void input_button(int index, bool pressed);
// Applies one key id; -1 for a value outside 0..138, else 0.
int input_key(int key_id, bool pressed);
// Switches auto-fire; a fire line held down by auto-fire is released.
void input_set_autofire(bool on);
void input_reset_modifiers();
// Back to the start-up state: first frame pending, no button or key held, auto-fire off.
void input_reset_state();
// Whether the first frame opens the main menu (the default); a program started with a file to
// run goes straight to the machine.
void input_set_menu_at_start(bool open);
// Auto-fire toggles once per this many microseconds; the period is kept within 0..19.
uint32_t input_autofire_interval_us(int period);

// The button bit of a Linux key code; 0 when the code is not a button.
uint32_t pad_bit_for_key(int key_code);

// Handles at most one pending key event and reports the composed state; true if any button is
// down.
bool pad_read(PadState& out);
// Reads until some button is down, sleeping 100 ms between attempts.
void pad_wait_any(PadState& out);

// The menus' auto-repeat: a reading equal to the last accepted one, with no release in between,
// is a held button. It counts again after PAD_REPEAT_FIRST_US, then once per PAD_REPEAT_NEXT_US,
// so that a short press moves one entry and a held one scrolls.
inline constexpr uint32_t PAD_REPEAT_FIRST_US = 300000;
inline constexpr uint32_t PAD_REPEAT_NEXT_US = 150000;
struct PadRepeat {
    uint32_t buttons = 0;   // the last accepted reading; a fresh record accepts any
    uint32_t time_us = 0;   // when it was accepted
    bool repeating = false; // it has already counted again while held
};
// Whether `pad` counts; `released` tells that every button went up since the last reading the
// caller took. An accepted reading becomes the record's last one.
bool pad_repeat_accept(PadRepeat& r, const PadState& pad, bool released);
// Reads until some button is down (as pad_wait_any) and tells whether a reading with no button
// down came first, that is whether the buttons were released since the previous reading.
bool pad_wait_any_after_release(PadState& out);
// Reads without sleeping until no button is down.
void pad_wait_release();
