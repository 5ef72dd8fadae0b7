// The text editor's file reader: line splitting, long lines and the document it builds.
#include "fuzz_support.h"

#include "frontend/editor.h"

#include <cstdlib>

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
    text_document = TextDocument{};
    return 0;
}
