// Disk drives A and B. There is no floppy controller: the disk ROM's driver entries trap here
// and each function works directly on a raw image file or a read-only gzip image (".dsz").
#include "machine/disk.h"

#include "cpu/cpu.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/regular_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <strings.h>

namespace {

constexpr uint8_t FLAG_CARRY = 0x01;
constexpr uint8_t DIAG_DISK = 0x04;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct GzCloser {
    void operator()(gzFile_s* g) const { gzclose(g); }
};

// A drive holds a raw handle, a gzip stream or an image in memory, only one of them.
struct Drive {
    std::unique_ptr<std::FILE, FileCloser> file;
    std::unique_ptr<gzFile_s, GzCloser> gz;
    std::vector<uint8_t> image;
    bool compressed = false;
    bool write_protected = false;
};

Drive drives[2];

struct Geometry {
    uint16_t total_sectors;
    uint8_t heads;
    uint8_t root_entries;
    uint8_t sectors_per_track;
    uint8_t sectors_per_fat;
    uint8_t sectors_per_cluster;
};

// Indexed by media descriptor - 0xF8.
constexpr Geometry GEOMETRY[8] = {
    {720, 1, 112, 9, 2, 2},  {1440, 2, 112, 9, 3, 2}, {640, 1, 112, 8, 1, 2}, {1280, 2, 112, 8, 2, 2},
    {360, 1, 64, 9, 2, 1},   {720, 2, 112, 9, 2, 2},  {320, 1, 64, 8, 1, 1},  {640, 2, 112, 8, 1, 2},
};

const Geometry* geometry_for(uint8_t media) { return media >= 0xF8 ? &GEOMETRY[media - 0xF8] : nullptr; }

// MSX disk error codes returned in A.
constexpr uint8_t ERR_WRITE_PROTECTED = 0;
constexpr uint8_t ERR_NOT_READY = 2;
constexpr uint8_t ERR_DATA = 4;
constexpr uint8_t ERR_RECORD_NOT_FOUND = 8;
constexpr uint8_t ERR_WRITE_FAULT = 10;
constexpr uint8_t ERR_OTHER = 12;  // bad parameter; also an unreadable boot sector for GETDPB

// Boot program, placed at byte 30 (0xC01E once the disk ROM has loaded the sector at 0xC000).
// Called with carry clear it only returns; with carry set it opens "MSXDOS  SYS" through the
// DOS entry 0xF37D, block-reads it to 0x0100 and jumps there; when that fails it prints the
// '$'-terminated message, waits for a key and tries again.
constexpr uint16_t BOOT_ORG = 0xC000;
constexpr int BOOT_CODE = 30;
constexpr int BOOT_START = BOOT_CODE + 1;  // after RET NC
constexpr int BOOT_FAIL = 70;
constexpr int BOOT_FCB = 85;
constexpr int BOOT_MSG = BOOT_FCB + 37;
constexpr char BOOT_MESSAGE[] = "Boot error\r\nPress any key for retry\r\n$";

constexpr uint8_t lo(int v) { return uint8_t(v & 0xFF); }
constexpr uint8_t hi(int v) { return uint8_t((v >> 8) & 0xFF); }

constexpr std::array<uint8_t, 512> make_boot_template() {
    std::array<uint8_t, 512> s{};
    const uint8_t head[] = {0xEB, 0xFE, 0x90, 'V', 'r', 'e', 'k', 'd', 'i', 's', 'k'};
    for (size_t i = 0; i < sizeof head; ++i) s[i] = head[i];
    s[11] = 0x00;  // 512 bytes per sector
    s[12] = 0x02;
    s[14] = 1;     // reserved sectors
    s[16] = 2;     // FATs
    const int fcb = BOOT_ORG + BOOT_FCB;
    const int msg = BOOT_ORG + BOOT_MSG;
    const uint8_t code[] = {
        0xD0,                              // 30 ret nc
        0x11, lo(fcb), hi(fcb),            // 31 start: ld de,fcb
        0x0E, 0x0F,                        // 34 ld c,0Fh (open file)
        0xCD, 0x7D, 0xF3,                  // 36 call 0F37Dh
        0xB7,                              // 39 or a
        0x20, uint8_t(BOOT_FAIL - 42),     // 40 jr nz,fail
        0x11, 0x00, 0x01,                  // 42 ld de,0100h
        0x0E, 0x1A,                        // 45 ld c,1Ah (set transfer address)
        0xCD, 0x7D, 0xF3,                  // 47 call 0F37Dh
        0x21, 0x01, 0x00,                  // 50 ld hl,1
        0x22, lo(fcb + 14), hi(fcb + 14),  // 53 ld (fcb+14),hl (record size 1)
        0x21, 0x00, 0x3F,                  // 56 ld hl,3F00h (up to 0x4000)
        0x11, lo(fcb), hi(fcb),            // 59 ld de,fcb
        0x0E, 0x27,                        // 62 ld c,27h (random block read)
        0xCD, 0x7D, 0xF3,                  // 64 call 0F37Dh
        0xC3, 0x00, 0x01,                  // 67 jp 0100h
        0x11, lo(msg), hi(msg),            // 70 fail: ld de,msg
        0x0E, 0x09,                        // 73 ld c,09h (print string)
        0xCD, 0x7D, 0xF3,                  // 75 call 0F37Dh
        0x0E, 0x08,                        // 78 ld c,08h (console input)
        0xCD, 0x7D, 0xF3,                  // 80 call 0F37Dh
        0x18, uint8_t(BOOT_START - 85),    // 83 jr start
    };
    static_assert(sizeof code == BOOT_FCB - BOOT_CODE);
    for (size_t i = 0; i < sizeof code; ++i) s[BOOT_CODE + i] = code[i];
    const char name[] = "MSXDOS  SYS";
    for (int i = 0; i < 11; ++i) s[BOOT_FCB + 1 + i] = uint8_t(name[i]);  // drive byte 0: default
    for (size_t i = 0; i + 1 < sizeof BOOT_MESSAGE; ++i) s[BOOT_MSG + i] = uint8_t(BOOT_MESSAGE[i]);
    return s;
}

constexpr std::array<uint8_t, 512> BOOT_TEMPLATE = make_boot_template();
static_assert(BOOT_MSG + sizeof BOOT_MESSAGE <= 512);

bool valid_drive(int drive) { return drive >= 0 && drive <= 1; }

bool has_dsz_extension(const char* file) {
    const char* dot = std::strrchr(file, '.');
    return dot && strcasecmp(dot + 1, "dsz") == 0;
}

void set_error(uint8_t code) {
    cpu.af.b.h = code;
    cpu.af.b.l |= FLAG_CARRY;
}

void clear_carry() { cpu.af.b.l &= uint8_t(~FLAG_CARRY); }

void put16(uint16_t address, uint16_t value) {
    mem_write(address, lo(value));
    mem_write(uint16_t(address + 1), hi(value));
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The MSX DPB from a boot sector. Garbage BPB fields (zero sector size or cluster size) must not
// trap the host, so every division by them yields 0 instead.
void write_dpb(uint16_t hl, const uint8_t* boot) {
    const uint8_t media = boot[21];
    const uint16_t sector_size = le16(boot + 11);
    const uint8_t per_cluster = boot[13];
    const uint16_t reserved = le16(boot + 14);
    const uint8_t fats = boot[16];
    const uint8_t root = boot[17];
    const uint16_t total = le16(boot + 19);
    const uint8_t per_fat = boot[22];

    const uint8_t dir_mask = uint8_t(sector_size / 32 - 1);
    uint8_t dir_shift = 0;
    if (!(sector_size & 0x20))
        for (uint8_t m = dir_mask; m & 1; m >>= 1) ++dir_shift;
    uint8_t cluster_shift = 1;
    for (uint8_t c = per_cluster; c > 1; c >>= 1) ++cluster_shift;
    const uint32_t dir_sectors = sector_size ? uint32_t(root) * 32 / sector_size : 0;
    const uint16_t first_dir = uint16_t(per_fat * fats + reserved);
    const uint16_t first_data = uint16_t(dir_sectors + first_dir);
    const uint16_t clusters =
        (per_cluster && total > first_data) ? uint16_t((total - first_data) / per_cluster) : 0;

    mem_write(uint16_t(hl + 1), media);
    put16(uint16_t(hl + 2), sector_size);
    mem_write(uint16_t(hl + 4), dir_mask);
    mem_write(uint16_t(hl + 5), dir_shift);
    mem_write(uint16_t(hl + 6), uint8_t(per_cluster - 1));
    mem_write(uint16_t(hl + 7), cluster_shift);
    put16(uint16_t(hl + 8), reserved);
    mem_write(uint16_t(hl + 10), fats);
    mem_write(uint16_t(hl + 11), root);
    put16(uint16_t(hl + 12), first_data);
    put16(uint16_t(hl + 14), clusters);
    mem_write(uint16_t(hl + 16), per_fat);
    put16(uint16_t(hl + 17), first_dir);
}

void trap_getdpb() {
    const int drive = cpu.af.b.h;
    if (!disk_present(drive)) return set_error(ERR_NOT_READY);
    uint8_t boot[512];
    if (!disk_read_sector(drive, 0, boot)) return set_error(ERR_OTHER);
    write_dpb(cpu.hl.w, boot);
    clear_carry();
}

void trap_dskchg() {
    const int drive = cpu.af.b.h;
    if (log_level & DIAG_DISK) std::printf("CHECK DISK %c\n", 'A' + drive);
    if (!disk_present(drive)) return set_error(ERR_NOT_READY);
    cpu.bc.b.h = 0;  // never reports a change: the image is swapped only from the menu
    clear_carry();
    trap_getdpb();
}

void trap_dskio() {
    const int drive = cpu.af.b.h;
    const bool write = cpu.af.b.l & FLAG_CARRY;
    if (log_level & DIAG_DISK)
        std::printf("%s DISK %c: %d sectors starting from %04Xh [buffer at %04Xh]\n", write ? "WRITE" : "READ",
                    'A' + drive, int(cpu.bc.b.h), unsigned(cpu.de.w), unsigned(cpu.hl.w));
    if (!disk_present(drive)) return set_error(ERR_NOT_READY);
    const Geometry* geo = geometry_for(cpu.bc.b.l);
    if (!geo || uint32_t(cpu.de.w) + cpu.bc.b.h > geo->total_sectors) return set_error(ERR_RECORD_NOT_FOUND);

    // The transfer stops at the top of the address space; B keeps the sectors not done.
    int count = cpu.bc.b.h;
    if (uint32_t(cpu.hl.w) + uint32_t(count) * 512 > 0x10000) count = (0x10000 - cpu.hl.w) >> 9;

    // The buffer is always RAM, whatever the caller had in pages 1 and 2.
    const uint8_t saved_slot = mem.slot_reg;
    const uint8_t saved_subslot = mem.subslot_reg;
    mem_set_slot_reg(0xFF);
    mem_set_subslot_reg(0xAA);

    uint8_t buffer[512];
    uint8_t error = 0xFF;
    for (int i = 0; i < count; ++i) {
        const uint32_t sector = cpu.de.w + uint32_t(i);
        if (write) {
            for (int k = 0; k < 512; ++k) buffer[k] = mem_read(uint16_t(cpu.hl.w + k));
            if (!disk_write_sector(drive, sector, buffer)) {
                error = ERR_WRITE_FAULT;
                break;
            }
            --cpu.bc.b.h;
        } else {
            if (!disk_read_sector(drive, sector, buffer)) {
                error = ERR_DATA;
                break;
            }
            --cpu.bc.b.h;
            for (int k = 0; k < 512; ++k) mem_write(uint16_t(cpu.hl.w + k), buffer[k]);
        }
        cpu.hl.w = uint16_t(cpu.hl.w + 512);
    }

    mem_set_subslot_reg(saved_subslot);
    mem_set_slot_reg(saved_slot);
    if (error != 0xFF) return set_error(error);
    clear_carry();
}

void trap_dskfmt() {
    const uint8_t choice = cpu.af.b.h;
    const int drive = cpu.de.b.h;
    if (choice != 1 && choice != 2) return set_error(ERR_OTHER);
    if (!disk_present(drive)) return set_error(ERR_NOT_READY);
    const uint8_t media = uint8_t(0xFA - choice);
    const Geometry& geo = *geometry_for(media);

    std::array<uint8_t, 512> sector = BOOT_TEMPLATE;
    sector[13] = geo.sectors_per_cluster;
    sector[17] = geo.root_entries;
    sector[18] = 0;
    sector[19] = lo(geo.total_sectors);
    sector[20] = hi(geo.total_sectors);
    sector[21] = media;
    sector[22] = geo.sectors_per_fat;
    sector[23] = 0;
    sector[24] = geo.sectors_per_track;
    sector[25] = 0;
    sector[26] = geo.heads;
    sector[27] = 0;
    if (!disk_write_sector(drive, 0, sector.data())) return set_error(ERR_WRITE_PROTECTED);

    uint32_t n = 1;
    for (int fat = 0; fat < 2; ++fat)
        for (int k = 0; k < geo.sectors_per_fat; ++k) {
            sector.fill(0);
            if (k == 0) {
                sector[0] = media;
                sector[1] = 0xFF;
                sector[2] = 0xFF;
            }
            if (!disk_write_sector(drive, n++, sector.data())) return set_error(ERR_WRITE_FAULT);
        }
    sector.fill(0);
    for (int k = 0; k < geo.root_entries / 16; ++k)
        if (!disk_write_sector(drive, n++, sector.data())) return set_error(ERR_WRITE_FAULT);
    sector.fill(0xFF);
    for (; n < geo.total_sectors; ++n)
        if (!disk_write_sector(drive, n, sector.data())) return set_error(ERR_WRITE_FAULT);
    clear_carry();
}

}  // namespace

int disk_change(int drive, const char* file) {
    if (!valid_drive(drive)) return 0;
    Drive& d = drives[drive];
    d = Drive{};
    if (!file) return 1;
    if (has_dsz_extension(file)) {
        // zlib would read a plain file through transparently; a ".dsz" that is not gzip is a
        // mistake, so it is refused rather than used as a raw read-only image.
        const int fd = open_regular_fd(file, O_RDONLY);
        if (fd < 0) return 0;
        std::unique_ptr<gzFile_s, GzCloser> gz(gzdopen(fd, "rb"));
        if (!gz) {
            ::close(fd);
            return 0;
        }
        if (gzdirect(gz.get())) return 0;
        d.gz = std::move(gz);
        d.compressed = true;
        d.write_protected = true;
        return 1;
    }
    d.file.reset(open_regular(file, "r+b"));
    if (!d.file && errno != ENXIO && errno != EISDIR) {
        d.file.reset(open_regular(file, "rb"));
        d.write_protected = true;
    }
    if (!d.file) d = Drive{};
    return d.file ? 1 : 0;
}

bool disk_file_usable(const char* file) {
    std::unique_ptr<std::FILE, FileCloser> f(open_regular(file, "rb"));
    if (!f) return false;
    if (!has_dsz_extension(file)) return true;
    uint8_t magic[2];
    return std::fread(magic, 1, 2, f.get()) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

void disk_eject_all() {
    disk_change(0, nullptr);
    disk_change(1, nullptr);
}

int disk_insert_image(int drive, std::vector<uint8_t> image) {
    if (!valid_drive(drive)) return 0;
    Drive& d = drives[drive];
    d = Drive{};
    if (image.empty()) return 0;
    d.image = std::move(image);
    d.write_protected = true;
    return 1;
}

bool disk_present(int drive) {
    return valid_drive(drive) && (drives[drive].file || drives[drive].gz || !drives[drive].image.empty());
}

bool disk_write_protected(int drive) { return valid_drive(drive) && drives[drive].write_protected; }

bool disk_read_sector(int drive, uint32_t n, uint8_t* buffer) {
    if (!disk_present(drive)) return false;
    Drive& d = drives[drive];
    const long offset = long(n) * 512;
    if (!d.image.empty()) {
        if (size_t(n) >= d.image.size() / 512) return false;
        std::memcpy(buffer, d.image.data() + size_t(n) * 512, 512);
        return true;
    }
    if (d.gz) {
        if (gzseek(d.gz.get(), offset, SEEK_SET) != offset) return false;
        return gzread(d.gz.get(), buffer, 512) == 512;
    }
    if (std::fseek(d.file.get(), offset, SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, 512, d.file.get()) == 512;
}

bool disk_write_sector(int drive, uint32_t n, const uint8_t* buffer) {
    if (!disk_present(drive)) return false;
    Drive& d = drives[drive];
    if (d.write_protected || !d.file) return false;
    if (std::fseek(d.file.get(), long(n) * 512, SEEK_SET) != 0) return false;
    if (std::fwrite(buffer, 1, 512, d.file.get()) != 512) return false;
    // Flushed per sector so a full disk shows up as a failure of this sector.
    return std::fflush(d.file.get()) == 0;
}

bool disk_trap(uint16_t address) {
    void (*function)() = nullptr;
    switch (address) {
    case 0x4010: function = trap_dskio; break;
    case 0x4013: function = trap_dskchg; break;
    case 0x4016: function = trap_getdpb; break;
    case 0x401C: function = trap_dskfmt; break;
    case 0x401F: break;  // motor off: nothing to switch
    default: return false;
    }
    cpu.int_state |= INTF_IFF1;
    if (function) function();
    return true;
}
