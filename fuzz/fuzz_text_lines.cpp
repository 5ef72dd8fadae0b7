// The capped line reader that every option, cheat and help file goes through, and the capped
// whole-file read of the editor: lines never exceed their cap, no more than the byte cap is read,
// and what comes out is the file's own bytes in order.
#include "fuzz_support.h"

#include "machine/text_lines.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t max_line = 1 + data[0] % 64;
    const size_t max_bytes = size_t(data[1]) * 8;
    const std::string content(reinterpret_cast<const char*>(data + 2), size - 2);
    if (!fuzz_write_input("in.txt", data + 2, size - 2)) std::abort();

    FILE* f = std::fopen("in.txt", "rb");
    if (!f) std::abort();
    LineReader r = line_reader(f, max_line, max_bytes);
    std::string line;
    size_t offset = 0;  // where the next line starts in the content
    bool any_cut = false;
    while (line_reader_next(r, line)) {
        if (line.size() > max_line || line.find('\n') != std::string::npos) std::abort();
        if (content.compare(offset, line.size(), line) != 0) std::abort();
        const size_t end = content.find('\n', offset);
        const size_t full = (end == std::string::npos ? content.size() : end) - offset;
        if (r.line_cut != (full > max_line) && offset + full <= max_bytes) std::abort();
        any_cut |= r.line_cut;
        offset = end == std::string::npos ? content.size() : end + 1;
        if (r.bytes > max_bytes) std::abort();
    }
    if (r.any_line_cut != any_cut) std::abort();
    if (r.file_cut != (content.size() > max_bytes)) std::abort();
    std::fclose(f);

    std::string whole_text;
    bool whole = false;
    if (!read_capped_file("in.txt", max_bytes, whole_text, whole)) std::abort();
    if (whole != (content.size() <= max_bytes) || whole_text != content.substr(0, max_bytes)) std::abort();
    return 0;
}
