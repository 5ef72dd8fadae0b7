// Settings files, on a started MSX2: a file that changes the model, the RAM or the mapper
// rebuilds the machine, which is then put back to the start configuration for the next input.
#include "fuzz_support.h"

#include "machine/settings.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(true) || !fuzz_start_machine(1, 8, nullptr)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_input("in.set", data, size)) std::abort();
    settings_load_file("in.set");
    const std::string text(reinterpret_cast<const char*>(data), size);
    static_cast<void>(settings_parse_int(text.c_str()));
    const bool rebuilt = settings.msx_version != 1 || settings.msx_ram_pages != 8 || settings.msx_rom_type != 0;
    settings_apply_defaults();
    if (rebuilt && !fuzz_start_machine(1, 8, nullptr)) std::abort();
    return 0;
}
