// The FM-PAC in slot 3-3 of a C-BIOS MSX2: ROM banks for images of one to four banks, the
// memory behind its key, the OPLL through memory, the memory's file, the registers in
// snapshots, and a probe cartridge that finds what it wrote after the program ran again.
#include "cpu/cpu.h"
#include "machine/fmpac.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "machine/snapshot.h"
#include "platform/headless.h"
#include "sound/opll.h"
#include "sound/snd_hub.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t BANK = 0x4000;

// Every byte of bank b's first 8 KB reads 40h + 2b, of its second 41h + 2b.
std::string marked_image(size_t bytes) {
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) s[i] = char(0x40 + 2 * ((i / BANK) & 0x0F) + ((i & 0x2000) ? 1 : 0));
    return s;
}
uint8_t marker(int bank, int half) { return uint8_t(0x40 + 2 * bank + half); }

struct FmPac : testing::Test {
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    void SetUp() override {
        if (!file_exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
        ASSERT_TRUE(prepare_run_dir(dir.path));
        cwd = std::make_unique<ScopedCwd>(dir.path);
        settings_apply_defaults();
        media = MediaNames{{"carta.rom", "cartb.rom"}, {"drivea.dsk", "driveb.dsk"}, "default.cas"};
        headless_configure({});
        fmpac_sram_bind("save/test.pac");  // a fresh, empty memory
    }
    void TearDown() override {
        if (!cwd) return;
        snd_close();
        machine_trash();
        fmpac_sram_bind("");  // written while the directory is still there, then unbound
        cwd.reset();
    }
    // A machine with `image` as fmpac.rom (none when empty), page 1 showing slot 3-3.
    void start(const std::string& image) {
        std::filesystem::remove("fmpac.rom");
        if (!image.empty()) write_file("fmpac.rom", image);
        ASSERT_EQ(machine_start(), 1);
        show_slot_3_3();
    }
    static void show_slot_3_3() {
        mem_set_subslot_reg(uint8_t((mem.subslot_reg & 0xF3) | 0x0C));
        mem_set_slot_reg(uint8_t((mem.slot_reg & 0xF3) | 0x0C));
    }
    static void key(uint8_t lo, uint8_t hi) {
        mem_write(0x5FFE, lo);
        mem_write(0x5FFF, hi);
    }
    static void open_key() { key(0x4D, 0x69); }
};

// ---- ROM banks -------------------------------------------------------------------------------

TEST_F(FmPac, BankRegisterSelectsAmongTheImagesBanks) {
    const struct {
        size_t bytes;
        int banks;  // 0: no FM-PAC
    } cases[] = {
        {16 * 1024, 1},  // C-BIOS's music ROM
        {32 * 1024, 2},
        {48 * 1024, 3},
        {64 * 1024, 4},
        {40 * 1024, 2},  // a partial bank is dropped
        {80 * 1024, 4},  // only four banks are addressed
        {8 * 1024, 0},   // shorter than a bank
        {0, 0},          // no file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        start(marked_image(c.bytes));
        for (int b = 0; b < 4; ++b) {
            SCOPED_TRACE(b);
            mem_write(0x7FF7, uint8_t(0xFC | b));  // bits 2-7 are not the bank's
            if (c.banks == 0) {
                for (uint16_t a : {0x4000, 0x7FF7}) EXPECT_EQ(mem_read(a), 0xFF);
                continue;
            }
            const int shown = b % c.banks;
            EXPECT_EQ(mem_read(0x4000), marker(shown, 0));
            EXPECT_EQ(mem_read(0x5FFF), marker(shown, 0));
            EXPECT_EQ(mem_read(0x6000), marker(shown, 1));
            EXPECT_EQ(mem_read(0x7FFF), marker(shown, 1));
        }
        machine_trash();
    }
}

// The registers answer only where page 1 shows slot 3-3; a reset puts bank 0 back.
TEST_F(FmPac, RegistersAnswerInSlot33AndResetToBankZero) {
    start(marked_image(4 * BANK));
    mem_set_slot_reg(uint8_t(mem.slot_reg & 0xF3));  // page 1: the BIOS in slot 0
    mem_write(0x7FF7, 2);
    show_slot_3_3();
    EXPECT_EQ(mem_read(0x4000), marker(0, 0));
    mem_write(0x7FF7, 2);
    EXPECT_EQ(mem_read(0x4000), marker(2, 0));
    mem_write(0xBFF7, 1);  // page 2 of slot 3-3 holds nothing
    EXPECT_EQ(mem_read(0x4000), marker(2, 0));
    machine_reset(false);
    show_slot_3_3();
    EXPECT_EQ(mem_read(0x6000), marker(0, 1));
}

// ---- the memory behind the key ------------------------------------------------------------

TEST_F(FmPac, KeyShowsTheMemoryOverTheLowerHalfOfTheBank) {
    start(marked_image(4 * BANK));
    mem_write(0x4000, 0x11);  // ROM: nothing happens
    key(0x4D, 0x00);
    EXPECT_EQ(mem_read(0x4000), marker(0, 0)) << "half a key shows nothing";
    key(0x00, 0x69);
    EXPECT_EQ(mem_read(0x4000), marker(0, 0));

    mem_write(0x5FFE, 0x4D);  // the second byte is already there: the order does not matter
    EXPECT_EQ(mem_read(0x4000), 0x00) << "an empty memory";
    EXPECT_EQ(mem_read(0x5FFE), 0x4D);
    EXPECT_EQ(mem_read(0x5FFF), 0x69);
    mem_write(0x4000, 0x11);
    mem_write(0x5FFD, 0x22);
    EXPECT_EQ(mem_read(0x4000), 0x11);
    EXPECT_EQ(mem_read(0x5FFD), 0x22);
    EXPECT_EQ(mem_read(0x6000), marker(0, 1)) << "the upper half stays ROM";
    mem_write(0x7FF7, 3);
    EXPECT_EQ(mem_read(0x4000), 0x11) << "a bank switch leaves the memory in place";
    EXPECT_EQ(mem_read(0x6000), marker(3, 1));
    EXPECT_EQ(fmpac_sram_data()[0], 0x11);
    EXPECT_EQ(fmpac_sram_data()[FMPAC_SRAM_SIZE - 1], 0x22);

    mem_write(0x5FFF, 0x68);
    EXPECT_EQ(mem_read(0x4000), marker(3, 0)) << "any other key hides it";
    mem_write(0x4000, 0x33);  // ROM again: ignored
    open_key();
    EXPECT_EQ(mem_read(0x4000), 0x11);

    machine_reset(false);
    show_slot_3_3();
    EXPECT_EQ(mem_read(0x4000), marker(0, 0)) << "a reset clears the key";
    open_key();
    EXPECT_EQ(mem_read(0x4000), 0x11) << "but the memory keeps its bytes";
}

TEST_F(FmPac, MemoryIsOnlyChangedByDifferentBytes) {
    start(marked_image(BANK));
    open_key();
    mem_write(0x4100, 0x00);  // what an empty memory holds
    EXPECT_FALSE(fmpac_sram_changed());
    mem_write(0x4100, 0x01);
    EXPECT_TRUE(fmpac_sram_changed());
}

TEST_F(FmPac, OpllRegistersThroughMemoryReachTheSameChip) {
    ASSERT_GT(snd_open(SND_DEFAULT_RATE, 0), 0);
    start(marked_image(BANK));
    auto chip_state = [] {
        std::vector<uint8_t> s;
        opll_save_state(snd_chips.opll, s);
        return s;
    };
    const uint8_t writes[][2] = {{0x30, 0x5F}, {0x10, 0xAB}, {0x20, 0x17}};
    snd_reset_chips();
    const std::vector<uint8_t> at_reset = chip_state();
    for (const auto& w : writes) {
        io_out(0x7C, w[0]);
        io_out(0x7D, w[1]);
    }
    const std::vector<uint8_t> through_ports = chip_state();
    snd_reset_chips();
    for (const auto& w : writes) {
        mem_write(0x7FF4, w[0]);
        mem_write(0x7FF5, w[1]);
    }
    EXPECT_NE(through_ports, at_reset);
    EXPECT_EQ(chip_state(), through_ports);
    EXPECT_EQ(opll_latch, 0x20) << "one register latch for both ways";
}

// ---- the memory's file ---------------------------------------------------------------------

std::string sram_bytes() { return std::string(reinterpret_cast<const char*>(fmpac_sram_data()), FMPAC_SRAM_SIZE); }

TEST_F(FmPac, FileOfTheRightSizeFillsTheMemoryAnythingElseGivesZeros) {
    start(marked_image(BANK));
    std::filesystem::create_directories("save");
    std::string content(FMPAC_SRAM_SIZE, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + 1);
    const struct {
        const char* name;
        std::string file;  // written as save/game.pac before the bind
        bool exists;
        bool taken;
    } cases[] = {
        {"right size", content, true, true},
        {"no file", "", false, false},
        {"empty file", "", true, false},
        {"one byte short", content.substr(1), true, false},
        {"one byte long", content + "x", true, false},
        {"with the key bytes", content + "Mi", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("save/game.pac");
        std::filesystem::remove("save/game.pac.bak");
        if (c.exists) write_file("save/game.pac", c.file);
        fmpac_sram_bind("save/game.pac");
        EXPECT_EQ(sram_bytes(), c.taken ? content : std::string(FMPAC_SRAM_SIZE, '\0'));
        EXPECT_FALSE(fmpac_sram_changed());
        EXPECT_EQ(file_exists("save/game.pac"), c.exists) << "binding writes nothing";
        if (c.exists) {
            EXPECT_EQ(read_file("save/game.pac"), c.file);
        }

        // The first write keeps a file of another size beside the new one.
        open_key();
        mem_write(0x4000, 0x99);
        fmpac_sram_bind("save/other.pac");
        std::string expected = c.taken ? content : std::string(FMPAC_SRAM_SIZE, '\0');
        expected[0] = char(0x99);
        EXPECT_EQ(read_file("save/game.pac"), expected);
        EXPECT_EQ(file_exists("save/game.pac.bak"), c.exists && !c.taken);
        if (c.exists && !c.taken) {
            EXPECT_EQ(read_file("save/game.pac.bak"), c.file);
        }
        EXPECT_FALSE(file_exists("save/game.pac.tmp"));
    }
}

TEST_F(FmPac, MemoryIsWrittenOnlyWhenChangedAndFollowsTheBoundFile) {
    start(marked_image(BANK));
    fmpac_sram_bind("save/a.pac");
    open_key();
    EXPECT_TRUE(fmpac_sram_flush());
    EXPECT_FALSE(file_exists("save/a.pac")) << "nothing changed, nothing written";

    // The save directory is made when it is missing.
    ASSERT_FALSE(file_exists("save"));
    mem_write(0x4000, 0xA1);
    fmpac_sram_bind("save/b.pac");  // a's change is written, b read
    ASSERT_EQ(read_file("save/a.pac").size(), FMPAC_SRAM_SIZE);
    EXPECT_EQ(uint8_t(read_file("save/a.pac")[0]), 0xA1);
    EXPECT_EQ(mem_read(0x4000), 0x00) << "the CPU sees b's memory at once";
    mem_write(0x4001, 0xB2);

    fmpac_sram_bind("save/b.pac");  // the same file: written, and the memory stays
    EXPECT_EQ(uint8_t(read_file("save/b.pac")[1]), 0xB2);
    EXPECT_EQ(mem_read(0x4001), 0xB2);

    fmpac_sram_bind("save/a.pac");
    EXPECT_EQ(mem_read(0x4000), 0xA1);
    EXPECT_EQ(mem_read(0x4001), 0x00);

    // Tear-down writes a change; nothing is written without one.
    mem_write(0x5FFD, 0xA3);
    machine_trash();
    EXPECT_EQ(uint8_t(read_file("save/a.pac")[FMPAC_SRAM_SIZE - 1]), 0xA3);
    std::filesystem::remove("save/a.pac");
    machine_trash();
    EXPECT_FALSE(file_exists("save/a.pac"));
}

TEST_F(FmPac, FailedWriteKeepsTheChangePendingAndTheOldFile) {
    start(marked_image(BANK));
    std::filesystem::create_directories("save");
    write_file("save/keep.pac", std::string(FMPAC_SRAM_SIZE, 'k'));
    fmpac_sram_bind("save/keep.pac");
    open_key();
    mem_write(0x4000, 0x01);
    std::filesystem::create_directory("save/keep.pac.tmp");  // the temporary file cannot be made
    EXPECT_FALSE(fmpac_sram_flush());
    EXPECT_TRUE(fmpac_sram_changed());
    EXPECT_EQ(read_file("save/keep.pac"), std::string(FMPAC_SRAM_SIZE, 'k'));
    fmpac_sram_bind("save/keep.pac");  // the game named again: its file is not read over the change
    EXPECT_TRUE(fmpac_sram_changed());
    EXPECT_EQ(mem_read(0x4000), 0x01);
    std::filesystem::remove("save/keep.pac.tmp");
    EXPECT_TRUE(fmpac_sram_flush());
    EXPECT_FALSE(fmpac_sram_changed());
    EXPECT_EQ(read_file("save/keep.pac")[0], '\x01');
}

// ---- snapshots -----------------------------------------------------------------------------

// The registers come back with a snapshot; the memory does not go back to what it held then
// (it is the game's file, as a disk is).
TEST_F(FmPac, SnapshotKeepsTheRegistersNotTheMemory) {
    start(marked_image(4 * BANK));
    open_key();
    mem_write(0x7FF7, 2);
    mem_write(0x4000, 0x55);
    ASSERT_EQ(state_save("a.sta"), 1);
    mem_write(0x4000, 0x66);
    mem_write(0x7FF7, 1);
    key(0, 0);
    ASSERT_EQ(state_load("a.sta"), 1);
    show_slot_3_3();
    EXPECT_EQ(mem_read(0x4000), 0x66);
    EXPECT_EQ(mem_read(0x5FFF), 0x69);
    EXPECT_EQ(mem_read(0x6000), marker(2, 1));

    // A file of the layout alone (older than the FM-PAC's record): bank 0, memory hidden.
    const std::string f = read_file("a.sta");
    write_file("old.sta", f.substr(0, STATE_HEADER_SIZE + size_t(mem.ram_pages + vdp.vram_pages) * MEM_BLOCK_SIZE));
    ASSERT_EQ(state_load("old.sta"), 1);
    show_slot_3_3();
    EXPECT_EQ(mem_read(0x4000), marker(0, 0));
    EXPECT_EQ(mem_read(0x6000), marker(0, 1));
}

// ---- through the whole program -------------------------------------------------------------

// The probe cartridge finds the FM-PAC (C-BIOS's music ROM) in slot 3-3, opens the memory,
// reports its first and last bytes and writes new ones; the program ends at --until and the
// memory is in the game's file, where the next run finds it.
TEST(FmPacProgram, MemoryWrittenInOneRunReadsBackInTheNext) {
    if (!file_exists(POCKETMSX_CBIOS_DIR "/cbios_music.rom")) GTEST_SKIP() << "needs C-BIOS";
    TempDir dir;
    ASSERT_TRUE(prepare_run_dir(dir.path, true));
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/pac_sram.rom", dir.file("carta.rom"));
    auto run = [&dir] {
        // The first frame opens the main menu; Y leaves it.
        const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--press", "Y@1300", "--until", "6000"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    EXPECT_EQ(run(), "ROM 41\nKEY 4D69\nOLD 0000\nNEW A55A\nHID 41\n");
    std::string expected(FMPAC_SRAM_SIZE, '\0');
    expected.front() = char(0xA5);
    expected.back() = char(0x5A);
    EXPECT_EQ(read_file(dir.file("save/carta.pac")), expected);
    EXPECT_EQ(run(), "ROM 41\nKEY 4D69\nOLD A55A\nNEW A55A\nHID 41\n");
}

} // namespace
