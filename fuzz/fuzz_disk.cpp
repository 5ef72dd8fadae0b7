// Disk images: a raw image (first input byte even) or a gzip ".dsz" image (odd) opened in drive
// A of a started MSX2, then sector reads and the disk entries that read the image (GETDPB,
// DSKCHG, DSKIO reads into RAM at 0xC000).
#include "fuzz_support.h"

#include "cpu/cpu.h"
#include "machine/disk.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(true) || !fuzz_start_machine(1, 8, nullptr)) std::abort();
    return 0;
}

namespace {

void call(uint16_t entry, uint8_t a, uint8_t f, uint8_t b, uint8_t c, uint16_t de, uint16_t hl) {
    cpu.af.b.h = a;
    cpu.af.b.l = f;
    cpu.bc.b.h = b;
    cpu.bc.b.l = c;
    cpu.de.w = de;
    cpu.hl.w = hl;
    if (!disk_trap(entry)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* name = (data[0] & 1) ? "in.dsz" : "in.dsk";
    if (!fuzz_write_input(name, data + 1, size - 1)) std::abort();
    if (disk_change(0, name)) {
        static_cast<void>(disk_present(0));
        static_cast<void>(disk_write_protected(0));
        static uint8_t sector[512];
        for (uint32_t n = 0; n < 4; ++n) static_cast<void>(disk_read_sector(0, n, sector));
        if (size >= 4) {
            const uint32_t n = uint32_t(data[size - 1]) | uint32_t(data[size - 2]) << 8 | uint32_t(data[size - 3]) << 16;
            static_cast<void>(disk_read_sector(0, n, sector));
            static_cast<void>(disk_read_sector(0, 0xFFFFFFFFu - n, sector));
        }
        call(0x4016, 0, 0, 0, 0xF9, 0, 0xC000);   // GETDPB
        call(0x4013, 0, 0, 0, 0xF9, 0, 0xC000);   // DSKCHG
        const uint8_t media = size >= 2 ? data[1] : 0xF9;
        call(0x4010, 0, 0, 4, media, 0, 0xC000);  // DSKIO: read four sectors
        call(0x4010, 0, 0, 2, 0xF9, 0xFFFF, 0xFE00);
    }
    disk_eject_all();
    return 0;
}
