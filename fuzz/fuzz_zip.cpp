// Zip archives: the member search by extension and the extraction of every member found (and of
// a fixed name), with the size limit and the bound on candidates; each member is put to the
// cartridge checks as the loader does.
#include "fuzz_support.h"

#include "frontend/zip_archive.h"
#include "machine/cartridge.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_input("in.zip", data, size)) std::abort();
    std::vector<std::string> members;
    std::vector<uint8_t> out;
    if (zip_find_members("in.zip", "rom.mx1.mx2", members)) {
        if (members.size() > ZIP_MAX_CANDIDATES) std::abort();
        for (const std::string& member : members) {
            if (!zip_has_extension(member.c_str(), "rom.mx1.mx2")) std::abort();
            if (!zip_extract_member("in.zip", member.c_str(), out)) continue;
            if (out.size() > ZIP_MAX_MEMBER_SIZE) std::abort();
            static_cast<void>(cart_image_usable(out.data(), out.size()));
        }
    }
    if (zip_extract_member("in", "game.rom", out) && out.size() > ZIP_MAX_MEMBER_SIZE) std::abort();
    return 0;
}
