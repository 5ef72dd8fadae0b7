/*
 * Turns a clock rate in Hz into register values and writes them through the window: divider,
 * control and PLL first, then both refresh registers. A rate out of range or a missing base writes
 * nothing.
 */
#include "frontend/cpu_clock_regs.h"

#include <algorithm>

namespace {

constexpr uint32_t MHZ = 1000000;

bool rate_allowed(uint32_t hz) {
    return hz >= uint32_t(CLOCK_MIN_MHZ) * MHZ && hz <= uint32_t(CLOCK_MAX_MHZ) * MHZ;
}

void write32(const ClockWindow& w, uint32_t offset, uint32_t value) {
    // Offsets are in bytes, while the base is indexed in 32-bit words.
    w.cpm[offset / 4] = value;
    if (w.trace) w.trace(CLOCK_BANK_CPM, offset, value);
}

void write16(const ClockWindow& w, uint32_t offset, uint16_t value) {
    w.emc[offset / 2] = value;
    if (w.trace) w.trace(CLOCK_BANK_EMC, offset, value);
}

} // namespace

// Divisions drop the fraction: 200 MHz gives divider 2 - 1 = 1, multiplier field 33 - 2 = 31 and
// refresh 15625 / 5 / 64 + 1 = 49. Below 96 MHz the divider would wrap; clock_program's range
// check rules that out.
ClockRegs clock_regs_for(uint32_t hz) {
    ClockRegs r{};
    r.divider = hz / 96000000 - 1;
    r.control = CPM_CONTROL_WORD;
    r.pll = ((hz / 6000000 - 2) << CPM_PLL_MULT_SHIFT) | CPM_PLL_ENABLE;
    // Refresh every 15.625 us, counted in 64-cycle units of the clock's period in whole ns.
    const uint32_t period_ns = 1000000000u / hz;
    r.refresh = uint16_t(std::min<uint32_t>(255, 15625 / period_ns / 64 + 1));
    return r;
}

void clock_program(const ClockWindow& window, uint32_t hz) {
    if (!rate_allowed(hz) || !window.cpm || !window.emc) return;
    const ClockRegs r = clock_regs_for(hz);
    write32(window, CPM_DIVIDER, r.divider);
    write32(window, CPM_CONTROL, r.control);
    write32(window, CPM_PLL, r.pll);
    write16(window, EMC_REFRESH_CONSTANT, r.refresh);
    write16(window, EMC_REFRESH_COUNTER, r.refresh);
}
