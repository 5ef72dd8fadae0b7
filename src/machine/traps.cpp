// The BIOS traps: ED FE planted at the disk and cassette entries lands here.
#include "cpu/cpu.h"

#include <cstdio>

void machine_trap() { std::printf("Unknown BIOS trap called at PC=%04Xh\n", unsigned(uint16_t(cpu.pc - 2))); }
