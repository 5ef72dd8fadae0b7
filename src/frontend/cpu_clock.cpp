#include "frontend/cpu_clock.h"

namespace {
int applied_mhz = 200;
} // namespace

void clock_open() {}
void clock_close() { applied_mhz = 200; }
void clock_set_mhz(int mhz) { applied_mhz = mhz; }
int clock_get_mhz() { return applied_mhz; }
