// The I/O port map: the PPI with the keyboard matrix, the joystick and mouse ports read through
// the PSG, the kanji ROM, the printer, and the dispatch of every port to its device.
#pragma once

#include "machine/machine_state.h"  // the device records and their instances

#include <cstdint>

// Both joystick ports share one byte, 1 = pressed.
inline constexpr uint8_t JOY_UP = 0x01;
inline constexpr uint8_t JOY_DOWN = 0x02;
inline constexpr uint8_t JOY_LEFT = 0x04;
inline constexpr uint8_t JOY_RIGHT = 0x08;
inline constexpr uint8_t JOY_FIRE_A = 0x10;
inline constexpr uint8_t JOY_FIRE_B = 0x20;

void kbd_key_down(int row, uint8_t mask);
void kbd_key_up(int row, uint8_t mask);
// Every key up (machine init and reset).
void kbd_reset();
void joy_button_down(uint8_t mask);
void joy_button_up(uint8_t mask);

// The pointing device mapped onto the mouse ports: X in bits 0..7, Y in bits 8..15, buttons in
// bits 16 and 17 (1 = pressed). Null (the default: neither the handheld nor the window maps one)
// leaves a port of a mouse type idle, every line reading 1, as an empty port does.
extern uint32_t (*mouse_position_source)();

// Watches every port access (after it happened) when set; null in normal runs. Tests and
// debugging use it to see what the software does with the devices.
extern void (*io_observer)(bool is_out, uint8_t port, uint8_t value);

// PPI write and read for port AND 3.
void ppi_write(int port, uint8_t value);
uint8_t ppi_read(int port);

// The 8255 at power-on: control word 0x9B (all ports input), latches and outputs 0, and the cached
// port C and slot values 0 (machine reset; the slot register itself is the memory map's).
void ppi_reset();
// Clears the PPI (control word 0x9B), the cached port C and slot values, the kanji address and
// counter (the ROM stays attached), the mouse state and the PSG, OPLL and RTC latches (machine
// start and clear). The keyboard matrix is kbd_reset's.
void io_reset();
