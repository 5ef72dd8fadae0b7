#include "frontend/file_requester.h"

// Listing and file kinds are not there yet.
FileKind fs_file_kind(const char*) { return FILE_UNKNOWN; }
void fs_scan_dir(const char*, FileKind) {}
int fs_entry_count() { return 0; }
const DirEntry& fs_entry(int) {
    static const DirEntry none;
    return none;
}
void fs_remove_entry(int) {}
