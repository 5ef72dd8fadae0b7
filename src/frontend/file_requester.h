// The file requester: browses the working directory, previews games and loads the chosen file.
#pragma once

#include <cstdint>
#include <string>

// What a file is, from the text after its last "." (letter case ignored).
enum FileKind {
    FILE_UNKNOWN = 0,
    FILE_ROM = 1,       // .rom .mx1 .mx2
    FILE_SNAPSHOT = 2,  // .sta
    FILE_KEYMAP = 3,    // .kbd
    FILE_JOYSTICK = 4,  // .joy
    FILE_CHEATS = 5,    // .cht
    FILE_DISK = 6,      // .dsk .dsz
    FILE_ZIP = 7,       // .zip
    FILE_SETTINGS = 8,  // .set
};

FileKind fs_file_kind(const char* name);

// The listing's name order: character by character with a..z as A..Z; a Shift-JIS pair is one
// character, compared unchanged.
bool fs_name_before(const char* a, const char* b);

// Whether a directory entry read from `dir` is a directory; entries whose type the file system
// does not report, and links, are looked up (a link counts as what it points to).
struct dirent;
bool fs_is_directory(const char* dir, const dirent* entry);

inline constexpr int FS_MAX_ENTRIES = 2048;

// One listed entry; directories carry a trailing "/".
struct DirEntry {
    bool is_dir = false;
    char name[257] = {};
};

// Builds the listing of `dir` (a path ending in "/") for a requested kind: ".." first unless
// `dir` is "./", then directories and files in display order.
void fs_scan_dir(const char* dir, FileKind kind);
int fs_entry_count();
const DirEntry& fs_entry(int index);  // in display order
// Takes entry `index` out of the listing (the file itself is not touched).
void fs_remove_entry(int index);

// The browsing screen: true when a file was chosen; `out_path` is then directory + name and
// `dir` the directory it was found in. `dir` gives the directory to start in.
bool fs_browse(std::string& out_path, std::string& dir);

// Loads a file through the loader of its own kind, by its name's extension, as the requester
// for `kind` does with a chosen file (`drive` 0 or 1 for disk images; an archive gives a
// cartridge to the cartridge requester, a disk image to the disk requester and nothing to the
// others, which refuse it). False when the loader refused it; a file of no loadable kind is left
// alone and counts as loaded.
bool fs_load_file(const std::string& path, FileKind kind, int drive);

// Runs the requester for a kind and loads the chosen file through the loader of the file's own
// kind (`drive` 0 or 1 for disk images). 1: chosen and loaded; -1: chosen but not loaded;
// 0: left without choosing.
int fs_request_file(FileKind kind, int drive);

// The requester's remembered position, shared by all kinds (kept between calls).
extern int fs_selected_index;
