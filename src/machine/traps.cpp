// The BIOS traps: ED FE planted at the disk and cassette entries lands here; the trapped
// address picks the disk or tape function.
#include "cpu/cpu.h"
#include "machine/disk.h"
#include "machine/tape.h"

#include <cstdio>

void machine_trap() {
    const uint16_t at = uint16_t(cpu.pc - 2);
    if (disk_trap(at)) return;
    if (tape_trap(at)) return;
    std::printf("Unknown BIOS trap called at PC=%04Xh\n", unsigned(at));
}
