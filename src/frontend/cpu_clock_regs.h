// Register arithmetic behind the processor clock: the values for a clock rate and the order they
// are written in. It writes through a ClockWindow, which on the handheld points at the mapped
// registers and elsewhere only ever at ordinary memory, so the arithmetic runs anywhere.
#pragma once

#include <cstdint>

constexpr int CLOCK_MIN_MHZ = 160;
constexpr int CLOCK_MAX_MHZ = 430;
constexpr int CLOCK_DEFAULT_MHZ = 200; // what the device runs at before we touch it, and at exit

// Physical placement of the two windows.
constexpr uint32_t CPM_WINDOW_PHYS = 0x10000000; // clock and power management
constexpr uint32_t CPM_WINDOW_BYTES = 128;
constexpr uint32_t EMC_WINDOW_PHYS = 0x13010000; // memory controller
constexpr uint32_t EMC_WINDOW_BYTES = 144;

// Clock-management registers (32-bit), byte offsets within their window.
constexpr uint32_t CPM_CONTROL = 0x00; // clock control word
constexpr uint32_t CPM_PLL = 0x10;     // PLL control: multiplier from bit 23 up, enable bits
constexpr uint32_t CPM_DIVIDER = 0x6C; // f / 96 MHz - 1

constexpr uint32_t CPM_CONTROL_WORD = 0x40022220;
constexpr uint32_t CPM_PLL_MULT_SHIFT = 23;
constexpr uint32_t CPM_PLL_ENABLE = 0x120; // enable and stabilisation bits

// Memory-controller registers (16-bit), byte offsets within their window.
constexpr uint32_t EMC_REFRESH_COUNTER = 0x88;
constexpr uint32_t EMC_REFRESH_CONSTANT = 0x8C;

// The values programmed for one clock rate.
struct ClockRegs {
    uint32_t divider; // CPM_DIVIDER
    uint32_t control; // CPM_CONTROL
    uint32_t pll;     // CPM_PLL
    uint16_t refresh; // EMC_REFRESH_CONSTANT and EMC_REFRESH_COUNTER
};

// hz must lie within CLOCK_MIN_MHZ..CLOCK_MAX_MHZ MHz.
ClockRegs clock_regs_for(uint32_t hz);

enum ClockBank : uint8_t { CLOCK_BANK_CPM, CLOCK_BANK_EMC };

// Where the registers are. cpm covers CPM_WINDOW_BYTES, emc EMC_WINDOW_BYTES. trace, when set,
// hears every write after it is made (null on the device).
struct ClockWindow {
    volatile uint32_t* cpm;
    volatile uint16_t* emc;
    void (*trace)(ClockBank bank, uint32_t offset, uint32_t value);
};

// Programs the clock for hz: CPM_DIVIDER, CPM_CONTROL, CPM_PLL, then EMC_REFRESH_CONSTANT and
// EMC_REFRESH_COUNTER. A rate outside the allowed range writes nothing.
void clock_program(const ClockWindow& window, uint32_t hz);

// For tests only (the program never calls it): makes the clock operations use `window` as if
// clock_open had mapped it on a device running at CLOCK_DEFAULT_MHZ. clock_close programs the
// default through it and then calls `release` in place of unmapping.
void clock_use_window(const ClockWindow& window, void (*release)());
