#include "frontend/input.h"

#include "frontend/desktop_keys.h"
#include "frontend/display.h"
#include "frontend/game.h"
#include "frontend/keymap.h"
#include "frontend/menu_main.h"
#include "frontend/osk.h"
#include "frontend/pc_keyboard.h"
#include "frontend/save_slots.h"
#include "machine/io_ports.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "platform/platform.h"
#include "video/frame_output.h"

#include <algorithm>

InputState input_state;
void (*input_open_main_menu)() = menu_main;

namespace {

constexpr int INDEX_SELECT = 8;
constexpr int INDEX_START = 9;
constexpr int FIRST_ANALOG = 13;  // JOY_UP .. JOY_LEFT slots
constexpr int LAST_KEY = KEY_COUNT - 1;
constexpr int MAX_AUTOFIRE_PERIOD = 19;
constexpr uint32_t OSK_STEP_US = 10000;  // the keyboard holds a typed key at least this long

constexpr KeyId HK_FPS = 129, HK_JOY = 130, HK_RENDER = 131, HK_LOAD = 132, HK_SAVE = 133,
                HK_RESET = 134, HK_AUTOFIRE = 135, HK_INCFIRE = 136, HK_DECFIRE = 137,
                HK_SCREEN = 138;

InputState& st = input_state;

bool menu_at_start = true;

void open_main_menu() {
    // Keys typed in the menus are the menus' own; keys held when it opened are let go.
    pc_keyboard.live = false;
    pc_keyboard_release_all();
    if (input_open_main_menu) input_open_main_menu();
    input_reset_modifiers();
    plat_take_hotkeys();  // keys pressed in the menu were meant for it
}

void run_hotkey(KeyId key) {
    switch (key) {
    case HK_FPS: settings.msx_view_fps = !settings.msx_view_fps; break;
    case HK_JOY: settings.kiv_reverse_analog = !settings.kiv_reverse_analog; break;
    case HK_RENDER: {
        ui_clear_and_flip_twice();
        // Out-of-range modes from a file act as their nearest neighbour: below 0 as 0, above 2 as 2.
        const int mode = settings.msx_render_mode;
        frame_set_render_mode(mode <= 0 ? 1 : mode == 1 ? 2 : 0);
        break;
    }
    case HK_LOAD:
        if (slot_in_use(current_slot)) slot_load(current_slot);
        break;
    case HK_SAVE:
        frame_capture();  // the thumbnail is taken from the ScreenBuffer
        slot_save(current_slot);
        break;
    case HK_RESET:
        ui_clear_and_flip_twice();
        machine_reset(true);
        game_set_name("");
        break;
    case HK_AUTOFIRE: input_set_autofire(!st.autofire_on); break;
    case HK_INCFIRE:
        if (settings.msx_auto_fire_period < MAX_AUTOFIRE_PERIOD) ++settings.msx_auto_fire_period;
        break;
    case HK_DECFIRE:
        if (settings.msx_auto_fire_period > 0) --settings.msx_auto_fire_period;
        break;
    case HK_SCREEN: st.screenshot_countdown = 10; break;
    default: break;
    }
}

void close_osk() {
    st.osk_visible = false;
    st.osk_opening = false;
    st.osk_key_down = false;
    st.osk_key = -1;
}

// One step of the on-screen keyboard; `show` on the step that opens it.
void osk_step(bool show) {
    if (show) {
        input_reset_modifiers();
        st.osk_visible = true;
        st.osk_opening = true;
        osk_place(OSK_EMULATION_DX, OSK_EMULATION_DY);
    }
    PadState pad;
    pad_read(pad);
    // The keyboard's own START closes it, so the press that opened it must not reach it.
    if (st.osk_opening) {
        if (pad.buttons & PAD_START) return;
        st.osk_opening = false;
    }
    if (st.osk_key_down && pad.time_us - st.osk_last_us > OSK_STEP_US) {
        input_key(st.osk_key, false);
        st.osk_key_down = false;
        st.osk_last_us = pad.time_us;
        return;
    }
    if (pad.time_us - st.osk_last_us <= OSK_STEP_US) return;
    st.osk_last_us = pad.time_us;
    pad_read(pad);
    const int result = osk_navigate(pad.buttons);
    if (result == 0) return;
    if (result == 2) {
        close_osk();
        pad_wait_release();
    } else if (result == 1) {
        close_osk();
        open_main_menu();
        pad_wait_release();
    } else {
        const KeyId key = char_to_key(result);
        if (key != KEY_NONE && input_key(key, true) == 0) {
            st.osk_key = key;
            st.osk_key_down = true;
        }
    }
}

void run_autofire(uint32_t now) {
    if (!st.autofire_on) return;
    const uint32_t elapsed = now - st.autofire_last_us;
    if (int32_t(elapsed) >= 0 && elapsed <= input_autofire_interval_us(settings.msx_auto_fire_period)) return;
    st.autofire_last_us = now;
    input_key(KEY_JOY_FIRE1, st.autofire_fire_down);
    st.autofire_line_down = st.autofire_fire_down;
    st.autofire_fire_down = !st.autofire_fire_down;
}

} // namespace

uint32_t pad_bit_for_key(int key_code) {
    for (const PadButton& b : PAD_BUTTONS)
        if (b.key_code >= 0 && b.key_code == key_code) return b.bit;
    return 0;
}

// A desktop key typed on the MSX (or switching the keyboard mode) is taken here and not seen as
// a button: any key while the machine runs in keyboard mode, else the keys that are no button.
static bool take_typed_key(const PlatKeyEvent& ev) {
    if (ev.host_key == 0) return false;
    if (pc_key_is_mode_toggle(ev.host_key)) {
        if (ev.down) pc_keyboard_toggle_mode();
        return true;
    }
    if (!pc_keyboard.live) return ev.code < 0;
    if (ev.code >= 0 && !pc_keyboard.mode) return false;
    pc_key_event(ev.host_key, ev.down);
    return true;
}

bool pad_read(PadState& out) {
    out.time_us = plat_ticks_ms() * 1000u;
    PlatKeyEvent ev;
    bool polled = plat_poll_key(ev);
    while (polled && take_typed_key(ev)) polled = plat_poll_key(ev);
    if (polled) {
        const uint32_t bit = pad_bit_for_key(ev.code);
        if (ev.down) input_state.held_buttons |= bit;
        else input_state.held_buttons &= ~bit;
        input_state.last_pad.buttons = input_state.held_buttons & PAD_REPORTED_MASK;
        input_state.last_pad.time_us = out.time_us;
    }
    out.buttons = input_state.last_pad.buttons;
    return out.buttons != 0;
}

// Both waits give up when the host wants the program to end, so they never hang a closing run.
void pad_wait_any(PadState& out) {
    while (!pad_read(out) && !plat_quit_requested()) plat_delay_ms(100);
}

bool pad_wait_any_after_release(PadState& out) {
    // Each reading takes at most one key event, so a release followed by a press is always
    // seen as a reading with nothing down first.
    if (pad_read(out)) return false;
    pad_wait_any(out);
    return true;
}

bool pad_repeat_accept(PadRepeat& r, const PadState& pad, bool released) {
    const uint32_t buttons = pad.buttons & PAD_REPORTED_MASK;
    if (!released && buttons == r.buttons) {
        const uint32_t delay = r.repeating ? PAD_REPEAT_NEXT_US : PAD_REPEAT_FIRST_US;
        if (pad.time_us - r.time_us < delay) return false;
        r.time_us = pad.time_us;
        r.repeating = true;
        return true;
    }
    r = PadRepeat{buttons, pad.time_us, false};
    return true;
}

void pad_wait_release() {
    PadState pad;
    while (pad_read(pad) && !plat_quit_requested()) {
    }
}

uint32_t input_autofire_interval_us(int period) {
    return 1000000u / uint32_t(std::clamp(period, 0, MAX_AUTOFIRE_PERIOD) + 1);
}

void input_reset_modifiers() {
    st.left_held = false;
    st.right_held = false;
}

void input_reset_state() {
    st = InputState{};
    desktop_keys_reset();
    pc_keyboard_reset();
}

void input_set_menu_at_start(bool open) { menu_at_start = open; }

void input_set_autofire(bool on) {
    st.autofire_on = on;
    // The phase goes back to "released" so the wave restarts the same way each time; a line
    // that auto-fire holds down is let go (the fire button may be held through the banks too,
    // so it is only released when auto-fire pressed it).
    if (st.autofire_fire_down || st.autofire_line_down) {
        if (st.autofire_line_down) input_key(KEY_JOY_FIRE1, false);
        st.autofire_fire_down = false;
        st.autofire_line_down = false;
    }
}

int input_key(int key_id, bool pressed) {
    if (key_id < 0 || key_id > LAST_KEY) return -1;
    if (key_id >= KEY_FIRST_HOTKEY) {
        if (pressed) run_hotkey(key_id);
        return 0;
    }
    const KeyInfo& info = KEY_TABLE[size_t(key_id)];
    if (key_id >= KEY_FIRST_JOY) {
        if (pressed) joy_button_down(info.mask);
        else joy_button_up(info.mask);
        return 0;
    }
    if (info.mask == 0) return 0;  // CAPSLOCK, F0: bound but pressing nothing
    const KeyInfo& shift = KEY_TABLE[KEY_SHIFT];
    if (pressed) {
        if (info.shift) kbd_key_down(shift.row, shift.mask);
        kbd_key_down(info.row, info.mask);
    } else {
        kbd_key_up(info.row, info.mask);
        if (info.shift) kbd_key_up(shift.row, shift.mask);
    }
    return 0;
}

void input_button(int index, bool pressed) {
    if (index < 0 || index >= PAD_BUTTON_COUNT) return;
    const int physical = index;
    if (!settings.kiv_reverse_analog) {
        if (index < 4) index += FIRST_ANALOG;
        else if (index >= FIRST_ANALOG) index -= FIRST_ANALOG;
    }
    if (index == INDEX_START) {
        if (pressed) osk_step(true);
        return;
    }
    if (index == INDEX_SELECT) {
        if (pressed) open_main_menu();
        return;
    }
    KeyId k = keymap.normal[size_t(index)];
    if (k == KEY_LEFT_MODIFIER) {
        st.left_held = pressed;
        st.right_held = false;
        return;
    }
    if (k == KEY_RIGHT_MODIFIER) {
        st.right_held = pressed;
        st.left_held = false;
        return;
    }
    if (pressed) {
        if (k < 0) return;
        if (st.left_held) k = keymap.left[size_t(index)];
        else if (st.right_held) k = keymap.right[size_t(index)];
        st.emitted_key[size_t(physical)] = k;
        input_key(k, true);
    } else {
        // Whatever the banks say now: the key this button's press produced.
        const KeyId emitted = st.emitted_key[size_t(physical)];
        st.emitted_key[size_t(physical)] = KEY_NONE;
        input_key(emitted, false);
    }
}

void input_frame() {
    if (st.first_frame) {
        st.first_frame = false;
        PadState pad;
        pad_read(pad);
        st.previous_buttons = pad.buttons;
        st.pressed_edge.fill(false);
        st.released_edge.fill(false);
        st.release_pending = false;
        if (menu_at_start) open_main_menu();
        return;
    }
    pc_keyboard.live = true;
    pc_keyboard_frame();
    desktop_keys_frame();
    if (st.osk_visible) {
        osk_step(false);
        return;
    }
    if (st.release_pending) {
        for (int i = 0; i < PAD_EDGE_COUNT; ++i)
            if (st.released_edge[size_t(i)]) {
                st.released_edge[size_t(i)] = false;
                input_button(i, false);
            }
        st.release_pending = false;
    }

    PadState pad;
    pad_read(pad);
    run_autofire(pad.time_us);

    const uint32_t now = pad.buttons;
    for (int i = 0; i < PAD_EDGE_COUNT; ++i) {
        const uint32_t bit = 1u << i;
        if ((now & bit) && !(st.previous_buttons & bit)) st.pressed_edge[size_t(i)] = true;
        if (!(now & bit) && (st.previous_buttons & bit)) st.released_edge[size_t(i)] = true;
    }
    st.previous_buttons = now;

    for (int i = 0; i < PAD_EDGE_COUNT; ++i)
        if (st.pressed_edge[size_t(i)]) {
            st.pressed_edge[size_t(i)] = false;
            input_button(i, true);
        }
    for (bool r : st.released_edge)
        if (r) st.release_pending = true;
}
