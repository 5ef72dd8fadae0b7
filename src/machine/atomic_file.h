// Replacing a file only once its new content is complete: the data goes to "<file>.tmp" first
// and is renamed over the old file, so a failed write never destroys what was there.
//
// When the path is a symbolic link (or a chain of them) the link's final target is replaced:
// "<target>.tmp" is written beside the target and renamed over it, so the link stays a link
// and the file it names gets the new content. A dangling link gets its target created. After
// the rename the directory is synced too, so that the new name survives a power cut.
#pragma once

#include <cstddef>
#include <string>

// True when all `size` bytes reached the disk under `path`. On failure before the rename the old
// file (if any) is untouched and the temporary file is removed; false also when the directory
// could not be synced after the rename (the new content is then in place, but may not survive a
// power cut).
bool atomic_write_file(const char* path, const void* data, size_t size);

// The same with the content produced by `write`, which gets the temporary file's descriptor (it
// must not close it) and returns false when it could not write everything.
using AtomicWriter = bool (*)(int fd, void* context);
bool atomic_write_with(const char* path, AtomicWriter write, void* context);

// The file a write to `path` replaces: `path` itself, or the final target of the symbolic links
// it names (relative targets taken from the link's directory). Empty when the links loop or go
// more than 40 deep.
std::string atomic_final_target(const char* path);

// The temporary file's suffix.
inline constexpr const char ATOMIC_TMP_SUFFIX[] = ".tmp";
