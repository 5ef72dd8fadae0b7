// The handheld's OSS mixer: one "write master volume" ioctl on "/dev/mixer" per volume change.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

// The OSS request: read|write, type 'M', number 0, an int argument.
inline unsigned long plat_oss_volume_request() { return _IOWR('M', 0, int); }

// Sends the level to `device` when it is the mixer's character device; never opens anything
// else (a stand-in path, or a machine without OSS), and failures are ignored.
inline void plat_oss_write_volume(const char* device, int32_t value) {
    struct stat st;
    if (stat(device, &st) != 0 || !S_ISCHR(st.st_mode)) return;
    const int fd = open(device, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    int arg = value;
    (void)ioctl(fd, plat_oss_volume_request(), &arg);  // a refused level still scales the software mix
    close(fd);
}
