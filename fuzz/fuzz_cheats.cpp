// Cheat files (".cht") through cheat_load, and every line of the input through both line
// parsers (the cheat file's and the import list's).
#include "fuzz_support.h"

#include "frontend/cheats.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Each input goes through cheat_load as a whole file, then line by line through both parsers, and
// the process aborts if a resulting name exceeds CHEAT_NAME_MAX. The cheat list is cleared at
// start-up and after each completed input, so one input's cheats don't reach the next.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    cheat_clear_all();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_input("in.cht", data, size)) std::abort();
    if (cheat_load("in.cht") != 0) std::abort();
    for (const Cheat& c : cheats)
        if (std::strlen(c.name) > CHEAT_NAME_MAX) std::abort();
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    // With <=, an empty input still yields one empty line, as does the end of "a\n".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        Cheat c{};
        if (cheat_parse_file_line(line.c_str(), c) && std::strlen(c.name) > CHEAT_NAME_MAX) std::abort();
        Cheat d{};
        if (cheat_parse_import_line(line.c_str(), d) && std::strlen(d.name) > CHEAT_NAME_MAX) std::abort();
        start = end + 1;
    }
    cheat_clear_all();
    return 0;
}
