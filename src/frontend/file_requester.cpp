#include "frontend/file_requester.h"

int fs_selected_index = 0;

// The requester screen is not there yet: every request counts as cancelled.
bool fs_browse(std::string&, std::string&) { return false; }
int fs_request_file(FileKind, int) { return 0; }
