// Writing the files the user keeps: the new content goes to "<path>.tmp" first and replaces the
// old file only once it is complete, so a failed write never destroys what was there.
#pragma once

#include <string_view>

// True when the whole content reached the disk under `path`. On failure the old file (if any) is
// untouched and the temporary file is removed.
bool write_file_atomically(const char* path, std::string_view content);
