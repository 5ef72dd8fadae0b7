// Cassette images: the header search and byte reads of the BIOS tape entries over a ".cas"
// file, then a header and a few bytes written behind the last read.
#include "fuzz_support.h"

#include "cpu/cpu.h"
#include "machine/tape.h"

#include <cstdlib>

namespace {

constexpr uint16_t TAPION = 0x00E1, TAPIN = 0x00E4, TAPIOF = 0x00E7, TAPOON = 0x00EA, TAPOUT = 0x00ED,
                   TAPOOF = 0x00F0;

bool trap(uint16_t entry, uint8_t a = 0) {
    cpu.af.b.h = a;
    cpu.af.b.l = 0;
    if (!tape_trap(entry)) std::abort();
    return (cpu.af.b.l & 1) == 0;  // carry clear: success
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_input("in.cas", data, size)) std::abort();
    if (!tape_open("in.cas")) std::abort();
    // Every block: its header, then bytes until a read fails or 512 were read.
    for (int block = 0; block < 64 && trap(TAPION); ++block) {
        for (int i = 0; i < 512 && trap(TAPIN); ++i) {
        }
        trap(TAPIOF);
    }
    static_cast<void>(tape_position());
    trap(TAPOON, 0);
    for (int i = 0; i < 16; ++i) trap(TAPOUT, uint8_t(i));
    trap(TAPOOF);
    tape_close();
    return 0;
}
