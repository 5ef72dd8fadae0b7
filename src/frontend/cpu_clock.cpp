/*
 * Tracks the processor clock in MHz and, when a register window is present, programs each accepted
 * change into the hardware. clock_open or clock_use_window fills the shared clock_state;
 * clock_set_mhz records a new value and passes it to program_mhz, which does nothing unless both
 * bases are set. clock_close restores the default while the registers are still reachable, then
 * drops the window and flushes open output streams.
 */
#include "frontend/cpu_clock.h"

#include "frontend/cpu_clock_regs.h"

#include <cstdio>

#if defined(POCKETMSX_HANDHELD) && POCKETMSX_HANDHELD
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

struct ClockState {
    ClockWindow window{};        // bases null while no registers are reachable
    void (*release)() = nullptr; // undoes whatever made the window reachable
    int current_mhz = CLOCK_DEFAULT_MHZ;
};
ClockState clock_state;

bool window_ready() { return clock_state.window.cpm && clock_state.window.emc; }

void program_mhz(int mhz) {
    if (window_ready()) clock_program(clock_state.window, uint32_t(mhz) * 1000000u);
}

#if defined(POCKETMSX_HANDHELD) && POCKETMSX_HANDHELD

// The windows are physical addresses of the handheld's system-on-chip, which is a MIPS part: a
// handheld build that finds itself on any other processor keeps its hands off "/dev/mem".
#if defined(__mips__)
constexpr bool ON_HANDHELD_CPU = true;
#else
constexpr bool ON_HANDHELD_CPU = false;
#endif

struct DeviceMapping {
    int fd = -1;
    void* cpm = MAP_FAILED;
    void* emc = MAP_FAILED;
};
DeviceMapping device;

void device_release() {
    if (device.emc != MAP_FAILED) munmap(device.emc, EMC_WINDOW_BYTES);
    if (device.cpm != MAP_FAILED) munmap(device.cpm, CPM_WINDOW_BYTES);
    if (device.fd >= 0) close(device.fd);
    // Back to the unmapped marks, so a second release unmaps and closes nothing.
    device = DeviceMapping{};
}

void device_open() {
    if (!ON_HANDHELD_CPU) return;
    device.fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (device.fd < 0) return;
    device.cpm = mmap(nullptr, CPM_WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, device.fd,
                      off_t(CPM_WINDOW_PHYS));
    device.emc = mmap(nullptr, EMC_WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, device.fd,
                      off_t(EMC_WINDOW_PHYS));
    // Clock control needs both windows, so a half success is undone and clock_state keeps its null
    // bases.
    if (device.cpm == MAP_FAILED || device.emc == MAP_FAILED) {
        device_release();
        return;
    }
    clock_state.window = ClockWindow{static_cast<volatile uint32_t*>(device.cpm),
                                     static_cast<volatile uint16_t*>(device.emc), nullptr};
    clock_state.release = device_release;
}

#endif

} // namespace

void clock_open() {
    if (window_ready()) return;
#if defined(POCKETMSX_HANDHELD) && POCKETMSX_HANDHELD
    device_open();
#endif
}

void clock_set_mhz(int mhz) {
    // Out-of-range values are dropped, not clamped, and a repeat of the current value writes no
    // registers.
    if (mhz < CLOCK_MIN_MHZ || mhz > CLOCK_MAX_MHZ || mhz == clock_state.current_mhz) return;
    clock_state.current_mhz = mhz;
    program_mhz(mhz);
}

int clock_get_mhz() { return clock_state.current_mhz; }

void clock_close() {
    if (clock_state.current_mhz != CLOCK_DEFAULT_MHZ) {
        clock_state.current_mhz = CLOCK_DEFAULT_MHZ;
        program_mhz(CLOCK_DEFAULT_MHZ);
    }
    // Copied first because the state is cleared before the call, so clock_state holds no base into
    // unmapped memory.
    void (*release)() = clock_state.release;
    clock_state.window = ClockWindow{};
    clock_state.release = nullptr;
    if (release) release();
    std::fflush(nullptr);
#if defined(POCKETMSX_HANDHELD) && POCKETMSX_HANDHELD
    // The handheld is usually switched off right after the program ends.
    sync();
#endif
}

void clock_use_window(const ClockWindow& window, void (*release)()) {
    clock_state.window = window;
    clock_state.release = release;
    // Nothing is written here: the registers are taken to be at the default already, so a
    // following request for 200 is ignored.
    clock_state.current_mhz = CLOCK_DEFAULT_MHZ;
}
