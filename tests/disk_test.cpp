// The disk traps on raw and gzip images, driven through machine_trap on a small memory map: RAM
// in slot 3-2 and a recognisable ROM in slot 1.
#include "cpu/cpu.h"
#include "machine/disk.h"
#include "machine/memory_map.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Each test puts an image in a drive with disk_change, loads the CPU registers as a program would,
// and lets machine_trap carry out the disk call for the address in pc. Results come back in the
// same registers, with carry as the error flag and A as its code, and in RAM, which the tests read
// behind the slots through ram_at. The CPU, the memory map and the drives are global state, so
// SetUp rebuilds the first two for each test and TearDown empties the drives. Tests that check
// what was written eject the image first and then read the file itself.
void machine_trap();

namespace {

// Entry addresses in the disk ROM's jump table, three bytes apart. 0x4019, between GETDPB and
// DSKFMT, is left out because disk_trap does not take it.
constexpr uint16_t DSKIO = 0x4010;
constexpr uint16_t DSKCHG = 0x4013;
constexpr uint16_t GETDPB = 0x4016;
constexpr uint16_t DSKFMT = 0x401C;
constexpr uint16_t MOTOR_OFF = 0x401F;

// Byte k of sector n in the generated images.
uint8_t pattern(uint32_t n, uint32_t k) { return uint8_t(n * 7 + k * 3 + (k >> 8)); }

// The extra bytes make a partial last sector that continues the pattern: image(10, 100) is 5220
// bytes, ten whole sectors and 100 bytes of sector 10. The k >> 8 term in pattern matters here,
// since 256 * 3 is 0 modulo 256 and both halves of a sector would otherwise be alike.
std::string image(uint32_t sectors, uint32_t extra_bytes = 0) {
    std::string s(size_t(sectors) * 512 + extra_bytes, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = char(pattern(uint32_t(i / 512), uint32_t(i % 512)));
    return s;
}

// An ASSERT here leaves only this helper, so the calling test runs on after a failure. gzwrite
// returns the count of uncompressed bytes, hence the comparison with data.size(), and gzclose
// writes out the rest of the stream before anyone opens the file.
void write_gzip(const std::string& path, const std::string& data) {
    gzFile g = gzopen(path.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(gzwrite(g, data.data(), unsigned(data.size())), int(data.size()));
    gzclose(g);
}

// Carry is bit 0 of F, the low byte of AF. The call helpers set F before each trap, so a flag left
// by an earlier call cannot pass for the new result.
bool carry() { return cpu.af.b.l & 1; }

// The memory map points into these vectors, so they must not be resized once SetUp has attached
// them.
struct DiskFixture : testing::Test {
    TempDir dir;
    std::vector<uint8_t> empty = std::vector<uint8_t>(MEM_BLOCK_SIZE, 0xFF);
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> ram;

    void SetUp() override {
        // A new map drops the pointers of the previous test, whose vectors went away with its
        // fixture.
        mem = MemoryMap{};
        mem.empty_page = empty.data();
        mem_clear_slots();
        for (size_t a = 0; a < rom.size(); ++a) rom[a] = uint8_t(0xA5 ^ a);
        // Entries 2 to 5 are the 8 KB pages from 0x4000 to 0xBFFF. Each ROM byte is 0xA5 xor the
        // low address byte, so a read at 0x4000 gives 0xA5 while the ROM is visible.
        for (int n = 2; n < 6; ++n) mem.slot_table[1][0][n] = rom.data() + n * MEM_PAGE_SIZE;
        // The RAM gets its final size before mem_attach_ram takes its address.
        ram.assign(4 * MEM_BLOCK_SIZE, 0);
        mem_attach_ram(ram.data(), 4);
        mem_reset_state();
        // The usual state of a running program: RAM everywhere.
        mem_set_slot_reg(0xFF);
        // Two bits per 16 KB page: 0xFF above picks slot 3 four times, and 0xAA (10 10 10 10)
        // picks sub-slot 2 four times, which together is slot 3-2, the RAM.
        mem_set_subslot_reg(0xAA);
        cpu = CpuState{};
    }
    // The drives outlive a test, and AbsentDriveIsNotReady counts on finding them empty. The eject
    // also comes before the temporary directory is destroyed with the fixture.
    void TearDown() override { disk_eject_all(); }

    // What RAM holds at a CPU address, whatever the slots show now.
    uint8_t& ram_at(uint16_t address) {
        // The top two address bits choose the mapper register, whose value picks a 16 KB block,
        // and the low 14 bits are the offset in it. 0xE001 is offset 0x2001 in the block of page
        // 3. The result is a reference, so tests also plant bytes through it.
        return ram[size_t(mem.mapper_reg[address >> 14] & mem.mapper_mask) * MEM_BLOCK_SIZE + (address & 0x3FFF)];
    }

    std::string raw(const std::string& name, const std::string& data) {
        const std::string path = dir.file(name);
        write_file(path, data);
        return path;
    }

    // machine_trap takes no argument and knows the call from pc alone, which it expects two bytes
    // past the entry address.
    static void trap(uint16_t address) {
        cpu.pc = uint16_t(address + 2);
        machine_trap();
    }

    // Register use of a sector transfer: A is the drive, carry set means write, B is the sector
    // count, C the media descriptor, DE the first sector and HL the buffer. Afterwards B holds the
    // sectors not transferred.
    static void dskio(uint8_t drive, uint8_t count, uint8_t media, uint16_t first, uint16_t buffer, bool write) {
        cpu.af.b.h = drive;
        cpu.af.b.l = write ? 0x01 : 0x00;
        cpu.bc.b.h = count;
        cpu.bc.b.l = media;
        cpu.de.w = first;
        cpu.hl.w = buffer;
        trap(DSKIO);
    }

    // HL is the base of the parameter block, but the fields the tests read begin at HL + 1.
    static void getdpb(uint8_t drive, uint16_t hl) {
        cpu.af.b.h = drive;
        cpu.af.b.l = 0;
        cpu.hl.w = hl;
        trap(GETDPB);
    }

    // The drive goes in D here, because A carries the format choice: 1 for the 1440-sector layout,
    // 2 for the 720-sector one.
    static void dskfmt(uint8_t choice, uint8_t drive) {
        cpu.af.b.h = choice;
        cpu.af.b.l = 0;
        cpu.de.b.h = drive;
        trap(DSKFMT);
    }

    uint16_t ram16(uint16_t address) { return uint16_t(ram_at(address) | (ram_at(uint16_t(address + 1)) << 8)); }
};

// From 0xFC00 only 0x400 bytes remain, room for two of the three sectors. So B ends at 3 - 2 = 1,
// HL wraps from 0xFC00 + 0x400 to 0, and the cut is no error.
TEST_F(DiskFixture, ReadThatWouldPassTheTopOfMemoryIsCutAndSucceeds) {
    ASSERT_EQ(disk_change(0, raw("a.dsk", image(1440)).c_str()), 1);
    dskio(0, 3, 0xF9, 5, 0xFC00, false);
    EXPECT_FALSE(carry());
    EXPECT_EQ(cpu.bc.b.h, 1);
    EXPECT_EQ(cpu.hl.w, 0x0000);
    // 0xFFFF is the sub-slot register while page 3 shows slot 3, so its byte does not reach RAM.
    for (uint32_t a = 0xFC00; a < 0xFFFF; ++a)
        ASSERT_EQ(ram_at(uint16_t(a)), pattern(5 + (a - 0xFC00) / 512, (a - 0xFC00) % 512)) << std::hex << a;
    EXPECT_EQ(mem.slot_reg, 0xFF);
    // Byte 511 of sector 6, value 0x28, is the one addressed to 0xFFFF. The register must still
    // hold the caller's 0xAA when the trap returns.
    EXPECT_EQ(mem.subslot_reg, 0xAA);
}

// The image has 1440 sectors, so the limit of 720 comes from descriptor 0xF8 and not from the
// file. The range is checked before anything is copied: sector 718 starts with a non-zero byte,
// and RAM at 0x8000 stays 0.
TEST_F(DiskFixture, TransferPastTheMediaIsRecordNotFound) {
    ASSERT_EQ(disk_change(0, raw("a.dsk", image(1440)).c_str()), 1);
    dskio(0, 3, 0xF8, 718, 0x8000, false);  // 718 + 3 = 721 > 720
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 8);
    EXPECT_EQ(ram_at(0x8000), 0);

    dskio(0, 3, 0xF8, 717, 0x8000, false);  // ends exactly at the last sector
    EXPECT_FALSE(carry());
    EXPECT_EQ(ram_at(0x8000), pattern(717, 0));
}

// Sector 0 exists in this image, so the refusal can come only from the descriptor 0xF0.
TEST_F(DiskFixture, MediaDescriptorBelowF8IsRecordNotFound) {
    ASSERT_EQ(disk_change(0, raw("a.dsk", image(16)).c_str()), 1);
    dskio(0, 1, 0xF0, 0, 0x8000, false);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 8);
}

// Drive 1 exists but is empty and drive 5 is no drive at all; both give code 2, and so do the
// parameter block and format calls on an empty drive.
TEST_F(DiskFixture, AbsentDriveIsNotReady) {
    dskio(1, 1, 0xF9, 0, 0x8000, false);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 2);
    dskio(5, 1, 0xF9, 0, 0x8000, false);
    EXPECT_EQ(cpu.af.b.h, 2);
    getdpb(0, 0xE000);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 2);
    dskfmt(1, 0);
    EXPECT_EQ(cpu.af.b.h, 2);
}

TEST_F(DiskFixture, TransfersGoToRamWithARomInPagesOneAndTwo) {
    const std::string path = raw("a.dsk", image(1440));
    ASSERT_EQ(disk_change(0, path.c_str()), 1);
    mem_set_slot_reg(0xD4);  // page 0 slot 0, pages 1-2 slot 1, page 3 slot 3
    mem_set_subslot_reg(0x80);
    // Precondition of the test: the CPU must see the ROM at 0x4000, or a transfer to RAM would
    // prove nothing about slot switching.
    ASSERT_EQ(mem_read(0x4000), rom[0x4000]);

    dskio(0, 2, 0xF9, 20, 0x4000, false);
    EXPECT_FALSE(carry());
    EXPECT_EQ(cpu.bc.b.h, 0);
    for (uint32_t a = 0x4000; a < 0x4400; ++a)
        ASSERT_EQ(ram_at(uint16_t(a)), pattern(20 + (a - 0x4000) / 512, (a - 0x4000) % 512));
    EXPECT_EQ(mem.slot_reg, 0xD4);
    EXPECT_EQ(mem.subslot_reg, 0x80);
    EXPECT_EQ(mem_read(0x4000), rom[0x4000]);  // the caller's view is back

    // A write takes the bytes from RAM, not from the ROM the caller sees.
    for (uint32_t a = 0x8000; a < 0x8200; ++a) ram_at(uint16_t(a)) = uint8_t(a * 5);
    dskio(0, 1, 0xF9, 30, 0x8000, true);
    EXPECT_FALSE(carry());
    EXPECT_EQ(mem.slot_reg, 0xD4);
    EXPECT_EQ(mem.subslot_reg, 0x80);
    disk_eject_all();
    const std::string after = read_file(path);
    for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(uint8_t(after[30 * 512 + k]), uint8_t((0x8000 + k) * 5));
}

// Descriptor 0xF9 allows sectors 8 to 11, so here the end of the file is the limit. Two of four
// sectors arrive, B keeps the other 2, and the slots must be put back on this error path too.
TEST_F(DiskFixture, ShortImageIsADataErrorAndSlotsAreRestored) {
    ASSERT_EQ(disk_change(0, raw("short.dsk", image(10, 100)).c_str()), 1);
    mem_set_slot_reg(0xD4);
    mem_set_subslot_reg(0x80);
    dskio(0, 4, 0xF9, 8, 0x8000, false);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 4);
    EXPECT_EQ(cpu.bc.b.h, 2);  // sectors 8 and 9 arrived
    EXPECT_EQ(ram_at(0x8000), pattern(8, 0));
    EXPECT_EQ(ram_at(0x8200), pattern(9, 0));
    EXPECT_EQ(ram_at(0x8400), 0);  // the partial sector 10 is not stored
    EXPECT_EQ(mem.slot_reg, 0xD4);
    EXPECT_EQ(mem.subslot_reg, 0x80);

    uint8_t buffer[512];
    EXPECT_FALSE(disk_read_sector(0, 10, buffer));
    EXPECT_FALSE(disk_read_sector(0, 100000, buffer));
    // A failed read must not stick: sector 9 is still readable after two refusals.
    EXPECT_TRUE(disk_read_sector(0, 9, buffer));
}

// The image starts as 0x55 throughout, a value the layout checks below never accept, so a sector
// the format skipped would show up.
TEST_F(DiskFixture, FormatWritesTheWholeLayoutAndTheDpbMatches) {
    const std::string path = raw("blank.dsk", std::string(1440 * 512, '\x55'));
    ASSERT_EQ(disk_change(0, path.c_str()), 1);
    dskfmt(1, 0);
    ASSERT_FALSE(carry());

    getdpb(0, 0xE000);
    ASSERT_FALSE(carry());
    // The block follows from the boot sector: 512 / 32 = 16 directory entries per sector give mask
    // 15 and shift 4. The FATs start at sector 1 and take 2 * 3 sectors, so the directory starts
    // at 7. Its 112 entries fill 7 sectors, data starts at 14, and (1440 - 14) / 2 = 713 clusters
    // remain.
    EXPECT_EQ(ram_at(0xE001), 0xF9);
    EXPECT_EQ(ram16(0xE002), 512);
    EXPECT_EQ(ram_at(0xE004), 15);
    EXPECT_EQ(ram_at(0xE005), 4);
    EXPECT_EQ(ram_at(0xE006), 1);
    EXPECT_EQ(ram_at(0xE007), 2);
    EXPECT_EQ(ram16(0xE008), 1);
    EXPECT_EQ(ram_at(0xE00A), 2);
    EXPECT_EQ(ram_at(0xE00B), 112);
    EXPECT_EQ(ram16(0xE00C), 14);
    EXPECT_EQ(ram16(0xE00E), (1440 - 14) / 2);
    EXPECT_EQ(ram_at(0xE010), 3);
    EXPECT_EQ(ram16(0xE011), 7);

    disk_eject_all();
    const std::string img = read_file(path);
    ASSERT_EQ(img.size(), 1440u * 512);
    auto at = [&](uint32_t sector, uint32_t k) { return uint8_t(img[sector * 512 + k]); };
    // Words are little-endian: 0x00, 0x02 is 512 bytes per sector and 0xA0, 0x05 is 1440 sectors.
    // These bytes and the parameter block checked above must agree.
    const uint8_t head[] = {0xEB, 0xFE, 0x90, 'V', 'r', 'e', 'k', 'd', 'i', 's', 'k', 0x00, 0x02, 2, 1, 0, 2,
                            112, 0, 0xA0, 0x05, 0xF9, 3, 0, 9, 0, 2, 0, 0, 0};
    for (uint32_t k = 0; k < sizeof head; ++k) EXPECT_EQ(at(0, k), head[k]) << "boot byte " << k;
    EXPECT_NE(img.substr(0, 512).find("Boot error\r\nPress any key for retry\r\n$"), std::string::npos);
    EXPECT_NE(img.substr(0, 512).find("MSXDOS  SYS"), std::string::npos);
    EXPECT_EQ(at(0, 511), 0);
    // The two FAT copies start at sectors 1 and 4. Their first three bytes are the two reserved
    // 12-bit entries, with the media descriptor in the first byte; zeros after that mean free
    // clusters.
    for (uint32_t fat : {1u, 4u}) {
        EXPECT_EQ(at(fat, 0), 0xF9);
        EXPECT_EQ(at(fat, 1), 0xFF);
        EXPECT_EQ(at(fat, 2), 0xFF);
        for (uint32_t k = 3; k < 512; ++k) ASSERT_EQ(at(fat, k), 0);
        for (uint32_t s = fat + 1; s < fat + 3; ++s)
            for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(at(s, k), 0);
    }
    for (uint32_t s = 7; s < 14; ++s)
        for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(at(s, k), 0) << "directory sector " << s;
    for (uint32_t s = 14; s < 1440; ++s)
        for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(at(s, k), 0xFF) << "data sector " << s;
}

// With 720 sectors a FAT takes two sectors, so the copies start at 1 and 3, the directory covers 5
// to 11 and data begins at 1 + 2 * 2 + 7 = 12. The checks at sectors 11 and 12 pin that border.
TEST_F(DiskFixture, SingleSidedFormatAndBadChoice) {
    const std::string path = raw("ss.dsk", std::string(720 * 512, '\x55'));
    ASSERT_EQ(disk_change(0, path.c_str()), 1);
    dskfmt(3, 0);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 12);
    dskfmt(2, 0);
    ASSERT_FALSE(carry());
    disk_eject_all();
    const std::string img = read_file(path);
    ASSERT_EQ(img.size(), 720u * 512);
    EXPECT_EQ(uint8_t(img[21]), 0xF8);
    EXPECT_EQ(uint8_t(img[1 * 512]), 0xF8);
    EXPECT_EQ(uint8_t(img[3 * 512]), 0xF8);
    EXPECT_EQ(uint8_t(img[11 * 512 + 511]), 0);
    EXPECT_EQ(uint8_t(img[12 * 512]), 0xFF);
}

TEST_F(DiskFixture, CompressedImageReadsButRefusesWritesAndFormat) {
    // The upper-case extension must be recognised as compressed too.
    const std::string path = dir.file("game.DSZ");
    const std::string data = image(720);
    write_gzip(path, data);
    ASSERT_EQ(disk_change(1, path.c_str()), 1);
    EXPECT_TRUE(disk_present(1));
    EXPECT_TRUE(disk_write_protected(1));

    dskio(1, 2, 0xF8, 100, 0x9000, false);
    EXPECT_FALSE(carry());
    EXPECT_EQ(ram_at(0x9000), pattern(100, 0));
    EXPECT_EQ(ram_at(0x93FF), pattern(101, 511));
    // A gzip stream only runs forwards, so going from sector 101 back to 3 needs a rewind behind
    // the call.
    dskio(1, 1, 0xF8, 3, 0x9000, false);  // backwards in the stream
    EXPECT_FALSE(carry());
    EXPECT_EQ(ram_at(0x9000), pattern(3, 0));

    mem_set_slot_reg(0xD4);
    mem_set_subslot_reg(0x80);
    dskio(1, 1, 0xF8, 3, 0x9000, true);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 10);
    EXPECT_EQ(mem.slot_reg, 0xD4);
    EXPECT_EQ(mem.subslot_reg, 0x80);

    dskfmt(2, 1);
    EXPECT_TRUE(carry());
    // The refused format reports code 0, so carry alone tells it from success. A refused sector
    // write reports 10 instead.
    EXPECT_EQ(cpu.af.b.h, 0);
    disk_eject_all();
    EXPECT_EQ(read_file(path).size() > 0, true);
    std::string back(data.size(), '\0');
    gzFile g = gzopen(path.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(gzread(g, back.data(), unsigned(back.size())), int(back.size()));
    gzclose(g);
    EXPECT_EQ(back, data);
}

// zlib's gzread passes plain data through unchanged, so opening without an error is no proof of a
// gzip file. The refusal must come from a check of the content, and the drive must stay empty.
TEST_F(DiskFixture, CompressedImageThatIsNotGzipIsRefused) {
    const std::string path = raw("plain.dsz", image(16));
    EXPECT_EQ(disk_change(0, path.c_str()), 0);
    EXPECT_FALSE(disk_present(0));
    EXPECT_EQ(disk_change(0, dir.file("missing.dsz").c_str()), 0);
    EXPECT_EQ(disk_change(0, dir.file("missing.dsk").c_str()), 0);
    EXPECT_FALSE(disk_present(0));
}

// The first image ends 100 bytes into sector 3. Reading sector 0 after two failures past the end
// shows that the end-of-stream state is cleared on the way back.
TEST_F(DiskFixture, TruncatedAndCorruptCompressedImagesFailCleanly) {
    const std::string path = dir.file("short.dsz");
    write_gzip(path, image(3, 100));
    ASSERT_EQ(disk_change(0, path.c_str()), 1);
    uint8_t buffer[512];
    EXPECT_TRUE(disk_read_sector(0, 2, buffer));
    EXPECT_FALSE(disk_read_sector(0, 3, buffer));
    EXPECT_FALSE(disk_read_sector(0, 50, buffer));
    EXPECT_TRUE(disk_read_sector(0, 0, buffer));
    EXPECT_EQ(buffer[0], pattern(0, 0));
    dskio(0, 2, 0xF8, 2, 0x8000, false);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 4);

    // A gzip stream cut in the middle of its compressed data.
    const std::string whole = dir.file("whole.dsz");
    write_gzip(whole, image(64));
    const std::string bytes = read_file(whole);
    const std::string cut = raw("cut.dsz", bytes.substr(0, bytes.size() / 2));
    ASSERT_EQ(disk_change(0, cut.c_str()), 1);
    EXPECT_FALSE(disk_read_sector(0, 63, buffer));
    dskio(0, 1, 0xF8, 63, 0x8000, false);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 4);
}

TEST_F(DiskFixture, ImageWithoutExtensionOpensRaw) {
    const std::string path = raw("game", image(20));
    ASSERT_EQ(disk_change(0, path.c_str()), 1);
    EXPECT_FALSE(disk_write_protected(0));
    uint8_t buffer[512];
    std::memset(buffer, 0x3C, sizeof buffer);
    EXPECT_TRUE(disk_write_sector(0, 4, buffer));
    // The buffer is wiped so that 0x3C can come only from the image, not from the bytes just
    // written.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_TRUE(disk_read_sector(0, 4, buffer));
    EXPECT_EQ(buffer[511], 0x3C);
    disk_eject_all();
    EXPECT_EQ(uint8_t(read_file(path)[4 * 512 + 7]), 0x3C);
}

// A file that cannot be opened for writing is still mounted, and then gives the same codes as a
// compressed image: 10 for a write, 0 for a format.
TEST_F(DiskFixture, UnwritableRawImageIsUsedReadOnly) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const std::string path = raw("ro.dsk", image(20));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(disk_change(0, path.c_str()), 1);
    EXPECT_TRUE(disk_write_protected(0));
    dskio(0, 1, 0xF8, 0, 0x8000, true);
    EXPECT_EQ(cpu.af.b.h, 10);
    dskfmt(1, 0);
    EXPECT_EQ(cpu.af.b.h, 0);
}

TEST_F(DiskFixture, GarbageBootSectorGivesADpbWithoutCrashing) {
    std::string img = image(4);
    std::memset(img.data(), 0, 512);  // sector size 0, sectors per cluster 0
    // Only these fields are set: 1 reserved sector, 2 FATs of 3 sectors, 112 directory entries and
    // 0x05A0 = 1440 sectors. That keeps the FAT and directory starts meaningful while both
    // divisors are 0.
    img[14] = 1;
    img[16] = 2;
    img[17] = 112;
    img[19] = char(0xA0);
    img[20] = 0x05;
    img[22] = 3;
    ASSERT_EQ(disk_change(0, raw("junk.dsk", img).c_str()), 1);
    getdpb(0, 0xE000);
    EXPECT_FALSE(carry());
    EXPECT_EQ(ram16(0xE002), 0);
    // The cluster mask is the cluster size minus one, and 0 - 1 wraps to 0xFF in a byte.
    EXPECT_EQ(ram_at(0xE006), 0xFF);
    EXPECT_EQ(ram16(0xE00C), 7);  // no directory sectors without a sector size
    EXPECT_EQ(ram16(0xE00E), 0);  // no clusters without a cluster size
    EXPECT_EQ(ram16(0xE011), 7);

    // Any boot sector at all, and a DPB pointer up against the top of memory.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        for (int k = 0; k < 512; ++k) img[k] = char(rng());
        // Random bytes seldom give a zero divisor, so it is forced: no cluster size every third
        // round, no sector size every fifth, both every fifteenth. The fixed seed repeats the same
        // 300 sectors on each run.
        if (round % 3 == 0) img[13] = 0;
        if (round % 5 == 0) img[11] = img[12] = 0;
        disk_eject_all();
        ASSERT_EQ(disk_change(0, raw("junk.dsk", img).c_str()), 1);
        // The last field ends at offset 0x12, so from any base between 0xFFF0 and 0xFFFF the block
        // runs past the top of memory.
        getdpb(0, uint16_t(0xFFF0 + round % 16));
        ASSERT_FALSE(carry());
    }
}

// An empty file mounts, and the failure comes only when the boot sector is read. The planted 0x77
// shows that nothing is stored before that.
TEST_F(DiskFixture, UnreadableBootSectorLeavesTheDpbAlone) {
    ASSERT_EQ(disk_change(0, raw("empty.dsk", "").c_str()), 1);
    ram_at(0xE001) = 0x77;
    getdpb(0, 0xE000);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 12);
    EXPECT_EQ(ram_at(0xE001), 0x77);
}

TEST_F(DiskFixture, DiskChangeCheckReportsNoChangeAndFillsTheDpb) {
    const std::string path = raw("a.dsk", std::string(1440 * 512, '\0'));
    ASSERT_EQ(disk_change(0, path.c_str()), 1);
    dskfmt(1, 0);
    ASSERT_FALSE(carry());
    cpu.af.b.h = 0;
    // Carry and B start with the opposite of the expected result, so a trap that left them alone
    // would fail.
    cpu.af.b.l = 0x01;
    cpu.bc.b.h = 0x55;
    cpu.hl.w = 0xD000;
    trap(DSKCHG);
    EXPECT_FALSE(carry());
    EXPECT_EQ(cpu.bc.b.h, 0);
    EXPECT_EQ(ram_at(0xD001), 0xF9);

    EXPECT_EQ(disk_change(0, nullptr), 1);  // eject
    EXPECT_FALSE(disk_present(0));
    cpu.af.b.h = 0;
    trap(DSKCHG);
    EXPECT_TRUE(carry());
    EXPECT_EQ(cpu.af.b.h, 2);
}

TEST_F(DiskFixture, EntriesEnableInterruptsAndMotorOffChangesNothingElse) {
    cpu.af.w = 0x1234;
    cpu.bc.w = 0x5678;
    cpu.de.w = 0x9ABC;
    cpu.hl.w = 0xDEF0;
    trap(MOTOR_OFF);
    EXPECT_EQ(cpu.af.w, 0x1234);
    EXPECT_EQ(cpu.bc.w, 0x5678);
    EXPECT_EQ(cpu.de.w, 0x9ABC);
    EXPECT_EQ(cpu.hl.w, 0xDEF0);
    EXPECT_TRUE(cpu.int_state & INTF_IFF1);

    // Interrupts must be enabled on a failing call as well, here a read from an empty drive.
    cpu.int_state = 0;
    dskio(0, 1, 0xF9, 0, 0x8000, false);
    EXPECT_TRUE(cpu.int_state & INTF_IFF1);
    EXPECT_FALSE(disk_trap(0x4019));
    EXPECT_FALSE(disk_trap(0x00E1));
    // Drive numbers end at 1; even an eject is refused for drive 2.
    EXPECT_EQ(disk_change(2, nullptr), 0);
}

}  // namespace
