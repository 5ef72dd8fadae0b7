// Reading a user's text file in bounded memory, whatever the file holds: a line is kept up to a
// length and the rest of it dropped, and no more than a given number of bytes is read at all.
// The callers say what a cut means for them (a message, a read-only document, nothing).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct LineReader {
    FILE* file = nullptr;
    size_t max_line = 0;        // characters kept of a line; the rest of a longer one is dropped
    size_t max_bytes = 0;       // bytes of the file read at most
    size_t bytes = 0;           // read so far
    bool line_cut = false;      // the line last returned was longer than max_line
    bool any_line_cut = false;  // some line was
    bool file_cut = false;      // the file goes on past max_bytes
};

LineReader line_reader(FILE* file, size_t max_line, size_t max_bytes);

// The next line, without its line feed (a carriage return or any other byte stays); false at
// the end of the file or of the part that may be read.
bool line_reader_next(LineReader& r, std::string& line);

// The line as the option files read it: cut at its first carriage return and its first NUL.
void cut_at_line_end(std::string& line);

// Up to `max_bytes` of a regular file (open_regular) into `out`; `whole` tells whether that was
// all of it. False, with `out` empty, when the file cannot be opened (errno as open_regular
// leaves it: ENOENT for a missing file) or a read fails (errno EIO).
bool read_capped_file(const char* path, size_t max_bytes, std::string& out, bool& whole);
