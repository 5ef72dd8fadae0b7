// The clock chip: block 0 is the platform's local date and time (the host's clock, or the
// headless runner's virtual one), blocks 0-3 live in the 52-byte CMOS array.
#include "machine/rtc.h"

#include "machine/atomic_file.h"
#include "machine/regular_file.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t DEFAULT_CMOS_30[5] = {0x28, 0x50, 0x0F, 0x04, 0x04};

// The last conversion, so a burst of register reads costs one gmtime_r.
struct TimeCache {
    bool valid;
    time_t seconds;
    struct tm local;
};
TimeCache time_cache;

void set_default_cmos() {
    std::memset(rtc.cmos, 0, sizeof rtc.cmos);
    std::memcpy(rtc.cmos + 30, DEFAULT_CMOS_30, sizeof DEFAULT_CMOS_30);
}

uint8_t time_digit(int reg) {
    const time_t now = rtc_time_source ? rtc_time_source() : plat_local_time();
    if (!time_cache.valid || now != time_cache.seconds) {
        struct tm t {};
        // The source has applied any zone already: the calendar is read as it is.
        if (gmtime_r(&now, &t)) time_cache.local = t;
        time_cache.seconds = now;
        time_cache.valid = true;
    }
    const struct tm& t = time_cache.local;
    // Two digits of years since 1980; a clock before 1980 still gives digits.
    const int year = ((t.tm_year - 80) % 100 + 100) % 100;
    switch (reg) {
    case 0: return uint8_t(t.tm_sec % 10);
    case 1: return uint8_t(t.tm_sec / 10);
    case 2: return uint8_t(t.tm_min % 10);
    case 3: return uint8_t(t.tm_min / 10);
    case 4: return uint8_t(t.tm_hour % 10);
    case 5: return uint8_t(t.tm_hour / 10);
    case 6: return uint8_t(t.tm_wday);
    case 7: return uint8_t(t.tm_mday % 10);
    case 8: return uint8_t(t.tm_mday / 10);
    case 9: return uint8_t((t.tm_mon + 1) % 10);
    case 10: return uint8_t((t.tm_mon + 1) / 10);
    case 11: return uint8_t(year % 10);
    default: return uint8_t(year / 10);
    }
}

} // namespace

time_t (*rtc_time_source)() = plat_local_time;

void rtc_write_latch(uint8_t value) { rtc.latch = value & 0x0F; }

void rtc_write(uint8_t value) {
    const int reg = rtc.latch & 0x0F;
    if (reg <= 12) {
        const int block = rtc.mode & 3;
        rtc.cmos[block * 13 + reg] = value;
        if (block >= 2) rtc.changed = true;
    } else if (reg == 13) {
        rtc.mode = value;
    }
}

uint8_t rtc_read() {
    const int reg = rtc.latch & 0x0F;
    if (reg >= 14) return 0xFF;
    if (reg == 13) return rtc.mode | 0xF0;
    const int block = rtc.mode & 3;
    // Block 0 always shows the clock source; what the machine wrote there is kept but never read.
    if (block == 0) return time_digit(reg) | 0xF0;
    return (rtc.cmos[block * 13 + reg] & 0x0F) | 0xF0;
}

void rtc_reset() {
    rtc.latch = 0;
    rtc.mode = 0;
    rtc.changed = false;
}

void rtc_load_cmos(const char* path) {
    uint8_t buf[RTC_CMOS_SIZE];
    size_t got = 0;
    if (FILE* f = open_regular(path, "rb")) {
        got = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
    }
    if (got == sizeof buf) std::memcpy(rtc.cmos, buf, sizeof buf);
    else set_default_cmos();
}

bool rtc_save_cmos(const char* path) {
    // Whatever happens, the block counts as handled: a failed save is not retried.
    rtc.changed = false;
    if (!path || !*path) return false;
    return atomic_write_file(path, rtc.cmos, sizeof rtc.cmos);
}
