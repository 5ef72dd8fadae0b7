#include "frontend/input.h"

#include "platform/platform.h"

InputState input_state;

uint32_t pad_bit_for_key(int key_code) {
    for (const PadButton& b : PAD_BUTTONS)
        if (b.key_code >= 0 && b.key_code == key_code) return b.bit;
    return 0;
}

bool pad_read(PadState& out) {
    out.time_us = plat_ticks_ms() * 1000u;
    PlatKeyEvent ev;
    if (plat_poll_key(ev)) {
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

void pad_wait_release() {
    PadState pad;
    while (pad_read(pad) && !plat_quit_requested()) {
    }
}
