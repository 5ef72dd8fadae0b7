// Machine snapshots: the checks of state_load and the restore of an accepted file, on an MSX1
// with 64 KB of RAM and 128 KB of VRAM (the sizes of the seed snapshots) and a cartridge in
// slot A. FUZZ_CART names that cartridge (default: the MSXgl hello sample).
#include "fuzz_support.h"

#include "machine/snapshot.h"

#include <cstdlib>
#include <vector>

#ifndef FUZZ_SNAPSHOT_CART
#define FUZZ_SNAPSHOT_CART "/work/shared/testdata/msxgl/s_hello.rom"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* cart = std::getenv("FUZZ_CART");
    if (!fuzz_enter_work_dir(true) || !fuzz_copy_file(cart && *cart ? cart : FUZZ_SNAPSHOT_CART, "carta.rom") ||
        !fuzz_start_machine(0, 4, "carta.rom") || !state_save("base.sta"))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The ROM checksum field (bytes 7 and 8) is set to this machine's, so that snapshots saved
    // with other ROM files still reach the checks and the restore behind it.
    std::vector<uint8_t> file(data, data + size);
    if (file.size() >= 9) {
        const unsigned sum = state_rom_checksum();
        file[7] = uint8_t(sum & 0xFF);
        file[8] = uint8_t(sum >> 8);
    }
    if (!fuzz_write_input("in.sta", file.data(), file.size())) std::abort();
    // An accepted file changes the machine: the start state comes back for the next input.
    if (state_load("in.sta") && !state_load("base.sta")) std::abort();
    return 0;
}
