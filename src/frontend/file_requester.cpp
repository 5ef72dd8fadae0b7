#include "frontend/file_requester.h"

int fs_selected_index = 0;

// The requester screen is not there yet: every request counts as cancelled.
FileKind fs_file_kind(const char*) { return FILE_UNKNOWN; }
void fs_scan_dir(const char*, FileKind) {}
int fs_entry_count() { return 0; }
const DirEntry& fs_entry(int) {
    static const DirEntry none;
    return none;
}
void fs_remove_entry(int) {}
bool fs_browse(std::string&, std::string&) { return false; }
int fs_request_file(FileKind, int) { return 0; }
