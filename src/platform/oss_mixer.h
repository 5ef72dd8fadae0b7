// The handheld's OSS mixer: one "write master volume" ioctl on "/dev/mixer" per volume change.
#pragma once

#include <sys/ioctl.h>

// The OSS request: read|write, type 'M', number 0, an int argument.
inline unsigned long plat_oss_volume_request() { return _IOWR('M', 0, int); }
