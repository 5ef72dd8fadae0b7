// Opening a file the user named without trusting what it is. A FIFO, a device, a socket or a
// directory where a file is expected is refused like a missing file, and the open itself never
// blocks (a FIFO with no writer would hold the program for good).
#pragma once

#include <cstdio>

// `mode` is a reading mode of fopen: "r", "rb" or "r+b". Null when the file is missing, cannot be
// opened in that mode or is not a regular file (errno then ENXIO, or EISDIR for a directory).
FILE* open_regular(const char* path, const char* mode);

// The same for a descriptor (O_RDONLY or O_RDWR in `flags`, O_CLOEXEC is added); -1 on refusal.
int open_regular_fd(const char* path, int flags);

// True when `path` names a regular file (following symbolic links).
bool is_regular_file(const char* path);
