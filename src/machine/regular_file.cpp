#include "machine/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int open_regular_fd(const char* path, int flags) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is taken off again for
    // the reads of the regular file that remains.
    const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const int reason = known && S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = reason;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

FILE* open_regular(const char* path, const char* mode) {
    if (!mode || mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = open_regular_fd(path, std::strchr(mode, '+') ? O_RDWR : O_RDONLY);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

bool is_regular_file(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
