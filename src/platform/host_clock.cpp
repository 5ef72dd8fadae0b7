#include "platform/host_clock.h"

namespace {
// A program may poll the clock chip thousands of times a frame: the zone conversion is done
// once per host second.
time_t cached_utc = -1;
time_t cached_local = 0;
} // namespace

time_t host_local_time() {
    const time_t now = time(nullptr);
    if (now != cached_utc) {
        struct tm t {};
        cached_local = localtime_r(&now, &t) ? now + time_t(t.tm_gmtoff) : now;
        cached_utc = now;
    }
    return cached_local;
}
