// The I/O port map: the PPI with the keyboard matrix, the joystick and mouse ports read through
// the PSG, the kanji ROM, the printer, and the dispatch of every port to its device.
#pragma once

#include <cstdint>

// 16 keyboard rows, one bit per key, 0 = key down.
struct KeyMatrix {
    uint8_t row[16];
};
extern KeyMatrix key_matrix;

// Both joystick ports share one byte, 1 = pressed.
inline constexpr uint8_t JOY_UP = 0x01;
inline constexpr uint8_t JOY_DOWN = 0x02;
inline constexpr uint8_t JOY_LEFT = 0x04;
inline constexpr uint8_t JOY_RIGHT = 0x08;
inline constexpr uint8_t JOY_FIRE_A = 0x10;
inline constexpr uint8_t JOY_FIRE_B = 0x20;
extern uint8_t joy_state;

void kbd_key_down(int row, uint8_t mask);
void kbd_key_up(int row, uint8_t mask);
// Every key up (machine init and reset).
void kbd_reset();
void joy_button_down(uint8_t mask);
void joy_button_up(uint8_t mask);

// The 8255. Outputs are 0 for a port set as input.
struct PpiState {
    uint8_t latch_a, latch_b, latch_c;
    uint8_t control;
    uint8_t out_a, out_b, out_c;
    uint8_t in_a, in_b, in_c;
};
extern PpiState ppi;

// The last port C output (keyboard row select in its low nibble) and the last port A output handed
// to the slot register; snapshots store both.
extern uint8_t ppi_port_c_cache;
extern uint8_t ppi_slot_cache;

struct MouseState {
    uint8_t phase;    // 0..4
    uint8_t last_x, last_y;
    int8_t dx, dy;    // clamped to -127..127
    uint8_t buttons;  // PSG port bits 4 and 5, 0 = pressed
};
extern MouseState mouse[2];

struct KanjiState {
    uint32_t address;      // 17 bits
    uint8_t counter;       // 0..31
    const uint8_t* rom;    // 128 KB, or null
};
extern KanjiState kanji;

// The PSG register latch and the last value written to register 15.
struct PsgShadow {
    uint8_t latch;
    uint8_t r15;
};
extern PsgShadow psg_shadow;

// OPLL register latch (port 0x7C).
extern uint8_t opll_latch;

// Mouse position source: X in bits 0..7, Y in bits 8..15, buttons in bits 16 and 17 (1 = pressed).
// The handheld has no pointing device; the default reports 0.
extern uint32_t (*mouse_position_source)();

// Watches every port access (after it happened) when set; null in normal runs. Tests and
// debugging use it to see what the software does with the devices.
extern void (*io_observer)(bool is_out, uint8_t port, uint8_t value);

// PPI write and read for port AND 3.
void ppi_write(int port, uint8_t value);
uint8_t ppi_read(int port);

// Clears the PPI (control word 0x9B), the cached port C and slot values, the kanji address and
// counter (the ROM stays attached), the mouse state and the PSG, OPLL and RTC latches (machine
// start and clear). The keyboard matrix is kbd_reset's.
void io_reset();
