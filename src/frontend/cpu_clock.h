// The handheld's processor clock. The register windows exist only on the handheld; everywhere
// else every operation leaves the hardware alone and only tracks the value.
#pragma once

void clock_open();
void clock_close();
void clock_set_mhz(int mhz);
int clock_get_mhz();
