// The requester's listing of one directory: file kinds, reading, filtering and the display order.
#include "frontend/file_requester.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

struct KindByExtension {
    const char* extension;
    FileKind kind;
};

constexpr KindByExtension KINDS[] = {
    {"rom", FILE_ROM},      {"mx1", FILE_ROM},      {"mx2", FILE_ROM},     {"sta", FILE_SNAPSHOT},
    {"kbd", FILE_KEYMAP},   {"joy", FILE_JOYSTICK}, {"cht", FILE_CHEATS},  {"dsk", FILE_DISK},
    {"dsz", FILE_DISK},     {"zip", FILE_ZIP},      {"set", FILE_SETTINGS},
};

// The listing lives in fixed arrays: reading a directory never allocates per entry.
DirEntry entries[FS_MAX_ENTRIES];
DirEntry* order[FS_MAX_ENTRIES];
int entry_count = 0;

// `suffix` is "/" for the directories read from the listing, "" otherwise.
void add_entry(bool is_dir, std::string_view name, std::string_view suffix) {
    DirEntry& e = entries[entry_count];
    e.is_dir = is_dir;
    // A name of up to 255 characters always keeps its suffix.
    const size_t n = std::min(name.size(), sizeof e.name - 1 - suffix.size());
    std::memcpy(e.name, name.data(), n);
    std::memcpy(e.name + n, suffix.data(), suffix.size());
    e.name[n + suffix.size()] = '\0';
    order[entry_count] = &e;
    ++entry_count;
}


bool listed_file(FileKind file, FileKind wanted) {
    if (file == wanted) return true;
    // Archives can hold a cartridge; they are not offered where only a plain text file fits.
    return file == FILE_ZIP && wanted != FILE_SNAPSHOT && wanted != FILE_KEYMAP && wanted != FILE_JOYSTICK;
}

bool shift_jis_lead(unsigned char c) { return (c >= 129 && c <= 159) || (c >= 224 && c <= 239); }

// One character of a name as a sort key, advancing `i`: letters fold to upper case; a Shift-JIS
// pair is kept whole and unchanged. Keys compare like the bytes they start with.
unsigned next_char(const char* s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return 0;
    if (shift_jis_lead(c) && s[i + 1] != '\0') {
        const auto trail = static_cast<unsigned char>(s[i + 1]);
        i += 2;
        return (unsigned(c) << 8) | trail;
    }
    ++i;
    const unsigned folded = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    return folded << 8;
}

bool display_before(const DirEntry* a, const DirEntry* b) {
    if (a->is_dir != b->is_dir) return a->is_dir;
    return fs_name_before(a->name, b->name);
}

} // namespace

bool fs_is_directory(const char* dir, const dirent* d) {
    if (d->d_type == DT_DIR) return true;
    if (d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) return false;
    // Some file systems do not report the type, and a link counts as what it points to.
    char path[4096];
    const size_t len = std::strlen(dir);
    const char* sep = len > 0 && dir[len - 1] != '/' ? "/" : "";
    const int n = std::snprintf(path, sizeof path, "%s%s%s", dir, sep, d->d_name);
    if (n < 0 || size_t(n) >= sizeof path) return false;
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool fs_name_before(const char* a, const char* b) {
    size_t i = 0, j = 0;
    for (;;) {
        const unsigned ca = next_char(a, i);
        const unsigned cb = next_char(b, j);
        if (ca != cb) return ca < cb;
        if (ca == 0) return false;
    }
}

FileKind fs_file_kind(const char* name) {
    if (!name) return FILE_UNKNOWN;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return FILE_UNKNOWN;
    for (const KindByExtension& k : KINDS)
        if (::strcasecmp(dot + 1, k.extension) == 0) return k.kind;
    return FILE_UNKNOWN;
}

void fs_scan_dir(const char* dir, FileKind kind) {
    entry_count = 0;
    if (!dir) dir = "";
    const bool top = std::strcmp(dir, "./") == 0;
    if (!top) add_entry(true, "..", "");

    if (DIR* d = ::opendir(dir)) {
        while (entry_count < FS_MAX_ENTRIES) {
            const dirent* de = ::readdir(d);
            if (!de) break;
            if (de->d_name[0] == '.') continue;
            if (fs_is_directory(dir, de)) add_entry(true, de->d_name, "/");
            else if (listed_file(fs_file_kind(de->d_name), kind)) add_entry(false, de->d_name, "");
        }
        ::closedir(d);
    }

    // ".." keeps its place at the top; the rest is sorted in place.
    const int first = top ? 0 : 1;
    if (entry_count > first) std::sort(order + first, order + entry_count, display_before);
}

int fs_entry_count() { return entry_count; }

const DirEntry& fs_entry(int index) {
    static const DirEntry none;
    if (index < 0 || index >= entry_count) return none;
    return *order[index];
}

void fs_remove_entry(int index) {
    if (index < 0 || index >= entry_count) return;
    std::copy(order + index + 1, order + entry_count, order + index);
    --entry_count;
}
