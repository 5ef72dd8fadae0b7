// The processor clock: register values per rate, the order they are written in, the restore at
// close, and the tracking that is all the clock does without registers. The registers here are a
// fake window in ordinary memory; nothing in this file opens a device.
#include "frontend/cpu_clock.h"
#include "frontend/cpu_clock_regs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Checks the clock at two levels: the pure calculation and programming of registers for a rate,
// and the stateful set, get and close calls layered on top. Register writes land in the arrays of
// one global fake, while its hooks append each write and unmap to a single event list, so a test
// can compare both the final contents and the exact sequence. The fixture closes the clock around
// each test because the current rate and window outlive a test. Tests that need registers attach
// the fake first; the others leave it detached and expect it to stay unchanged.
enum EventKind { EV_WRITE, EV_UNMAP };

struct Event {
    EventKind kind;
    ClockBank bank;
    uint32_t offset;
    uint32_t value;
    bool operator==(const Event&) const = default;
};

// The fills are nonzero so that a write of zero shows: at 160 MHz the divider is 0, which a zeroed
// window would hide.
constexpr uint32_t CPM_FILL = 0xA5A5A5A5;
constexpr uint16_t EMC_FILL = 0x5A5A;

// Offsets are in bytes but the arrays hold 32-bit and 16-bit elements, hence the divisions by 4
// and 2 in the sizes and lookups.
struct FakeWindow {
    uint32_t cpm[CPM_WINDOW_BYTES / 4];
    uint16_t emc[EMC_WINDOW_BYTES / 2];
    std::vector<Event> events;
    int unmaps;
};
// The hooks receive no context argument, so they reach their state through this global.
FakeWindow fake;

// Only logs; the stored value is checked separately through cpm_at and emc_at. Both banks share
// one list, which keeps their relative order visible.
void fake_trace(ClockBank bank, uint32_t offset, uint32_t value) {
    fake.events.push_back(Event{EV_WRITE, bank, offset, value});
}

void fake_release() {
    // Bank, offset and value mean nothing for an unmap, but they must match those in unmap() for
    // the events to compare equal.
    fake.events.push_back(Event{EV_UNMAP, CLOCK_BANK_CPM, 0, 0});
    ++fake.unmaps;
}

void fake_reset() {
    for (uint32_t& w : fake.cpm) w = CPM_FILL;
    for (uint16_t& h : fake.emc) h = EMC_FILL;
    fake.events.clear();
    fake.unmaps = 0;
}

ClockWindow fake_window() {
    return ClockWindow{fake.cpm, fake.emc, fake_trace};
}

Event cpm_write(uint32_t offset, uint32_t value) { return Event{EV_WRITE, CLOCK_BANK_CPM, offset, value}; }
Event emc_write(uint32_t offset, uint32_t value) { return Event{EV_WRITE, CLOCK_BANK_EMC, offset, value}; }
Event unmap() { return Event{EV_UNMAP, CLOCK_BANK_CPM, 0, 0}; }

// The five writes that program one rate, in their order.
std::vector<Event> program_events(uint32_t divider, uint32_t pll, uint32_t refresh) {
    // The word at 0x00 is the same for each rate. Refresh goes to both EMC offsets, 0x8C first.
    // Comparing whole vectors catches a missing, extra or swapped write.
    return {cpm_write(0x6C, divider), cpm_write(0x00, 0x40022220), cpm_write(0x10, pll),
            emc_write(0x8C, refresh), emc_write(0x88, refresh)};
}

uint32_t cpm_at(uint32_t offset) { return fake.cpm[offset / 4]; }
uint16_t emc_at(uint32_t offset) { return fake.emc[offset / 2]; }

// Every register the clock does not own still holds the fill.
void expect_rest_untouched() {
    // Owned offsets are skipped here, so a test that expects no writes at all must check those
    // itself.
    for (uint32_t off = 0; off < CPM_WINDOW_BYTES; off += 4) {
        if (off == 0x00 || off == 0x10 || off == 0x6C) continue;
        EXPECT_EQ(cpm_at(off), CPM_FILL) << "cpm " << off;
    }
    for (uint32_t off = 0; off < EMC_WINDOW_BYTES; off += 2) {
        if (off == 0x88 || off == 0x8C) continue;
        EXPECT_EQ(emc_at(off), EMC_FILL) << "emc " << off;
    }
}

class CpuClock : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before fake_reset: closing an attached window can log events, which the reset
        // then discards.
        clock_close(); // no window, back at the default
        fake_reset();
    }
    void TearDown() override { clock_close(); }
    // Relies on SetUp having returned the rate to 200. Attaching must log nothing, since
    // CloseAt200OnlyUnmaps expects a lone unmap.
    void use_fake() {
        fake_reset();
        clock_use_window(fake_window(), fake_release);
    }
};

// ---- the arithmetic ----------------------------------------------------------------------------

TEST(ClockRegs, ValuesPerRate) {
    struct Row {
        uint32_t mhz, divider, mult, refresh;
    };
    const Row rows[] = {
        {160, 0, 24, 41},  // 1e9/160e6 = 6 ns: 15625/6 = 2604, /64 = 40, +1
        {200, 1, 31, 49},  // 5 ns: 3125, /64 = 48, +1
        {300, 2, 48, 82},  // 3 ns: 5208, /64 = 81, +1
        {430, 3, 69, 123}, // 2 ns: 7812, /64 = 122, +1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mhz);
        // The register functions take Hz, while clock_set_mhz takes MHz. The largest product,
        // 430000000, fits in 32 bits.
        const ClockRegs r = clock_regs_for(row.mhz * 1000000);
        EXPECT_EQ(r.divider, row.divider);
        EXPECT_EQ(r.control, 0x40022220u);
        // The multiplier sits from bit 23 upwards over a constant low part: 31 << 23 is
        // 0x0F800000, and adding 0x120 gives 0x0F800120.
        EXPECT_EQ(r.pll >> 23, row.mult);
        EXPECT_EQ(r.pll & 0x7FFFFF, 0x120u);
        EXPECT_EQ(r.refresh, row.refresh);
    }
    EXPECT_EQ(clock_regs_for(160000000).pll, 0x0C000120u);
    EXPECT_EQ(clock_regs_for(200000000).pll, 0x0F800120u);
    EXPECT_EQ(clock_regs_for(430000000).pll, 0x22800120u);
}

TEST(ClockRegs, RefreshNeverExceedsAByte) {
    for (uint32_t mhz = 160; mhz <= 430; ++mhz) {
        const ClockRegs r = clock_regs_for(mhz * 1000000);
        EXPECT_GE(r.refresh, 41) << mhz;
        EXPECT_LE(r.refresh, 255) << mhz;
    }
}

TEST(ClockRegs, ProgramOutsideTheRangeOrWithoutAWindowWritesNothing) {
    fake_reset();
    // One Hz beyond either end is refused, so the limits are exact to the Hz.
    clock_program(fake_window(), 159999999);
    clock_program(fake_window(), 430000001);
    clock_program(fake_window(), 0);
    // The rate is valid here, so only the null pointer can stop the writes. One missing bank must
    // stop both, or the clock would be half programmed.
    clock_program(ClockWindow{nullptr, fake.emc, fake_trace}, 200000000);
    clock_program(ClockWindow{fake.cpm, nullptr, fake_trace}, 200000000);
    EXPECT_TRUE(fake.events.empty());
    expect_rest_untouched();
    EXPECT_EQ(cpm_at(0x6C), CPM_FILL);
    EXPECT_EQ(emc_at(0x8C), EMC_FILL);
}

TEST(ClockRegs, SixteenBitWritesLeaveTheNeighboursAlone) {
    fake_reset();
    clock_program(fake_window(), 200000000);
    EXPECT_EQ(emc_at(0x8C), 49);
    EXPECT_EQ(emc_at(0x88), 49);
    // A 32-bit store at 0x88 would also overwrite 0x8A, and one at 0x8C would overwrite 0x8E.
    EXPECT_EQ(emc_at(0x8A), EMC_FILL);
    EXPECT_EQ(emc_at(0x8E), EMC_FILL);
    expect_rest_untouched();
}

// ---- through the window ------------------------------------------------------------------------

TEST_F(CpuClock, Set160ProgramsInOrder) {
    use_fake();
    clock_set_mhz(160);
    EXPECT_EQ(clock_get_mhz(), 160);
    EXPECT_EQ(fake.events, program_events(0, 0x0C000120, 41));
    EXPECT_EQ(cpm_at(0x6C), 0u);
    EXPECT_EQ(cpm_at(0x00), 0x40022220u);
    EXPECT_EQ(cpm_at(0x10), 0x0C000120u);
    EXPECT_EQ(emc_at(0x8C), 41);
    EXPECT_EQ(emc_at(0x88), 41);
    expect_rest_untouched();
}

TEST_F(CpuClock, Set430ProgramsInOrder) {
    use_fake();
    clock_set_mhz(430);
    EXPECT_EQ(clock_get_mhz(), 430);
    EXPECT_EQ(fake.events, program_events(3, 0x22800120, 123));
    EXPECT_EQ(cpm_at(0x6C), 3u);
    EXPECT_EQ(cpm_at(0x10), 0x22800120u);
    EXPECT_EQ(emc_at(0x8C), 123);
    EXPECT_EQ(emc_at(0x88), 123);
    expect_rest_untouched();
}

TEST_F(CpuClock, BackTo200Programs200) {
    use_fake();
    clock_set_mhz(300);
    // Drops the five writes for 300 so that the comparison sees only those for 200.
    fake.events.clear();
    clock_set_mhz(200);
    EXPECT_EQ(clock_get_mhz(), 200);
    EXPECT_EQ(fake.events, program_events(1, (31u << 23) | 0x120, 49));
    EXPECT_EQ(cpm_at(0x6C), 1u);
    EXPECT_EQ(cpm_at(0x10) >> 23, 31u);
    EXPECT_EQ(emc_at(0x8C), 49);
    EXPECT_EQ(emc_at(0x88), 49);
}

TEST_F(CpuClock, OutOfRangeIsIgnored) {
    use_fake();
    for (int mhz : {159, 431, 0, -200, 100000}) clock_set_mhz(mhz);
    EXPECT_TRUE(fake.events.empty());
    EXPECT_EQ(clock_get_mhz(), 200);

    // Starting from 250 tells a kept rate apart from a fall back to 200, which the checks above
    // cannot do.
    clock_set_mhz(250);
    fake.events.clear();
    clock_set_mhz(159);
    clock_set_mhz(431);
    EXPECT_TRUE(fake.events.empty());
    EXPECT_EQ(clock_get_mhz(), 250);
    expect_rest_untouched();
}

TEST_F(CpuClock, TheSameValueWritesNothing) {
    use_fake();
    clock_set_mhz(200); // the device already runs at the default
    EXPECT_TRUE(fake.events.empty());
    EXPECT_EQ(cpm_at(0x6C), CPM_FILL);

    clock_set_mhz(250);
    EXPECT_EQ(fake.events.size(), 5u);
    clock_set_mhz(250);
    // The count stays at 5 because the repeated request adds no events.
    EXPECT_EQ(fake.events.size(), 5u);
    EXPECT_EQ(clock_get_mhz(), 250);
}

TEST_F(CpuClock, CloseAfter300Restores200BeforeUnmapping) {
    use_fake();
    clock_set_mhz(300);
    EXPECT_EQ(fake.events, program_events(2, 0x18000120, 82));
    fake.events.clear();

    clock_close();
    // The restore has to precede the unmap, as the registers cannot be reached afterwards.
    std::vector<Event> want = program_events(1, 0x0F800120, 49);
    want.push_back(unmap());
    EXPECT_EQ(fake.events, want);
    EXPECT_EQ(fake.unmaps, 1);
    EXPECT_EQ(clock_get_mhz(), 200);
    EXPECT_EQ(cpm_at(0x6C), 1u);
    EXPECT_EQ(emc_at(0x88), 49);

    // The window is gone: later changes and closes are only tracked.
    fake.events.clear();
    clock_set_mhz(300);
    EXPECT_EQ(clock_get_mhz(), 300);
    clock_close();
    EXPECT_EQ(clock_get_mhz(), 200);
    EXPECT_TRUE(fake.events.empty());
    // The second close finds no window, so the release hook has still run just once.
    EXPECT_EQ(fake.unmaps, 1);
}

TEST_F(CpuClock, CloseAt200OnlyUnmaps) {
    use_fake();
    clock_close();
    EXPECT_EQ(fake.events, std::vector<Event>{unmap()});
    EXPECT_EQ(clock_get_mhz(), 200);
    expect_rest_untouched();
    // Close compares against the tracked rate, not the register contents: the divider still holds
    // the fill, yet nothing is restored.
    EXPECT_EQ(cpm_at(0x6C), CPM_FILL);
}

// ---- without registers -------------------------------------------------------------------------

TEST_F(CpuClock, WithoutAWindowTheClockIsTrackedOnly) {
    EXPECT_EQ(clock_get_mhz(), 200);
    clock_set_mhz(300);
    EXPECT_EQ(clock_get_mhz(), 300);
    clock_set_mhz(430);
    EXPECT_EQ(clock_get_mhz(), 430);
    clock_set_mhz(431);
    clock_set_mhz(159);
    EXPECT_EQ(clock_get_mhz(), 430);
    clock_set_mhz(160);
    EXPECT_EQ(clock_get_mhz(), 160);
    clock_close();
    EXPECT_EQ(clock_get_mhz(), 200);
    clock_close();
    EXPECT_EQ(clock_get_mhz(), 200);

    EXPECT_TRUE(fake.events.empty());
    EXPECT_EQ(fake.unmaps, 0);
    expect_rest_untouched();
    EXPECT_EQ(cpm_at(0x6C), CPM_FILL);
    EXPECT_EQ(emc_at(0x8C), EMC_FILL);
}

} // namespace
