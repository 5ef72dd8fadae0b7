// Snapshots on a C-BIOS MSX2: the file size, the round trip, every refusal leaving the machine
// exactly as it was, out-of-range values masked, and a failed save keeping the old file.
#include "cpu/cpu.h"
#include "machine/cartridge.h"
#include "machine/io_ports.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/settings.h"
#include "machine/snapshot.h"
#include "machine/timing.h"
#include "platform/headless.h"
#include "test_support.h"
#include "video/vdp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

time_t fixed_time() { return 1000000000; }

struct SnapshotFixture : testing::Test {
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    time_t (*saved_source)() = nullptr;
    void SetUp() override {
        ASSERT_TRUE(prepare_run_dir(dir.path)) << "C-BIOS must be installed in " POCKETMSX_CBIOS_DIR;
        cwd = std::make_unique<ScopedCwd>(dir.path);
        saved_source = rtc_time_source;
        rtc_time_source = fixed_time;
        settings_apply_defaults();
        std::strcpy(media.cart[0], "carta.rom");
        std::strcpy(media.cart[1], "cartb.rom");
        headless_configure({});
    }
    void TearDown() override {
        machine_trash();
        rtc_time_source = saved_source;
        cwd.reset();
    }
    void start() { ASSERT_EQ(machine_start(), 1); }
    void run_frames(uint64_t n) {
        HeadlessConfig cfg;
        cfg.frames = n;
        headless_configure(cfg);
        machine_run();
    }
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
}

// Everything a load may touch, for before/after comparisons.
struct Capture {
    std::vector<uint8_t> bytes;
    template <class T>
    void add(const T& v) {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
};

Capture capture(bool with_timing = true) {
    Capture c;
    c.add(cpu);
    c.add(ppi);
    c.add(vdp);
    c.add(mem);
    c.add(carts);
    c.add(psg_shadow);
    c.add(opll_latch);
    c.add(ppi_port_c_cache);
    c.add(ppi_slot_cache);
    c.add(kanji);
    c.add(rtc.latch);
    c.add(rtc.mode);
    if (with_timing) c.add(timing.line);
    c.bytes.insert(c.bytes.end(), mem.ram, mem.ram + size_t(mem.ram_pages) * MEM_BLOCK_SIZE);
    c.bytes.insert(c.bytes.end(), vdp.vram, vdp.vram + vdp.vram_size);
    return c;
}

// What running the machine produces: CPU, RAM and VRAM.
std::vector<uint8_t> run_result() {
    Capture c;
    CpuState s = cpu;
    c.add(s);
    c.bytes.insert(c.bytes.end(), mem.ram, mem.ram + size_t(mem.ram_pages) * MEM_BLOCK_SIZE);
    c.bytes.insert(c.bytes.end(), vdp.vram, vdp.vram + vdp.vram_size);
    c.add(vdp.reg);
    return c.bytes;
}

int load_capturing(const std::string& path, std::string& out) {
    testing::internal::CaptureStdout();
    const int r = state_load(path.c_str());
    out = testing::internal::GetCapturedStdout();
    return r;
}

TEST_F(SnapshotFixture, DefaultMsx2SizeIsHeaderPlusRamPlusVram) {
    start();
    run_frames(30);
    ASSERT_EQ(state_save("a.sta"), 1);
    const std::string f = read_all("a.sta");
    EXPECT_EQ(f.size(), 1790u + 256u * 1024 + 128u * 1024);
    EXPECT_EQ(f.substr(0, 5), std::string("STE\x1A\x02", 5));
    EXPECT_EQ(uint8_t(f[5]), 16);
    EXPECT_EQ(uint8_t(f[6]), 8);
    const unsigned sum = uint8_t(f[7]) | unsigned(uint8_t(f[8])) << 8;
    EXPECT_EQ(sum, state_rom_checksum());
    for (int i = 9; i < 16; ++i) EXPECT_EQ(f[size_t(i)], 0);
}

TEST_F(SnapshotFixture, RoundTripRunsOnIdentically) {
    start();
    run_frames(120);
    ASSERT_EQ(state_save("a.sta"), 1);
    const Capture at_save = capture();
    run_frames(60);
    const std::vector<uint8_t> after_save = run_result();
    ASSERT_EQ(state_load("a.sta"), 1);
    EXPECT_EQ(std::memcmp(&cpu, at_save.bytes.data(), sizeof cpu), 0);
    run_frames(60);
    EXPECT_TRUE(run_result() == after_save);
}

TEST_F(SnapshotFixture, LoadRestoresEveryPart) {
    start();
    run_frames(60);
    ASSERT_EQ(state_save("a.sta"), 1);
    const Capture before = capture();
    run_frames(40);
    std::memset(mem.ram, 0x5A, 4096);
    vdp.vram[0] ^= 0xFF;
    ASSERT_EQ(state_load("a.sta"), 1);
    EXPECT_TRUE(capture().bytes == before.bytes);
}

TEST_F(SnapshotFixture, MissingFileFailsSilently) {
    start();
    std::string out;
    EXPECT_EQ(load_capturing("nothing.sta", out), 0);
    EXPECT_EQ(out, "");
}

TEST_F(SnapshotFixture, EveryFailureCodeLeavesTheMachineUntouched) {
    start();
    run_frames(30);
    ASSERT_EQ(state_save("a.sta"), 1);
    const std::string good = read_all("a.sta");
    run_frames(10);
    const Capture before = capture();

    struct Case {
        std::string content;
        const char* message;
    };
    std::string magic = good;
    magic[4] = 3;
    std::string other_sum = good;
    other_sum[7] = char(other_sum[7] ^ 1);
    std::string other_vram = good;
    other_vram[6] = 4;
    const size_t ram_end = 1790 + 256 * 1024;
    const Case cases[] = {
        {good.substr(0, 10), "WTF MSX:2295\n"},
        {magic, "WTF MSX:2299\n"},
        {other_sum, "WTF MSX:2301\n"},
        {other_vram, "WTF MSX:2303\n"},
        {good.substr(0, 40), "WTF MSX:2307\n"},
        {good.substr(0, 70), "WTF MSX:2309\n"},
        {good.substr(0, 100), "WTF MSX:2311\n"},
        {good.substr(0, 150), "WTF MSX:2313\n"},
        {good.substr(0, 200), "WTF MSX:2315\n"},
        {good.substr(0, 300), "WTF MSX:2317\n"},
        {good.substr(0, 400), "WTF MSX:2319\n"},
        {good.substr(0, 700), "WTF MSX:2321\n"},
        {good.substr(0, 1000), "WTF MSX:2323\n"},
        {good.substr(0, 5000), "WTF MSX:2327\n"},
        {good.substr(0, ram_end + 100), "WTF MSX:2329\n"},
        {good.substr(0, good.size() - 1), "WTF MSX:2329\n"},
    };
    for (const Case& c : cases) {
        write_all("bad.sta", c.content);
        std::string out;
        EXPECT_EQ(load_capturing("bad.sta", out), 0) << c.message;
        EXPECT_EQ(out, c.message);
        EXPECT_TRUE(capture().bytes == before.bytes) << c.message;
    }
}

TEST_F(SnapshotFixture, SnapshotOfAnotherCartridgeIsRefused) {
    std::string img(32 * 1024, '\0');
    img[0] = 'A';
    img[1] = 'B';
    write_all("carta.rom", img);
    start();
    run_frames(30);
    ASSERT_EQ(state_save("a.sta"), 1);
    machine_trash();
    img[100] = 7;
    write_all("carta.rom", img);
    settings_apply_defaults();
    start();
    run_frames(10);
    const Capture before = capture();
    std::string out;
    EXPECT_EQ(load_capturing("a.sta", out), 0);
    EXPECT_EQ(out, "WTF MSX:2301\n");
    EXPECT_TRUE(capture().bytes == before.bytes);
}

TEST_F(SnapshotFixture, SnapshotOfA128KMachineIsRefused) {
    settings.msx_ram_pages = 8;
    start();
    run_frames(30);
    ASSERT_EQ(state_save("small.sta"), 1);
    EXPECT_EQ(read_all("small.sta").size(), 1790u + 128u * 1024 + 128u * 1024);
    machine_trash();
    settings_apply_defaults();
    start();
    ASSERT_EQ(mem.ram_pages, 16u);
    run_frames(10);
    const Capture before = capture();
    std::string out;
    EXPECT_EQ(load_capturing("small.sta", out), 0);
    EXPECT_EQ(out, "WTF MSX:2303\n");
    EXPECT_TRUE(capture().bytes == before.bytes);
}

// The largest mapper, 256 pages (4 MB), does not fit the one-byte page count: it is stored as 0,
// and such a snapshot still loads (and is still refused by a smaller machine).
TEST_F(SnapshotFixture, SnapshotOfA4MBMapperLoadsBack) {
    settings.msx_ram_pages = 256;
    start();
    ASSERT_EQ(mem.ram_pages, 256u);
    run_frames(30);
    ASSERT_EQ(state_save("big.sta"), 1);
    const std::string file = read_all("big.sta");
    ASSERT_EQ(file.size(), 1790u + 4096u * 1024 + 128u * 1024);
    EXPECT_EQ(uint8_t(file[5]), 0);
    const Capture at_save = capture();
    run_frames(20);
    mem.ram[size_t(255) * MEM_BLOCK_SIZE] ^= 0xFF;
    ASSERT_EQ(state_load("big.sta"), 1);
    EXPECT_TRUE(capture().bytes == at_save.bytes);

    machine_trash();
    settings_apply_defaults();
    start();
    std::string out;
    EXPECT_EQ(load_capturing("big.sta", out), 0);
    EXPECT_EQ(out, "WTF MSX:2303\n");
}

void put32(std::string& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

TEST_F(SnapshotFixture, OutOfRangeValuesAreMasked) {
    start();
    run_frames(30);
    ASSERT_EQ(state_save("a.sta"), 1);
    std::string f = read_all("a.sta");
    const size_t mb = 766;
    for (size_t at = 0; at < 64; at += 4) put32(f, mb + at, 0xFFFFFFFF);
    for (size_t at = 64; at < 64 + 96; at += 4) put32(f, mb + at, 0xFFFFFFFF);
    for (size_t r = 0; r < 64; ++r) f[78 + r] = char(0xFF);
    for (size_t s = 0; s < 16; ++s) f[142 + s] = char(0xFF);
    for (size_t p = 0; p < 64; ++p) f[158 + p] = char(0xFF);
    write_all("wild.sta", f);
    ASSERT_EQ(state_load("wild.sta"), 1);

    for (int k = 0; k < 4; ++k) {
        EXPECT_LT(mem.page_slot[k], 4);
        EXPECT_LT(mem.page_subslot[k], 4);
        EXPECT_LE(mem.mapper_reg[k], mem.mapper_mask);
    }
    for (uint8_t* page : mem.page_read) {
        const bool in_ram = page >= mem.ram && page < mem.ram + size_t(mem.ram_pages) * MEM_BLOCK_SIZE;
        bool in_table = false;
        for (auto& p : mem.slot_table)
            for (auto& s : p)
                for (uint8_t* e : s) in_table |= e == page;
        EXPECT_TRUE(in_ram || in_table);
    }
    EXPECT_LT(vdp.reg[14], vdp.vram_pages);
    EXPECT_LE(vdp.vram_page_base + vdp.vram_addr, vdp.vram_mask);
    EXPECT_LT(vdp.mode, 14);
    EXPECT_LE(vdp.irq_pending, 3);
    EXPECT_LT(timing.line, 313);
    EXPECT_LE(kanji.address, 0x1FFFFu);
    EXPECT_LT(kanji.counter, 32);
    EXPECT_LT(rtc.latch, 16);
    for (uint32_t c : vdp.palette) EXPECT_LE(c, 0xFFFFFFu);
    // The machine keeps running on it.
    run_frames(5);
}

TEST_F(SnapshotFixture, FailedSaveKeepsTheOldFile) {
    start();
    write_all("keep.sta", "old content");
    ASSERT_EQ(mkdir("keep.sta.tmp", 0755), 0);
    EXPECT_EQ(state_save("keep.sta"), 0);
    EXPECT_EQ(read_all("keep.sta"), "old content");
    rmdir("keep.sta.tmp");
    EXPECT_EQ(state_save("keep.sta"), 1);
    EXPECT_EQ(read_all("keep.sta").size(), 1790u + 256u * 1024 + 128u * 1024);
    struct stat st;
    EXPECT_NE(stat("keep.sta.tmp", &st), 0);
}

} // namespace
