// Replacing a file only once its new content is complete: the data goes to "<path>.tmp" first
// and is renamed over the old file, so a failed write never destroys what was there.
#pragma once

#include <cstddef>

// True when all `size` bytes reached the disk under `path`. On failure the old file (if any) is
// untouched and the temporary file is removed.
bool atomic_write_file(const char* path, const void* data, size_t size);
