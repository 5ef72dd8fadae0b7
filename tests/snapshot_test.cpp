// Snapshots on a C-BIOS MSX2: the file layout and its extension block, the round trip (also of
// the sound chips and the command engine), every refusal leaving the machine exactly as it was,
// out-of-range values masked, hostile CPU fields, files without or with a damaged extension
// block, and a failed save keeping the old file.
#include "cpu/cpu.h"
#include "machine/cartridge.h"
#include "machine/io_ports.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/settings.h"
#include "machine/snapshot.h"
#include "machine/timing.h"
#include "audio_analysis.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"
#include "test_support.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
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
        snd_close();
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

uint32_t get32(const std::string& f, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(f[at + size_t(i)]);
    return v;
}

void put32(std::string& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

// The default MSX2's layout: header, RAM and VRAM end here; the extension block follows.
constexpr size_t LAYOUT_END = 1790 + 256 * 1024 + 128 * 1024;

// The extension block at `at`: tag, version, size and CRC-32 of the body, as zlib computes it.
testing::AssertionResult is_extension_block(const std::string& f, size_t at) {
    if (f.size() < at + 16) return testing::AssertionFailure() << "no room for the header";
    if (f.substr(at, 6) != std::string("XST\x1A\x01\x00", 6)) return testing::AssertionFailure() << "tag";
    const uint32_t size = get32(f, at + 8);
    if (f.size() != at + 16 + size) return testing::AssertionFailure() << "body size " << size;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(f.data() + at + 16), uInt(size));
    if (get32(f, at + 12) != crc) return testing::AssertionFailure() << "CRC";
    return testing::AssertionSuccess();
}

// The records of the extension block at `at`: name and payload offset, in file order.
std::vector<std::pair<std::string, size_t>> records(const std::string& f, size_t at) {
    std::vector<std::pair<std::string, size_t>> r;
    for (size_t p = at + 16; p + 8 <= f.size(); p += 8 + get32(f, p + 4)) r.emplace_back(f.substr(p, 4), p + 8);
    return r;
}

// The documented layout is where it was; the extension block follows VRAM.
TEST_F(SnapshotFixture, DefaultMsx2FileIsTheLayoutThenTheExtensionBlock) {
    start();
    run_frames(30);
    ASSERT_EQ(state_save("a.sta"), 1);
    const std::string f = read_all("a.sta");
    EXPECT_EQ(f.substr(0, 5), std::string("STE\x1A\x02", 5));
    EXPECT_EQ(uint8_t(f[5]), 16);
    EXPECT_EQ(uint8_t(f[6]), 8);
    const unsigned sum = uint8_t(f[7]) | unsigned(uint8_t(f[8])) << 8;
    EXPECT_EQ(sum, state_rom_checksum());
    for (int i = 9; i < 16; ++i) EXPECT_EQ(f[size_t(i)], 0);
    EXPECT_EQ(f.compare(LAYOUT_END - 128 * 1024, 128 * 1024,
                        std::string(reinterpret_cast<const char*>(vdp.vram), 128 * 1024)), 0);
    EXPECT_TRUE(is_extension_block(f, LAYOUT_END));
    // Without sound chips (never opened here) only the command engine has a record.
    const auto recs = records(f, LAYOUT_END);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].first, "VCMD");

    ASSERT_GT(snd_open(SND_DEFAULT_RATE, 0), 0);
    ASSERT_EQ(state_save("b.sta"), 1);
    const std::string g = read_all("b.sta");
    EXPECT_TRUE(is_extension_block(g, LAYOUT_END));
    std::vector<std::string> names;
    for (const auto& r : records(g, LAYOUT_END)) names.push_back(r.first);
    EXPECT_EQ(names, (std::vector<std::string>{"VCMD", "PSG ", "SCC ", "OPLL", "MAUD"}));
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

// A snapshot saved in the blank of a 50 Hz frame (the European C-BIOS sets R#9 bit 1) goes on at
// 313 lines in a machine running 60 Hz frames: its line stays, cycles per frame follow at once.
TEST_F(SnapshotFixture, LoadedFrameRunsAtItsOwnLength) {
    start();
    run_frames(120);
    ASSERT_EQ(vdp.reg[9] & 0x02, 0x02);
    while (timing.line != 290) machine_tick();
    ASSERT_EQ(state_save("a.sta"), 1);
    vdp_write_reg(9, uint8_t(vdp.reg[9] & ~0x02));
    run_frames(2);
    ASSERT_EQ(timing.frame_lines, 262);
    ASSERT_EQ(state_load("a.sta"), 1);
    EXPECT_EQ(timing.frame_lines, 313);
    EXPECT_EQ(machine_cfg.cycles_per_frame, 71364);
    EXPECT_EQ(timing.line, 290);
    // The frame ends at its own last line, and the next is as long.
    int last = timing.line;
    while (timing.line != 0) {
        machine_tick();
        last = std::max(last, timing.line);
    }
    EXPECT_EQ(last, 312);
    run_frames(1);
    EXPECT_EQ(timing.frame_lines, 313);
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
        {good.substr(0, LAYOUT_END - 1), "WTF MSX:2329\n"},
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
    EXPECT_TRUE(is_extension_block(read_all("small.sta"), 1790u + 128u * 1024 + 128u * 1024));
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
    ASSERT_TRUE(is_extension_block(file, 1790u + 4096u * 1024 + 128u * 1024));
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
    EXPECT_TRUE(is_extension_block(read_all("keep.sta"), LAYOUT_END));
    struct stat st;
    EXPECT_NE(stat("keep.sta.tmp", &st), 0);
}

// ---- the sound chips and the command engine ------------------------------------------------------

void psg(uint8_t r, uint8_t v) { snd_psg_write(r, v); }
void opll(uint8_t r, uint8_t v) { snd_opll_write(r, v); }
void msxaudio(uint8_t r, uint8_t v) {
    snd_msxaudio_write(0, r);
    snd_msxaudio_write(1, v);
}

// Each chip set going the way a game sets it: a tone, a waveform, an instrument, a sample.
struct ChipCase {
    const char* name;
    void (*setup)();
    int16_t (*render)();
};
const ChipCase CHIP_CASES[] = {
    {"PSG tone and envelope",
     [] {
         psg(0, 0x00), psg(1, 0x01), psg(2, 0x37), psg(3, 0x02);  // A at period 0x100, B at 0x237
         psg(7, 0x3C), psg(8, 0x0F), psg(9, 0x10);                // B follows the envelope
         psg(11, 0x00), psg(12, 0x04), psg(13, 0x0E);             // triangle
     },
     [] { return psg_render_sample(snd_chips.psg); }},
    {"SCC waveform",
     [] {
         for (int i = 0; i < 32; ++i) snd_scc_write(uint16_t(0x9800 + i), uint8_t(i * 8 - 128));
         for (int i = 0; i < 32; ++i) snd_scc_write(uint16_t(0x9820 + i), uint8_t(i < 16 ? 0x70 : 0x90));
         snd_scc_write(0x9880, 0x40), snd_scc_write(0x9881, 0x01), snd_scc_write(0x9882, 0x90);
         snd_scc_write(0x988A, 0x0F), snd_scc_write(0x988B, 0x0A), snd_scc_write(0x988F, 0x03);
     },
     [] { return scc_render_sample(snd_chips.scc); }},
    {"OPLL custom instrument keyed on",
     [] {
         const uint8_t patch[8] = {0x21, 0x61, 0x12, 0x07, 0xF2, 0xF4, 0x24, 0x16};
         for (uint8_t r = 0; r < 8; ++r) opll(r, patch[r]);
         opll(0x30, 0x00), opll(0x10, 0xAC), opll(0x20, 0x38);  // instrument 0, key on, sustain
         opll(0x31, 0x30), opll(0x11, 0x20), opll(0x21, 0x15);  // instrument 3 beside it
     },
     [] { return opll_render_sample(snd_chips.opll); }},
    {"MSX-AUDIO FM note and ADPCM sample",
     [] {
         msxaudio(0x20, 0x21), msxaudio(0x23, 0x01), msxaudio(0x40, 0x18), msxaudio(0x43, 0x00);
         msxaudio(0x60, 0xF3), msxaudio(0x63, 0xF2), msxaudio(0x80, 0x25), msxaudio(0x83, 0x16);
         msxaudio(0xC0, 0x06), msxaudio(0xA0, 0x41), msxaudio(0xB0, 0x32);  // key on
         msxaudio(0x09, 0x00), msxaudio(0x0A, 0x00), msxaudio(0x0B, 0x40), msxaudio(0x0C, 0x00);
         for (int i = 0; i < 0x100; ++i) msxaudio(0x0F, uint8_t(i * 37 + 11));
         msxaudio(0x09, 0x00), msxaudio(0x0A, 0x00);
         msxaudio(0x10, 0x00), msxaudio(0x11, 0x20), msxaudio(0x12, 0xFF);
         msxaudio(0x07, 0x90);  // play, repeating
     },
     [] { return msxaudio_render_sample(snd_chips.msxaudio); }},
};

std::vector<int16_t> render(const ChipCase& c, int n) {
    std::vector<int16_t> out{};
    out.resize(size_t(n));
    for (int16_t& v : out) v = c.render();
    return out;
}

bool varies(const std::vector<int16_t>& s) { return std::adjacent_find(s.begin(), s.end(), std::not_equal_to<>()) != s.end(); }

// Every chip set going, a moment of sound, and the save: the file then holds all four.
struct ChipFixture : SnapshotFixture {
    void SetUp() override {
        SnapshotFixture::SetUp();
        start();
        ASSERT_GT(snd_open(SND_DEFAULT_RATE, 0), 0);
        ASSERT_TRUE(snd_chips.psg && snd_chips.scc && snd_chips.opll && snd_chips.msxaudio);
        for (const ChipCase& c : CHIP_CASES) c.setup();
        for (const ChipCase& c : CHIP_CASES) render(c, 3000);
    }
    // Writes that leave every chip elsewhere than at the save.
    static void disturb() {
        for (const ChipCase& c : CHIP_CASES) render(c, 777);
        psg(8, 0x03), psg(0, 0x55);
        snd_scc_write(0x9800, 0x7F), snd_scc_write(0x9880, 0x10);
        opll(0x00, 0x05), opll(0x20, 0x00);
        msxaudio(0xB0, 0x00), msxaudio(0x07, 0x01);
    }
};

// What the machine would have played on is what it plays after the load, sample for sample.
TEST_F(ChipFixture, EachChipSoundsOnAsSavedAfterALoad) {
    ASSERT_EQ(state_save("a.sta"), 1);
    std::vector<std::vector<int16_t>> on;
    for (const ChipCase& c : CHIP_CASES) on.push_back(render(c, 6000));
    disturb();
    ASSERT_EQ(state_load("a.sta"), 1);
    for (size_t k = 0; k < std::size(CHIP_CASES); ++k) {
        SCOPED_TRACE(CHIP_CASES[k].name);
        EXPECT_TRUE(varies(on[k]));
        EXPECT_TRUE(render(CHIP_CASES[k], 6000) == on[k]);
    }
}

// A file of the documented layout alone: the load leaves every chip as a reset leaves it.
TEST_F(ChipFixture, FileWithoutExtensionBlockLoadsWithChipsAtReset) {
    ASSERT_EQ(state_save("a.sta"), 1);
    write_all("old.sta", read_all("a.sta").substr(0, LAYOUT_END));
    snd_reset_chips();
    std::vector<std::vector<int16_t>> at_reset;
    for (const ChipCase& c : CHIP_CASES) at_reset.push_back(render(c, 3000));

    // Playing again (the same writes, so a reset keeps what it keeps of them as above).
    for (const ChipCase& c : CHIP_CASES) c.setup();
    for (const ChipCase& c : CHIP_CASES) render(c, 1000);
    ASSERT_EQ(state_load("old.sta"), 1);
    for (size_t k = 0; k < std::size(CHIP_CASES); ++k) {
        SCOPED_TRACE(CHIP_CASES[k].name);
        EXPECT_TRUE(render(CHIP_CASES[k], 3000) == at_reset[k]);
    }
}

// A cut, foreign or damaged block is ignored as a whole (the chips start from reset); a record
// its device refuses leaves that device at reset and the others restored.
TEST_F(ChipFixture, DamagedExtensionBlockIsIgnored) {
    ASSERT_EQ(state_save("a.sta"), 1);
    const std::string good = read_all("a.sta");
    std::vector<std::vector<int16_t>> on;
    for (const ChipCase& c : CHIP_CASES) on.push_back(render(c, 2000));
    snd_reset_chips();
    std::vector<std::vector<int16_t>> at_reset;
    for (const ChipCase& c : CHIP_CASES) at_reset.push_back(render(c, 2000));

    const auto recs = records(good, LAYOUT_END);
    auto with = [&](const std::function<void(std::string&)>& change, bool fix_crc) {
        std::string f = good;
        change(f);
        if (fix_crc) {
            const size_t size = f.size() - LAYOUT_END - 16;
            put32(f, LAYOUT_END + 12, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(f.data() + LAYOUT_END + 16), uInt(size))));
        }
        return f;
    };
    ASSERT_EQ(recs.size(), 5u);
    ASSERT_EQ(recs[1].first, "PSG ");
    ASSERT_EQ(recs[4].first, "MAUD");
    const size_t psg_at = recs[1].second, msxaudio_at = recs[4].second;
    constexpr int ALL = -1;  // every chip at reset
    struct Case {
        const char* name;
        std::string file;
        int at_reset;  // the chip (index in CHIP_CASES) left at reset, or ALL
    };
    const Case cases[] = {
        {"cut in the header", good.substr(0, LAYOUT_END + 10), ALL},
        {"cut in the body", good.substr(0, good.size() - 100), ALL},
        {"body byte changed", with([&](std::string& f) { f[psg_at + 20] ^= 1; }, false), ALL},
        {"other tag", with([](std::string& f) { f[LAYOUT_END] = 'Y'; }, false), ALL},
        {"later version", with([](std::string& f) { f[LAYOUT_END + 4] = 2; }, false), ALL},
        {"body size beyond the file", with([](std::string& f) { put32(f, LAYOUT_END + 8, 0xFFFFFFF0u); }, false), ALL},
        {"foreign bytes after VRAM", good.substr(0, LAYOUT_END) + std::string(300, '\x5A'), ALL},
        {"record size beyond the body", with([&](std::string& f) { put32(f, psg_at - 4, 0x7FFFFFFF); }, true), ALL},
        // Valid CRCs over records a device refuses: that device alone starts from reset.
        {"PSG envelope step 99", with([&](std::string& f) { f[psg_at + 16 + 3 * 15 + 4] = 99; }, true), 0},
        {"PSG record of an unknown name", with([&](std::string& f) { f.replace(psg_at - 8, 4, "ZZZZ"); }, true), 0},
        {"MSX-AUDIO frequency word 0xFFFF",
         with([&](std::string& f) { f[msxaudio_at + 41] = f[msxaudio_at + 42] = char(0xFF); }, true), 3},
        {"MSX-AUDIO record with bytes after its sample memory",
         with([&](std::string& f) {
             f.append(4, '\0');
             put32(f, msxaudio_at - 4, get32(f, msxaudio_at - 4) + 4);
             put32(f, LAYOUT_END + 8, get32(f, LAYOUT_END + 8) + 4);
         }, true), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disturb();
        write_all("bad.sta", c.file);
        std::string out;
        ASSERT_EQ(load_capturing("bad.sta", out), 1);
        EXPECT_EQ(out, "");
        for (size_t k = 0; k < std::size(CHIP_CASES); ++k) {
            SCOPED_TRACE(CHIP_CASES[k].name);
            const bool reset = c.at_reset == ALL || c.at_reset == int(k);
            EXPECT_TRUE(render(CHIP_CASES[k], 2000) == (reset ? at_reset[k] : on[k]));
        }
    }
}

// HMMV over most of a graphic 7 screen runs for many lines.
void start_long_command() {
    vdp_write_reg(0, 0x0E);
    vdp_write_reg(1, 0x40);
    const uint8_t regs[] = {0, 0, 0, 0, 8, 0, 10, 0, 0, 1, 200, 0, 0x5A, 0};  // R#32..R#45
    for (int r = 0; r < 14; ++r) vdp_write_reg(32 + r, regs[r]);
    vdp_write_reg(46, 0xC0);
}

std::string vram_now() { return std::string(reinterpret_cast<const char*>(vdp.vram), vdp.vram_size); }

TEST_F(SnapshotFixture, CommandEngineMidCommandRunsOnAfterALoad) {
    start();
    start_long_command();
    for (int i = 0; i < 50; ++i) vdp_command_slice();
    ASSERT_TRUE(vdp_cmd.step);
    ASSERT_EQ(state_save("a.sta"), 1);
    for (int i = 0; i < 200; ++i) vdp_command_slice();
    const std::string vram_on = vram_now();
    const uint8_t s2_on = vdp.status[2];
    // Meanwhile another command, and a file of the documented layout alone.
    vdp_write_reg(46, 0x00);
    write_all("old.sta", read_all("a.sta").substr(0, LAYOUT_END));

    ASSERT_EQ(state_load("a.sta"), 1);
    EXPECT_TRUE(vdp_cmd.step);
    EXPECT_TRUE(vdp.status[2] & 0x01);
    for (int i = 0; i < 200; ++i) vdp_command_slice();
    EXPECT_TRUE(vram_now() == vram_on);
    EXPECT_EQ(vdp.status[2], s2_on);

    // Without the engine's record the command is gone, and CE no longer keeps the CPU waiting.
    ASSERT_EQ(state_load("old.sta"), 1);
    EXPECT_FALSE(vdp_cmd.step);
    EXPECT_FALSE(vdp.status[2] & 0x01);
    const std::string vram_loaded = vram_now();
    for (int i = 0; i < 200; ++i) vdp_command_slice();
    EXPECT_TRUE(vram_now() == vram_loaded);
}

// ---- hostile CPU fields --------------------------------------------------------------------------

constexpr size_t CPU_AT = 16;
constexpr size_t CYCLES_PER_PERIOD_AT = CPU_AT + 28, CYCLES_LEFT_AT = CPU_AT + 32, CYCLES_SAVED_AT = CPU_AT + 36;
constexpr size_t PENDING_AT = CPU_AT + 40, INT_STATE_AT = CPU_AT + 24, PC_AT = CPU_AT + 12;

// C-BIOS waits in HALT, whose budget handling hides what follows: the CPU as woken, on the
// instruction after it.
void awake(std::string& f) {
    if (!(f[INT_STATE_AT] & INTF_HALTED)) return;
    f[INT_STATE_AT] = char(f[INT_STATE_AT] & ~INTF_HALTED);
    const uint16_t pc = uint16_t(uint8_t(f[PC_AT]) | uint8_t(f[PC_AT + 1]) << 8) + 1;
    f[PC_AT] = char(pc & 0xFF), f[PC_AT + 1] = char(pc >> 8);
}

struct CpuCase {
    const char* name;
    void (*change)(std::string&);
};
const CpuCase HOSTILE_CPU[] = {
    {"quit request pending", [](std::string& f) { f[PENDING_AT] = char(0xFE), f[PENDING_AT + 1] = char(0xFF); }},
    {"NMI pending", [](std::string& f) { f[PENDING_AT] = char(0xFD), f[PENDING_AT + 1] = char(0xFF); }},
    {"largest budget left", [](std::string& f) { put32(f, CYCLES_LEFT_AT, INT32_MAX); }},
    {"most negative budget left", [](std::string& f) { put32(f, CYCLES_LEFT_AT, uint32_t(INT32_MIN)); }},
    {"largest period", [](std::string& f) { put32(f, CYCLES_PER_PERIOD_AT, INT32_MAX); }},
    {"period 0", [](std::string& f) { put32(f, CYCLES_PER_PERIOD_AT, 0); }},
    {"negative period", [](std::string& f) { put32(f, CYCLES_PER_PERIOD_AT, uint32_t(-5000)); }},
    {"EI delay with the largest parked budget",
     [](std::string& f) {
         f[INT_STATE_AT] = char(f[INT_STATE_AT] | INTF_EI_DELAY);
         put32(f, CYCLES_SAVED_AT, INT32_MAX);
     }},
    {"EI delay with the most negative parked budget",
     [](std::string& f) {
         f[INT_STATE_AT] = char(f[INT_STATE_AT] | INTF_EI_DELAY);
         put32(f, CYCLES_SAVED_AT, uint32_t(INT32_MIN));
     }},
};

// A file's run-loop fields cannot end the program or overflow the budget: the machine runs on.
TEST_F(SnapshotFixture, HostileCpuFieldsDoNotStopOrOverflowTheRunLoop) {
    start();
    run_frames(30);
    ASSERT_EQ(state_save("a.sta"), 1);
    const std::string good = read_all("a.sta");
    for (const CpuCase& c : HOSTILE_CPU) {
        SCOPED_TRACE(c.name);
        std::string f = good;
        awake(f);
        c.change(f);
        write_all("bad.sta", f);
        ASSERT_EQ(state_load("bad.sta"), 1);
        EXPECT_TRUE(cpu.pending_vector == 0xFF || cpu.pending_vector == CPU_NO_IRQ);
        EXPECT_GT(cpu.cycles_per_period, 0);
        EXPECT_LE(cpu.cycles_per_period, 228 + 71364);
        EXPECT_LE(std::abs(int64_t(cpu.cycles_left)), 228 + 71364);
        EXPECT_LE(std::abs(int64_t(cpu.cycles_saved)), 228 + 71364);
        run_frames(3);
        EXPECT_EQ(headless_stats().frames, 3u);
    }
    // The same file unchanged keeps the budget it was saved with.
    write_all("good.sta", good);
    ASSERT_EQ(state_load("good.sta"), 1);
    EXPECT_EQ(cpu.cycles_per_period, int32_t(get32(good, CYCLES_PER_PERIOD_AT)));
    EXPECT_EQ(cpu.cycles_left, int32_t(get32(good, CYCLES_LEFT_AT)));
    EXPECT_EQ(cpu.cycles_saved, int32_t(get32(good, CYCLES_SAVED_AT)));
}

// ---- through the program: the resume file ----------------------------------------------------------

// The frame count that --stats writes to standard error; 0 when missing.
unsigned long long frames_of(const RunResult& r) {
    const size_t at = r.err.find("frames=");
    return at == std::string::npos ? 0 : std::stoull(r.err.substr(at + 7));
}

// ---- the SCC window of a Konami SCC cartridge -----------------------------------------------------

// A 128 KB image (block b filled with 0x80 + b) as a Konami SCC cartridge A, shown at
// 0x4000-0xBFFF, the sound chips open.
struct SccWindowFixture : SnapshotFixture {
    void SetUp() override {
        SnapshotFixture::SetUp();
        std::string img(128 * 1024, '\0');
        for (size_t i = 0; i < img.size(); ++i) img[i] = char(0x80 + i / CART_BLOCK_SIZE);
        img[0] = 'A', img[1] = 'B';
        write_all("carta.rom", img);
        start();
        ASSERT_GT(snd_open(SND_DEFAULT_RATE, 0), 0);
        carts[0].cart_type = CART_KONAMI5;
        show_cartridge();
    }
    // Page 0 the BIOS, pages 1 and 2 cartridge A, page 3 slot 3.
    static void show_cartridge() { mem_set_slot_reg(0xD4); }
};

// Open or closed, the window is as saved after a load, and open it shows the saved chip.
TEST_F(SccWindowFixture, WindowFollowsALoad) {
    mem_write(0x9000, 0x3F);
    mem_write(0x9800, 0x55), mem_write(0x9F01, 0xAA);
    ASSERT_EQ(state_save("open.sta"), 1);
    const std::string open = read_all("open.sta");
    bool has_record = false;
    for (const auto& r : records(open, LAYOUT_END)) has_record = has_record || r.first == "CART";
    EXPECT_TRUE(has_record);

    mem_write(0x9800, 0x11), mem_write(0x9000, 0x02);
    ASSERT_EQ(mem_read(0x9800), 0x82);
    ASSERT_EQ(state_load("open.sta"), 1);
    EXPECT_TRUE(carts[0].scc_window);
    EXPECT_EQ(mem_read(0x9800), 0x55);
    EXPECT_EQ(mem_read(0x9E01), 0xAA);
    EXPECT_EQ(mem_read(0x8000), 0x8F);  // block 3Fh & 15

    mem_write(0x9000, 0x02);
    ASSERT_EQ(state_save("closed.sta"), 1);
    mem_write(0x9000, 0x3F);
    ASSERT_EQ(state_load("closed.sta"), 1);
    EXPECT_FALSE(carts[0].scc_window);
    EXPECT_EQ(mem_read(0x9800), 0x82);

    // A file of the layout alone: its bank registers, the window closed.
    write_all("old.sta", open.substr(0, LAYOUT_END));
    mem_write(0x9000, 0x3F);
    ASSERT_EQ(state_load("old.sta"), 1);
    EXPECT_FALSE(carts[0].scc_window);
    EXPECT_EQ(mem_read(0x9800), 0x8F);
}

// A reset keeps the bank registers, so an open window stays open and shows the reset chip
// (positions 0 to 4 cleared, the rest kept).
TEST_F(SccWindowFixture, ResetKeepsTheWindowWithTheResetChip) {
    mem_write(0x9000, 0x3F);
    mem_write(0x9800, 0x55), mem_write(0x9805, 0x44);
    machine_reset(false);
    EXPECT_TRUE(carts[0].scc_window);
    show_cartridge();
    EXPECT_EQ(mem_read(0x9800), 0x00);
    EXPECT_EQ(mem_read(0x9805), 0x44);
    EXPECT_EQ(mem_read(0x9A05), 0x44);
}


struct ResumeFixture : SnapshotFixture {
    // Writes carta.sta, the file the program resumes at start, from the machine here.
    void save_resume_file(void (*change)(std::string&) = nullptr) {
        ASSERT_EQ(state_save("carta.sta"), 1);
        if (change) {
            std::string f = read_all("carta.sta");
            awake(f);
            change(f);
            write_all("carta.sta", f);
        }
        machine_trash();
    }
    RunResult run_program_for(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--dir", dir.path, "--stats", "--press", "Y@1200"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program("pocketmsx-run", args);
    }
};

// The PSG tone and the SCC waveform of the saved session play on after the program resumes
// (C-BIOS, waiting for a cartridge, writes neither).
TEST_F(ResumeFixture, ResumedProgramPlaysTheSavedTones) {
    start();
    ASSERT_GT(snd_open(SND_DEFAULT_RATE, 0), 0);
    run_frames(60);
    psg(0, 0x00), psg(1, 0x01), psg(7, 0x3E), psg(8, 0x0F);  // A: 3579545 / (16 * 2 * 256) Hz
    save_resume_file();
    const RunResult r = run_program_for({"--until", "5000", "--wav", dir.file("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav w = read_wav(dir.file("out.wav"));
    ASSERT_GT(w.left.size(), size_t(3 * PLAT_AUDIO_RATE));
    const Tone t = measure_tone(w.left, size_t(1 * PLAT_AUDIO_RATE), size_t(3 * PLAT_AUDIO_RATE), PLAT_AUDIO_RATE);
    EXPECT_GT(t.ac_rms, 500.0);
    EXPECT_NEAR(t.freq, 3579545.0 / (32 * 256), 2.0);
}

// A resume file with hostile run-loop fields starts a program that runs its frames.
TEST_F(ResumeFixture, HostileResumeFileDoesNotEndTheProgram) {
    for (const CpuCase& c : HOSTILE_CPU) {
        SCOPED_TRACE(c.name);
        start();
        run_frames(20);
        save_resume_file(c.change);
        settings_apply_defaults();
        const RunResult r = run_program_for({"--frames", "100"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(frames_of(r), 100u) << r.err;
    }
}

} // namespace
