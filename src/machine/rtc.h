// The clock chip: block 0 answers the local date and time (the host's clock in the windowed and
// handheld programs, a fixed date plus the virtual clock in the headless runner), blocks 1-3 are
// battery-backed memory kept in "cmos.rom".
#pragma once

#include "machine/machine_state.h"  // RtcState and the instance `rtc`

#include <cstdint>
#include <ctime>

// Where block 0 takes the time from: seconds since 1970 of a calendar without zone, read as they
// are (plat_local_time by default; tests replace it to fix the time).
extern time_t (*rtc_time_source)();

void rtc_write_latch(uint8_t value);
void rtc_write(uint8_t value);
uint8_t rtc_read();
// Latch, mode and changed flag cleared; the memory itself is kept.
void rtc_reset();
// Loads the 52-byte block from a file, or the default block when it is missing or short.
void rtc_load_cmos(const char* path);
// Writes the block to `path` + ".tmp" and renames that over `path`; true on success. On failure
// the old file is kept and the temporary file removed. The changed flag is cleared either way.
bool rtc_save_cmos(const char* path);
