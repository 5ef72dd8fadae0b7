// The desktop's keyboard as the MSX keyboard: host keys (numbered as USB keyboard usages, so the
// table holds no host library's names) go to the key matrix by their position. Events wait in a
// queue and are carried out frame by frame, so that a key pressed and released between two
// frames is still seen by the program reading the matrix, and several keys may go down at once.
#pragma once

#include <array>
#include <cstdint>

// A few host key numbers the program itself refers to (USB keyboard usage ids).
inline constexpr int HOST_KEY_A = 0x04;
inline constexpr int HOST_KEY_SCROLL_LOCK = 0x47;  // toggles the keyboard mode
inline constexpr int HOST_KEY_APPLICATION = 0x65;  // the menu key: toggles the keyboard mode too
inline constexpr int HOST_KEY_COUNT = 0xE8;        // ids 0 .. 0xE7

// Where a host key sits on the MSX keyboard; mask 0 when it has no MSX key.
struct PcKeyPosition {
    uint8_t row = 0;
    uint8_t mask = 0;
};
PcKeyPosition pc_key_position(int host_key);
// Whether the key switches the keyboard mode instead of typing.
bool pc_key_is_mode_toggle(int host_key);

// A key that has changed on the matrix stays so for at least this many frames before the same
// key changes again: the MSX reads its keyboard once per frame interrupt, its BIOS only every
// few of them.
inline constexpr uint32_t PC_KEY_MIN_FRAMES = 3;
inline constexpr int PC_KEY_QUEUE_SIZE = 128;

struct PcKeyEvent {
    uint8_t host_key = 0;
    bool down = false;
};

struct PcKeyboardState {
    bool mode = false;  // keyboard mode: the button keys type on the MSX too
    bool live = false;  // the machine runs (no menu): typed keys are queued for it
    std::array<PcKeyEvent, PC_KEY_QUEUE_SIZE> queue{};
    int head = 0;
    int count = 0;
    uint32_t frame = PC_KEY_MIN_FRAMES;  // frames carried out so far (no key is recent at the start)
    // Per matrix key (row * 8 + bit): the frame it last changed in, and whether the PC keyboard
    // holds it down.
    std::array<uint32_t, 16 * 8> changed_at{};
    std::array<uint8_t, 16> held{};
    // Per host key, whether it is down once the queue is carried out, and how many are: the
    // queue always keeps room for the releases of those keys.
    std::array<bool, HOST_KEY_COUNT> queued_down{};
    int queued_down_count = 0;
};
extern PcKeyboardState pc_keyboard;

// Queues one key event for the machine. An event that changes nothing (a second press) is
// dropped; a press is refused when the queue would have no room left for the releases of every
// key down, so that no key is ever left down.
void pc_key_event(int host_key, bool down);
// Once per emulated frame: carries out the queued events in order, stopping at the first one
// whose matrix key changed fewer than PC_KEY_MIN_FRAMES frames ago (it and those behind it
// wait for a later frame).
void pc_keyboard_frame();
// Empties the queue and lets go of every key the PC keyboard holds down.
void pc_keyboard_release_all();
// Switches the keyboard mode; keys held down are let go.
void pc_keyboard_toggle_mode();
// Back to the start-up state (mode off, nothing queued or held; the matrix is not touched).
void pc_keyboard_reset();
