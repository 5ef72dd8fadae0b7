// Cartridge and disk images inside zip archives, read with minizip.
#include "frontend/zip_archive.h"

#include "machine/regular_file.h"

#include <minizip/unzip.h>

#include <strings.h>

#include <memory>
#include <string_view>

namespace {

constexpr int READ_BLOCK = 8192;
// Stored names are copied into a buffer of this size, terminator included.
constexpr size_t NAME_BUFFER = 256;

struct UnzCloser {
    void operator()(void* f) const { unzClose(static_cast<unzFile>(f)); }
};
using Archive = std::unique_ptr<void, UnzCloser>;

// An archive at `path` when it is a regular file: the library's own open would wait for good on
// a FIFO.
unzFile open_regular_archive(const std::string& path) {
    return is_regular_file(path.c_str()) ? unzOpen(path.c_str()) : nullptr;
}

// The archive itself, or failing that the same path with ".zip" appended.
Archive open_archive(const char* path) {
    if (!path) return nullptr;
    if (unzFile f = open_regular_archive(path)) return Archive(f);
    return Archive(open_regular_archive(std::string(path) + ".zip"));
}

// The current member's information and stored name; false when it cannot be read or the name
// does not fit the buffer (such a member could not be located again by its name).
bool current_member(unzFile f, unz_file_info64& info, char (&name)[NAME_BUFFER]) {
    if (unzGetCurrentFileInfo64(f, &info, name, NAME_BUFFER, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    return info.size_filename < NAME_BUFFER;  // minizip terminates the name only then
}

bool is_directory(const char* name, size_t length) {
    return length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\');
}

bool read_member(unzFile f, const char* member, std::vector<uint8_t>& out) {
    if (unzLocateFile(f, member, 0) != UNZ_OK) return false;
    unz_file_info64 info;
    char name[NAME_BUFFER];
    if (!current_member(f, info, name) || is_directory(name, info.size_filename)) return false;
    if (info.flag & 1) return false;  // encrypted: no password to give
    // The declared size is checked first so that a huge member is refused before any inflating.
    if (info.uncompressed_size > ZIP_MAX_MEMBER_SIZE) return false;
    if (unzOpenCurrentFile(f) != UNZ_OK) return false;

    out.reserve(size_t(info.uncompressed_size) + READ_BLOCK);
    for (;;) {
        const size_t at = out.size();
        out.resize(at + READ_BLOCK);
        const int n = unzReadCurrentFile(f, out.data() + at, READ_BLOCK);
        if (n < 0) return false;
        out.resize(at + size_t(n));
        if (n == 0) break;
        // Never trusts the header alone: the bytes actually produced are bounded too.
        if (out.size() > ZIP_MAX_MEMBER_SIZE) return false;
    }
    // The library checks the CRC only once the declared size has been read, so a member whose
    // data ends early must be caught here.
    if (out.size() != info.uncompressed_size) return false;
    return unzCloseCurrentFile(f) == UNZ_OK;
}

} // namespace

bool zip_has_extension(const char* name, const char* ext_list) {
    if (!name || !ext_list) return false;
    const std::string_view n = name;
    const size_t dot = n.rfind('.');
    // The extension belongs to the last path component: "roms.v2/game" has none.
    if (dot == std::string_view::npos || n.find_first_of("/\\", dot) != std::string_view::npos) return false;
    const std::string_view ext = n.substr(dot + 1);
    if (ext.empty()) return false;
    std::string_view list = ext_list;
    while (!list.empty()) {
        const size_t next = list.find('.');
        const std::string_view text = list.substr(0, next);
        if (text.size() == ext.size() && strncasecmp(text.data(), ext.data(), ext.size()) == 0) return true;
        if (next == std::string_view::npos) break;
        list.remove_prefix(next + 1);
    }
    return false;
}

bool zip_find_members(const char* archive, const char* ext_list, std::vector<std::string>& members) {
    members.clear();
    const Archive a = open_archive(archive);
    if (!a || !ext_list) return false;
    unzFile f = a.get();
    for (int err = unzGoToFirstFile(f); err == UNZ_OK; err = unzGoToNextFile(f)) {
        unz_file_info64 info;
        char name[NAME_BUFFER];
        // A directory entry ("x.rom/") can never be loaded.
        if (!current_member(f, info, name) || is_directory(name, info.size_filename)) continue;
        if (zip_has_extension(name, ext_list)) members.emplace_back(name);
        if (members.size() == ZIP_MAX_CANDIDATES) break;
    }
    return !members.empty();
}

bool zip_find_member(const char* archive, const char* ext_list, std::string& member) {
    member.clear();
    std::vector<std::string> members;
    if (!zip_find_members(archive, ext_list, members)) return false;
    member = std::move(members.front());
    return true;
}

bool zip_extract_member(const char* archive, const char* member, std::vector<uint8_t>& out) {
    out.clear();
    const Archive a = open_archive(archive);
    if (!a || !member) return false;
    if (read_member(static_cast<unzFile>(a.get()), member, out)) return true;
    out.clear();
    out.shrink_to_fit();
    return false;
}
