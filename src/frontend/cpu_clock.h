// The handheld's processor clock. The registers are reached only in a build for the handheld
// (POCKETMSX_HANDHELD) running on it, once "/dev/mem" opened and both windows mapped; everywhere
// else every operation leaves the hardware alone and only tracks the value.
#pragma once

// Opens the device and maps the register windows; a failure leaves clock control tracking only.
void clock_open();
// Puts the default 200 MHz back, unmaps the windows, closes the device and flushes the files.
void clock_close();
// Takes 160..430 MHz when it differs from the current clock; anything else is ignored.
void clock_set_mhz(int mhz);
// The clock last set (200 until something else is).
int clock_get_mhz();
