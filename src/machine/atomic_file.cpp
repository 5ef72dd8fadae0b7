#include "machine/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

// As deep as the kernel follows links itself.
constexpr int MAX_LINK_DEPTH = 40;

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

// The directory part of `path` with its slash ("" for a bare name).
std::string dir_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The rename is only on the card once the directory is. A directory that cannot be opened for
// reading cannot be synced by us at all; a filesystem that cannot sync (EINVAL) has nothing to do.
bool sync_dir(const std::string& file) {
    const std::string dir = dir_part(file);
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

struct Bytes {
    const char* data;
    size_t size;
};

bool write_bytes(int fd, void* context) {
    const Bytes& b = *static_cast<const Bytes*>(context);
    return write_all(fd, b.data, b.size);
}

} // namespace

std::string atomic_final_target(const char* path) {
    std::string p = path ? path : "";
    std::vector<char> link;
    for (int depth = 0;; ++depth) {
        struct stat st;
        // Missing (a dangling link's target) or unreachable: the write itself tells.
        if (p.empty() || ::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        if (depth == MAX_LINK_DEPTH) return std::string();
        // Some filesystems give links no size: room for the longest path then.
        link.resize(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n <= 0 || size_t(n) >= link.size()) return std::string();  // changed under us
        const std::string to(link.data(), size_t(n));
        p = to[0] == '/' ? to : dir_part(p) + to;
    }
}

bool atomic_write_with(const char* path, AtomicWriter write, void* context) {
    if (!path || !*path || !write) return false;
    const std::string target = atomic_final_target(path);
    if (target.empty()) {
        errno = ELOOP;
        return false;
    }
    const std::string tmp = target + ATOMIC_TMP_SUFFIX;
    // A leftover of an earlier attempt, or anything else under that name (a link would make us
    // write elsewhere), goes first: the data only ever lands in a file of our own making.
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The file keeps the permissions it had.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 0777);
    const bool written = write(fd, context);
    // Power may go right after a save: the data must be on the card before the rename.
    // Filesystems that cannot sync (EINVAL) still get the file.
    const bool synced = written && (::fsync(fd) == 0 || errno == EINVAL);
    const bool closed = ::close(fd) == 0;
    if (!written || !synced || !closed || std::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return sync_dir(target);
}

bool atomic_write_file(const char* path, const void* data, size_t size) {
    Bytes bytes{static_cast<const char*>(data), size};
    return atomic_write_with(path, write_bytes, &bytes);
}
