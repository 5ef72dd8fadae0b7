// The text editor's file reader: line splitting, long lines and the document it builds. A
// document that is not read-only is written back as the file was, but for its line ends, which
// all take the file's first one: no text is lost or changed.
#include "fuzz_support.h"

#include "frontend/editor.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string read_back(const char* path) {
    std::string out;
    if (FILE* f = std::fopen(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The content with every line end (CR LF, CR or LF) made `end`.
std::string with_line_ends(const std::string& text, const std::string& end) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += end;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_input("in.txt", data, size)) std::abort();
    if (!editor_load("in.txt")) std::abort();
    const TextDocument& d = text_document;
    if (d.lines.empty() || d.lines.size() > size_t(EDITOR_MAX_LINES)) std::abort();
    for (const TextLine& l : d.lines)
        if (l.text.size() >= size_t(EDITOR_MAX_LINE_LENGTH)) std::abort();
    const bool empty = d.lines.size() == 1 && d.lines[0].text.empty();
    if (d.read_only == EDITOR_WRITABLE && !empty) {
        const std::string want = with_line_ends(std::string(reinterpret_cast<const char*>(data), size), d.line_end);
        if (editor_save() != 0 || read_back("in.txt") != want) std::abort();
    } else if (d.read_only != EDITOR_WRITABLE && editor_save() == 0) {
        std::abort();
    }
    text_document = TextDocument{};
    return 0;
}
