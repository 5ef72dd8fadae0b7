#include "frontend/pc_keyboard.h"

#include "machine/io_ports.h"

PcKeyboardState pc_keyboard;

namespace {

struct HostKeyEntry {
    uint8_t host_key;
    uint8_t row;
    uint8_t mask;
};

// By position: a PC key types what the MSX key at the same place types (the international MSX
// layout against a US PC keyboard). Keys without an MSX counterpart by place get the MSX keys
// the PC lacks: End is STOP, Page Down is SELECT, the Windows keys are GRAPH, AltGr is CODE.
constexpr HostKeyEntry HOST_KEYS[] = {
    // letters A..Z
    {0x04, 2, 0x40}, {0x05, 2, 0x80}, {0x06, 3, 0x01}, {0x07, 3, 0x02}, {0x08, 3, 0x04},
    {0x09, 3, 0x08}, {0x0A, 3, 0x10}, {0x0B, 3, 0x20}, {0x0C, 3, 0x40}, {0x0D, 3, 0x80},
    {0x0E, 4, 0x01}, {0x0F, 4, 0x02}, {0x10, 4, 0x04}, {0x11, 4, 0x08}, {0x12, 4, 0x10},
    {0x13, 4, 0x20}, {0x14, 4, 0x40}, {0x15, 4, 0x80}, {0x16, 5, 0x01}, {0x17, 5, 0x02},
    {0x18, 5, 0x04}, {0x19, 5, 0x08}, {0x1A, 5, 0x10}, {0x1B, 5, 0x20}, {0x1C, 5, 0x40},
    {0x1D, 5, 0x80},
    // digits 1..9, 0
    {0x1E, 0, 0x02}, {0x1F, 0, 0x04}, {0x20, 0, 0x08}, {0x21, 0, 0x10}, {0x22, 0, 0x20},
    {0x23, 0, 0x40}, {0x24, 0, 0x80}, {0x25, 1, 0x01}, {0x26, 1, 0x02}, {0x27, 0, 0x01},
    {0x28, 7, 0x80},  // Return
    {0x29, 7, 0x04},  // Escape
    {0x2A, 7, 0x20},  // Backspace: BS
    {0x2B, 7, 0x08},  // Tab
    {0x2C, 8, 0x01},  // Space
    {0x2D, 1, 0x04},  // -
    {0x2E, 1, 0x08},  // =
    {0x2F, 1, 0x20},  // [
    {0x30, 1, 0x40},  // ]
    {0x31, 1, 0x10},  // backslash
    {0x32, 1, 0x10},  // the ISO keyboard's key next to Return
    {0x33, 1, 0x80},  // ;
    {0x34, 2, 0x01},  // '
    {0x35, 2, 0x02},  // `
    {0x36, 2, 0x04},  // ,
    {0x37, 2, 0x08},  // .
    {0x38, 2, 0x10},  // /
    {0x39, 6, 0x08},  // Caps Lock: CAPS
    {0x3A, 6, 0x20}, {0x3B, 6, 0x40}, {0x3C, 6, 0x80}, {0x3D, 7, 0x01}, {0x3E, 7, 0x02},  // F1..F5
    {0x49, 8, 0x04},  // Insert: INS
    {0x4A, 8, 0x02},  // Home: HOME
    {0x4C, 8, 0x08},  // Delete: DEL
    {0x4D, 7, 0x10},  // End: STOP
    {0x4E, 7, 0x40},  // Page Down: SELECT
    {0x4F, 8, 0x80},  // cursor right
    {0x50, 8, 0x10},  // cursor left
    {0x51, 8, 0x40},  // cursor down
    {0x52, 8, 0x20},  // cursor up
    // keypad: / * - + Enter 1..9 0 .
    {0x54, 9, 0x04}, {0x55, 9, 0x01}, {0x56, 10, 0x20}, {0x57, 9, 0x02}, {0x58, 7, 0x80},
    {0x59, 9, 0x10}, {0x5A, 9, 0x20}, {0x5B, 9, 0x40}, {0x5C, 9, 0x80}, {0x5D, 10, 0x01},
    {0x5E, 10, 0x02}, {0x5F, 10, 0x04}, {0x60, 10, 0x08}, {0x61, 10, 0x10}, {0x62, 9, 0x08},
    {0x63, 10, 0x80},
    {0x64, 2, 0x20},  // the ISO keyboard's key next to left Shift: the dead key
    {0x85, 10, 0x40},  // keypad comma
    {0xE0, 6, 0x02},  // left Ctrl: CTRL
    {0xE1, 6, 0x01},  // left Shift: SHIFT
    {0xE2, 6, 0x04},  // left Alt: GRAPH
    {0xE3, 6, 0x04},  // left Windows key: GRAPH
    {0xE4, 6, 0x02},  // right Ctrl: CTRL
    {0xE5, 6, 0x01},  // right Shift: SHIFT
    {0xE6, 6, 0x10},  // right Alt (AltGr): CODE
    {0xE7, 6, 0x04},  // right Windows key: GRAPH
};

// The table above spread out by host key, built at compile time.
constexpr std::array<PcKeyPosition, HOST_KEY_COUNT> build_positions() {
    std::array<PcKeyPosition, HOST_KEY_COUNT> out{};
    for (const HostKeyEntry& e : HOST_KEYS) out[e.host_key] = PcKeyPosition{e.row, e.mask};
    return out;
}
constexpr std::array<PcKeyPosition, HOST_KEY_COUNT> POSITIONS = build_positions();

int bit_index(uint8_t mask) {
    int i = 0;
    while (i < 7 && !(mask & (1u << i))) ++i;
    return i;
}

} // namespace

PcKeyPosition pc_key_position(int host_key) {
    if (host_key < 0 || host_key >= HOST_KEY_COUNT) return {};
    return POSITIONS[size_t(host_key)];
}

bool pc_key_is_mode_toggle(int host_key) {
    return host_key == HOST_KEY_SCROLL_LOCK || host_key == HOST_KEY_APPLICATION;
}

void pc_key_event(int host_key, bool down) {
    PcKeyboardState& k = pc_keyboard;
    if (pc_key_position(host_key).mask == 0) return;
    bool& queued = k.queued_down[size_t(host_key)];
    if (queued == down) return;
    // Every key down needs one slot for its release: count + queued_down_count never exceeds
    // the queue's size.
    if (down && k.count + k.queued_down_count + 2 > PC_KEY_QUEUE_SIZE) return;
    queued = down;
    k.queued_down_count += down ? 1 : -1;
    k.queue[size_t((k.head + k.count) % PC_KEY_QUEUE_SIZE)] = PcKeyEvent{uint8_t(host_key), down};
    ++k.count;
}

void pc_keyboard_frame() {
    PcKeyboardState& k = pc_keyboard;
    while (k.count > 0) {
        const PcKeyEvent ev = k.queue[size_t(k.head)];
        const PcKeyPosition pos = pc_key_position(ev.host_key);
        const size_t slot = size_t(pos.row) * 8 + size_t(bit_index(pos.mask));
        const bool held = (k.held[pos.row] & pos.mask) != 0;
        if (held != ev.down) {
            if (k.frame - k.changed_at[slot] < PC_KEY_MIN_FRAMES) break;
            k.changed_at[slot] = k.frame;
            if (ev.down) {
                k.held[pos.row] |= pos.mask;
                kbd_key_down(pos.row, pos.mask);
            } else {
                k.held[pos.row] &= uint8_t(~pos.mask);
                kbd_key_up(pos.row, pos.mask);
            }
        }
        k.head = (k.head + 1) % PC_KEY_QUEUE_SIZE;
        --k.count;
    }
    ++k.frame;
}

void pc_keyboard_release_all() {
    PcKeyboardState& k = pc_keyboard;
    k.head = 0;
    k.count = 0;
    k.queued_down.fill(false);
    k.queued_down_count = 0;
    for (size_t row = 0; row < k.held.size(); ++row)
        if (k.held[row]) {
            kbd_key_up(int(row), k.held[row]);
            k.held[row] = 0;
        }
}

void pc_keyboard_toggle_mode() {
    pc_keyboard_release_all();
    pc_keyboard.mode = !pc_keyboard.mode;
}

void pc_keyboard_reset() {
    pc_keyboard = PcKeyboardState{};
    pc_keyboard.frame = PC_KEY_MIN_FRAMES;
}
