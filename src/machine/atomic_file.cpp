#include "machine/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool atomic_write_file(const char* path, const void* data, size_t size) {
    if (!path || !*path) return false;
    const std::string tmp = std::string(path) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = write_all(fd, static_cast<const char*>(data), size);
    // Power may go right after a save: the data must be on the card before the rename.
    // Filesystems that cannot sync (EINVAL) still get the file.
    const bool synced = written && (::fsync(fd) == 0 || errno == EINVAL);
    const bool closed = ::close(fd) == 0;
    if (!written || !synced || !closed || std::rename(tmp.c_str(), path) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}
