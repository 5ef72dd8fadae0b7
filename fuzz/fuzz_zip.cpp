// Zip archives: the member search by extension and the extraction of the member found (and of a
// fixed name), with the size limit.
#include "fuzz_support.h"

#include "frontend/zip_archive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_input("in.zip", data, size)) std::abort();
    std::string member;
    std::vector<uint8_t> out;
    if (zip_find_member("in.zip", "rom.mx1.mx2", member)) {
        if (zip_extract_member("in.zip", member.c_str(), out) && out.size() > ZIP_MAX_MEMBER_SIZE) std::abort();
    }
    if (zip_extract_member("in", "game.rom", out) && out.size() > ZIP_MAX_MEMBER_SIZE) std::abort();
    return 0;
}
