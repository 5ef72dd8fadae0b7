// The host's clock as the machine's clock chip shows it, shared by the backends that run on a
// real host (SDL and Linux devices): their plat_local_time.
#pragma once

#include <ctime>

// The host's local date and time as seconds since 1970-01-01 00:00 of a calendar without zone
// (the host's time plus its zone's offset at that moment, summer time included).
time_t host_local_time();
