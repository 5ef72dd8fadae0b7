/*
 * Reads text from files within set limits. The line functions work on a LineReader, which carries
 * the byte budget and the cut flags from one call to the next and leaves its stream open. The
 * whole-file function opens and closes its own stream and clears its output on failure.
 */
#include "machine/text_lines.h"

#include "machine/regular_file.h"

#include <cerrno>
#include <string_view>

LineReader line_reader(FILE* file, size_t max_line, size_t max_bytes) {
    LineReader r;
    r.file = file;
    r.max_line = max_line;
    r.max_bytes = max_bytes;
    return r;
}

bool line_reader_next(LineReader& r, std::string& line) {
    line.clear();
    r.line_cut = false;
    if (!r.file) return false;
    bool any = false;
    for (;;) {
        if (r.bytes >= r.max_bytes) {
            // One extra byte tells a file that ends exactly at the budget from one that goes on.
            // The probed byte is lost, and file_cut stops further probes.
            if (!r.file_cut && std::getc(r.file) != EOF) r.file_cut = true;
            break;
        }
        const int c = std::getc(r.file);
        if (c == EOF) break;
        ++r.bytes;
        // Set even for a bare line feed, so an empty line is not taken for the end.
        any = true;
        if (c == '\n') break;
        if (line.size() < r.max_line) line.push_back(char(c));
        else r.line_cut = true;
    }
    r.any_line_cut |= r.line_cut;
    return any;
}

void cut_at_line_end(std::string& line) {
    const size_t end = line.find_first_of(std::string_view("\r\0", 2));
    if (end != std::string::npos) line.resize(end);
}

bool read_capped_file(const char* path, size_t max_bytes, std::string& out, bool& whole) {
    out.clear();
    whole = false;
    FILE* f = open_regular(path, "rb");
    if (!f) return false;
    char buf[4096];
    bool ok = true;
    for (;;) {
        const size_t room = max_bytes - out.size();
        const size_t want = room < sizeof buf ? room : sizeof buf;
        // With max_bytes 5000 the requests are 4096, 904 and 0; the last one only asks whether
        // more follows.
        if (want == 0) {
            whole = std::getc(f) == EOF;
            break;
        }
        const size_t n = std::fread(buf, 1, want, f);
        out.append(buf, n);
        if (n < want) {
            whole = true;
            break;
        }
    }
    // A failed read also comes back short and has set `whole`, so it is told from the end of the
    // file here.
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    if (!ok) {
        out.clear();
        whole = false;
        errno = EIO;
    }
    return ok;
}
