// Machine start on C-BIOS for every model: ROM placement, clamping, optional ROMs, the resume
// name, the BIOS actually running, and the clock chip's memory reaching "cmos.rom" at tear-down.
#include "cpu/cpu.h"
#include "machine/cartridge.h"
#include "machine/disk.h"
#include "machine/frontend_hooks.h"
#include "machine/io_ports.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "machine_helpers.h"
#include "test_support.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Every test gets its own temporary directory as the current one, so relative names such as
// "carta.rom" and "cmos.rom" resolve there. Settings, media names, the machine and the front-end
// hooks are globals that outlive a test, hence the resets on both sides: defaults, cartridge names
// and an empty headless configuration before, tear-down and hook reset after. Tests adjust
// settings or files first and then call machine_start(), which is what reads them.
struct MachineFixture : testing::Test {
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    void SetUp() override {
        ASSERT_TRUE(prepare_run_dir(dir.path)) << "C-BIOS must be installed in " POCKETMSX_CBIOS_DIR;
        cwd = std::make_unique<ScopedCwd>(dir.path);
        settings_apply_defaults();
        std::strcpy(media.cart[0], "carta.rom");
        std::strcpy(media.cart[1], "cartb.rom");
        headless_configure({});
    }
    void TearDown() override {
        // Must come before the working directory is restored: tear-down may write "cmos.rom" by
        // its relative name, and it belongs in the temporary directory.
        machine_trash();
        frontend_hooks_reset();
        cwd.reset();
    }
};

// A ROM image of `kb` kilobytes with an "AB" header at its start.
std::string cartridge_image(size_t kb) {
    // Everything after the two letters is zero, the entry addresses of the header included, so the
    // image is recognised as a cartridge but brings no code of its own.
    std::string img(kb * 1024, '\0');
    img[0] = 'A';
    img[1] = 'B';
    return img;
}

bool slot_is_empty(int primary, int secondary, int page) {
    // Compares addresses, not contents: unused pages point at the one shared empty_page, so a
    // mapped ROM full of zeros still counts as present.
    return mem.slot_table[primary][secondary][page] == mem.empty_page;
}

TEST_F(MachineFixture, EveryModelStartsAndRunsTheBios) {
    for (int model : {0, 1, 2}) {
        settings.msx_version = model;
        ASSERT_EQ(machine_start(), 1) << "model " << model;
        EXPECT_FALSE(slot_is_empty(0, 0, 0));
        EXPECT_EQ(slot_is_empty(3, 1, 0), model == 0) << "extension ROM in 3-1";
        // The trap patch at a cassette entry of the main BIOS.
        EXPECT_EQ(mem.slot_table[0][0][0][0x00E1], 0xED);
        // ED FE is no documented Z80 instruction, which leaves it free to act as a trap; the C9
        // after it is RET, so the BIOS routine goes back to its caller once the trap is handled.
        EXPECT_EQ(mem.slot_table[0][0][0][0x00E2], 0xFE);
        EXPECT_EQ(mem.slot_table[0][0][0][0x00E3], 0xC9);

        // Static because the observer lambda captures nothing and can still name these. They keep
        // their values over the model loop, so they are zeroed by hand for each model.
        static int slot_writes, row_reads, vdp_writes;
        slot_writes = row_reads = vdp_writes = 0;
        // 0xA8 is the primary slot register, 0xA9 the keyboard row input, 0x98 and 0x99 the VDP's
        // data and control ports. Activity on them shows that BIOS code is executing, not just
        // that ROMs are in place.
        io_observer = [](bool out, uint8_t port, uint8_t) {
            if (out && port == 0xA8) ++slot_writes;
            if (!out && port == 0xA9) ++row_reads;
            if (out && (port == 0x98 || port == 0x99)) ++vdp_writes;
        };
        HeadlessConfig cfg;
        cfg.frames = 600;  // C-BIOS scans the keyboard once its start-up screen is done
        headless_configure(cfg);
        machine_run();
        io_observer = nullptr;
        EXPECT_GT(slot_writes, 0) << "model " << model;
        EXPECT_GT(row_reads, 0) << "model " << model;
        EXPECT_GT(vdp_writes, 100) << "model " << model;
    }
}

TEST_F(MachineFixture, ModelAndPageClamping) {
    struct Case {
        int version, pages;
        int want_version, want_pages;
    };
    // A page count between powers of two goes up to the next one: 5 gives 8, 12 gives 16, and 6
    // gives 8. 256 is kept on model 2, while 300 on model 0 ends as 4. Version 5 comes down to 2.
    const Case cases[] = {
        {5, 16, 2, 16}, {0, 300, 0, 4}, {1, 5, 1, 8}, {1, 12, 1, 16}, {0, 6, 0, 8}, {2, 256, 2, 256},
    };
    for (const Case& c : cases) {
        settings.msx_version = c.version;
        settings.msx_ram_pages = c.pages;
        ASSERT_EQ(machine_start(), 1);
        EXPECT_EQ(settings.msx_version, c.want_version) << c.version << "/" << c.pages;
        EXPECT_EQ(settings.msx_ram_pages, c.want_pages) << c.version << "/" << c.pages;
        // The mask selects a page by its low bits, which works only for a power of two: 16 pages
        // give 15, binary 1111.
        EXPECT_EQ(mem.mapper_mask, c.want_pages - 1);
        EXPECT_EQ(machine_cfg.vram_pages, 8);
    }
}

TEST_F(MachineFixture, MissingSystemRomFailsAndNamesIt) {
    std::remove("msx2ext.rom");
    EXPECT_EQ(machine_start(), 0);
    ASSERT_NE(machine_missing_rom(), nullptr);
    EXPECT_STREQ(machine_missing_rom(), "msx2ext.rom");
    // Model 0 does not use the extension ROM, so the same directory now starts, and the successful
    // start clears the name left by the failed one.
    settings.msx_version = 0;
    EXPECT_EQ(machine_start(), 1);
    EXPECT_EQ(machine_missing_rom(), nullptr);
}

TEST_F(MachineFixture, OptionalRomsGoToTheirSlots) {
    // A different fill byte per ROM lets a single read of a page tell which image was put there.
    write_file("disk.rom", std::string(0x4000, '\x11'));
    write_file("rs232.rom", std::string(0x4000, '\x22'));
    write_file("fmpac.rom", std::string(0x4000, '\x33'));
    ASSERT_EQ(machine_start(), 1);
    EXPECT_EQ(mem.slot_table[3][1][2][0], 0x11);
    EXPECT_EQ(mem.slot_table[3][0][2][0], 0x22);
    // Page 3 is 0x6000 to 0x7FFF, so this reads the second 8 KB of the image.
    EXPECT_EQ(mem.slot_table[3][3][3][0], 0x33);
    // Disk traps planted at entry - 0x4000 of the disk ROM.
    EXPECT_EQ(mem.slot_table[3][1][2][0x0010], 0xED);
    EXPECT_EQ(mem.slot_table[3][1][2][0x001F], 0xED);
}

TEST_F(MachineFixture, MsxDos2AndPainterPlacement) {
    std::string dos2 = cartridge_image(64);
    // 64 KB are eight blocks, 0 to 7, so block 6 is the last but one. It is expected in page 4, at
    // 0x8000.
    dos2[6 * 8192] = 'S';  // recognisable block 6
    write_file("msxdos2.rom", dos2);
    write_file("painter.rom", cartridge_image(16));
    struct Case {
        const char* name;
        bool disk, cart_a, cart_b;
        const char* slot1;  // what slot 1 shows at 0x4000: "cart", "dos2", "painter", "empty"
        const char* slot2;
    };
    // Cartridges come first, then MSX-DOS 2 if there is a disk ROM, then the painter ROM, each in
    // the first slot still free. With cartridge A alone, MSX-DOS 2 takes slot 2 and the painter
    // ROM finds no place; without a disk ROM the painter ROM moves up to slot 1.
    const Case cases[] = {
        {"both carts", true, true, true, "cart", "cart"},
        {"cart A only", true, true, false, "cart", "dos2"},
        {"no carts", true, false, false, "dos2", "painter"},
        {"no disk rom", false, false, false, "painter", "empty"},
    };
    std::string cart = cartridge_image(16);
    // Marks the byte at offset 2, which is zero in the other two images.
    cart[2] = 'C';
    for (const Case& c : cases) {
        // The cases share one directory, so the files of the previous case have to go first.
        std::remove("disk.rom");
        std::remove("carta.rom");
        std::remove("cartb.rom");
        if (c.disk) write_file("disk.rom", std::string(0x4000, '\0'));
        if (c.cart_a) write_file("carta.rom", cart);
        if (c.cart_b) write_file("cartb.rom", cart);
        ASSERT_EQ(machine_start(), 1) << c.name;
        for (int s = 0; s < 2; ++s) {
            const std::string want = s == 0 ? c.slot1 : c.slot2;
            const uint8_t* page = mem.slot_table[s + 1][0][2];
            std::string got = page == mem.empty_page ? "empty" : page[2] == 'C' ? "cart" : "";
            // Neither empty nor marked leaves two candidates, told apart by the mapper type alone.
            // "painter" therefore means any type other than CART_GENERIC_16K.
            if (got.empty()) got = carts[s].cart_type == CART_GENERIC_16K ? "dos2" : "painter";
            EXPECT_EQ(got, want) << c.name << " slot " << s + 1;
            if (want == "dos2") {
                EXPECT_EQ(mem.slot_table[s + 1][0][4][0], 'S') << "banks 0, 1, last-1, last";
            }
        }
    }
}

TEST_F(MachineFixture, ResumeNameIsFixedAtTheFirstStart) {
    ASSERT_EQ(machine_start(), 1);
    const std::string first = machine_resume_name();
    // This test creates no such file; the start succeeds all the same, and the resume name does
    // not follow the new media name.
    std::strcpy(media.cart[0], "other/game.rom");
    ASSERT_EQ(machine_start(), 1);
    EXPECT_EQ(machine_resume_name(), first);
}

TEST(MachineNames, SnapshotNameReplacesTheExtension) {
    EXPECT_EQ(machine_snapshot_name("carta.rom"), "carta.sta");
    EXPECT_EQ(machine_snapshot_name("game"), "game.sta");
    // Only what follows the last dot is replaced, so "a.b.rom" keeps its "a.b".
    EXPECT_EQ(machine_snapshot_name("roms/a.b.rom"), "roms/a.b.sta");
    EXPECT_EQ(machine_snapshot_name(""), ".sta");
}

TEST_F(MachineFixture, CmosIsWrittenAtTearDownOnlyWhenChanged) {
    ASSERT_EQ(machine_start(), 1);
    machine_trash();
    EXPECT_FALSE(file_exists("cmos.rom"));

    ASSERT_EQ(machine_start(), 1);
    // Register 13 picks the block, then register 5 of that block is written. The file holds four
    // blocks of 13 bytes, so the value lands at 2 * 13 + 5 = 31.
    rtc_write_latch(13);
    rtc_write(2);  // block 2
    rtc_write_latch(5);
    rtc_write(0x3A);
    EXPECT_TRUE(rtc.changed);
    machine_trash();
    const std::string saved = read_file("cmos.rom");
    ASSERT_EQ(saved.size(), 52u);
    EXPECT_EQ(uint8_t(saved[2 * 13 + 5]), 0x3A);

    // The next start reads it back.
    ASSERT_EQ(machine_start(), 1);
    EXPECT_EQ(rtc.cmos[2 * 13 + 5], 0x3A);
    // Loading the file does not count as a change; otherwise a session that never touched the
    // clock chip would write the file again.
    EXPECT_FALSE(rtc.changed);
}

} // namespace

namespace {

TEST_F(MachineFixture, QuitRequestEndsTheRunAtTheNextFrame) {
    ASSERT_EQ(machine_start(), 1);
    static int vdp_writes;
    vdp_writes = 0;
    io_observer = [](bool out, uint8_t port, uint8_t) {
        // The request comes from inside the running machine, at the 50th data write. Testing for
        // equality makes it once, however many writes follow before the run stops.
        if (out && port == 0x98 && ++vdp_writes == 50) machine_request_quit();
    };
    HeadlessConfig cfg;
    cfg.frames = 10000;  // far beyond: only the request ends this run
    headless_configure(cfg);
    machine_run();
    io_observer = nullptr;
    EXPECT_TRUE(machine_quit_requested());
    EXPECT_LT(headless_stats().frames, 100u);
    // A new start forgets the request.
    ASSERT_EQ(machine_start(), 1);
    EXPECT_FALSE(machine_quit_requested());
}

} // namespace

// ---- reset and rebuild -------------------------------------------------------------------------

namespace {

// The paths that begin a new session on a built machine.
struct SessionStart {
    const char* name;
    void (*run)();
};
// The entries change global settings: the model rebuild leaves msx_version at 2, so a test that
// needs a certain model sets it again before each entry. Return values are dropped here, and a
// failed start has to show in the checks that follow.
const SessionStart SESSION_STARTS[] = {
    {"machine reset", [] { machine_reset(false); }},
    {"model rebuild", [] {
         settings.msx_version = 2;
         machine_restart();
     }},
    {"rebuild for a cartridge", [] {
         machine_clear_state();
         machine_start();
     }},
};


TEST_F(MachineFixture, ANewSessionStopsTheCommandEngineAndResetsThePpi) {
    ASSERT_EQ(machine_start(), 1);
    // Reference values from a fresh machine, read before anything writes to the PPI.
    const uint8_t power_on_a8 = io_in(0xA8);
    const uint8_t power_on_ab = io_in(0xAB);
    for (const SessionStart& c : SESSION_STARTS) {
        SCOPED_TRACE(c.name);
        settings.msx_version = 1;
        ASSERT_EQ(machine_start(), 1);
        start_long_fill();
        ASSERT_EQ(vdp.mode, VDP_MODE_GRAPHIC4);
        // The fill must still be under way here, or the check for a stopped engine after the new
        // start would prove nothing.
        ASSERT_NE(vdp_cmd.step, nullptr);
        // Port A an output holding another slot selection.
        io_out(0xAB, 0x82);
        // The mode word goes first, since setting the mode of an 8255 clears its output latches.
        // 0x5A is 01 01 10 10 in binary: slot 1 for the upper two 16 KB pages, slot 2 for the
        // lower two.
        io_out(0xA8, 0x5A);
        ASSERT_NE(io_in(0xA8), power_on_a8);

        c.run();
        EXPECT_EQ(vdp_cmd.step, nullptr);
        EXPECT_EQ(vdp.status[2] & 0x01, 0) << "CE";
        const std::vector<uint8_t> vram(vdp.vram, vdp.vram + vdp.vram_size);
        // Far more slices than a start needs: a fill that had survived would go on writing 0x77
        // and differ from the copy just taken.
        for (int line = 0; line < 1000; ++line) vdp_command_slice();
        EXPECT_TRUE(std::equal(vram.begin(), vram.end(), vdp.vram)) << "VRAM written after the new start";
        EXPECT_EQ(io_in(0xA8), power_on_a8);
        EXPECT_EQ(io_in(0xAB), power_on_ab);
        EXPECT_EQ(mem.slot_reg, 0);
    }
}

TEST_F(MachineFixture, ClockChipMemoryOutlivesRebuildsAndReachesCmosAtExit) {
    // A file of an earlier session, in the 52-byte layout.
    std::string old(RTC_CMOS_SIZE, '\0');
    // Block 3, register 0, is byte 39. The writes below stay in block 2, so this value shows that
    // old contents are carried along with new ones.
    old[3 * 13 + 0] = 0x07;
    write_file("cmos.rom", old);
    ASSERT_EQ(machine_start(), 1);
    EXPECT_EQ(rtc.cmos[3 * 13 + 0], 0x07);

    // A change before each kind of rebuild, all of them kept.
    for (size_t i = 0; i < std::size(SESSION_STARTS); ++i) {
        SCOPED_TRACE(SESSION_STARTS[i].name);
        clock_chip_write(2, int(i), uint8_t(0x31 + i));
        SESSION_STARTS[i].run();
        // Pass i writes 0x31 + i to register i, and the values of earlier passes are checked
        // again, so a rebuild that reloaded the old file would be noticed.
        for (size_t k = 0; k <= i; ++k) EXPECT_EQ(rtc.cmos[2 * 13 + k], 0x31 + k) << k;
        EXPECT_EQ(rtc.cmos[3 * 13 + 0], 0x07);
        // The flag has to survive the rebuild as well, because tear-down writes the file only when
        // it is set.
        EXPECT_TRUE(rtc.changed);
    }
    // The cartridge eject rebuilds too.
    machine_eject_restart();
    EXPECT_EQ(rtc.cmos[2 * 13 + 0], 0x31);

    machine_trash();
    const std::string saved = read_file("cmos.rom");
    ASSERT_EQ(saved.size(), size_t(RTC_CMOS_SIZE));
    for (size_t k = 0; k < std::size(SESSION_STARTS); ++k) EXPECT_EQ(uint8_t(saved[2 * 13 + k]), 0x31 + k) << k;
    EXPECT_EQ(saved[3 * 13 + 0], 0x07);
}

TEST_F(MachineFixture, AModelThatCannotStartFallsBackToTheRunningOne) {
    write_file("carta.rom", cartridge_image(16));
    ASSERT_EQ(machine_start(), 1);
    std::remove("msx2p.rom");
    settings.msx_version = 2;
    settings.msx_ram_pages = 32;
    // Returns 0 although a machine is running again afterwards: the result speaks for the
    // requested model, and the missing ROM stays named through the fallback start.
    EXPECT_EQ(machine_restart(), 0);
    ASSERT_NE(machine_missing_rom(), nullptr);
    EXPECT_STREQ(machine_missing_rom(), "msx2p.rom");
    // The MSX2 that ran, with its RAM and its cartridge, built again and running.
    EXPECT_EQ(settings.msx_version, 1);
    // The 32 pages asked for together with the model are undone too, back to the 16 of the machine
    // that ran.
    EXPECT_EQ(settings.msx_ram_pages, 16);
    EXPECT_EQ(mem.ram_pages, 16u);
    EXPECT_FALSE(slot_is_empty(3, 1, 0)) << "MSX2 extension ROM";
    EXPECT_NE(carts[0].rom, nullptr);
    static int vdp_writes;
    vdp_writes = 0;
    io_observer = [](bool out, uint8_t port, uint8_t) {
        if (out && (port == 0x98 || port == 0x99)) ++vdp_writes;
    };
    HeadlessConfig cfg;
    cfg.frames = 100;
    headless_configure(cfg);
    machine_run();
    io_observer = nullptr;
    EXPECT_GT(vdp_writes, 100);

    // A rebuild that starts forgets the reason.
    settings.msx_version = 0;
    // Model 0 does not need the ROM removed above, so this rebuild succeeds.
    EXPECT_EQ(machine_restart(), 1);
    EXPECT_EQ(machine_missing_rom(), nullptr);
    EXPECT_EQ(settings.msx_version, 0);
}

TEST_F(MachineFixture, ARebuildKeepsTheMediaAndTheEjectEmptiesCartridgeAAndTheDrives) {
    write_file("carta.rom", cartridge_image(16));
    write_file("cartb.rom", cartridge_image(16));
    write_file("game.dsk", std::string(720 * 1024, '\0'));
    static int renames;
    renames = 0;
    // Counts how often the game name is reset: not at all for a rebuild, once for an eject. The
    // hook is global and is taken out again by the fixture's tear-down.
    frontend_hooks.reset_game_name = [] { ++renames; };
    ASSERT_EQ(machine_start(), 1);
    ASSERT_EQ(disk_change(0, "game.dsk"), 1);  // as the requester inserts a disk

    settings.msx_version = 0;
    settings.msx_ram_pages = 8;
    EXPECT_EQ(machine_restart(), 1);
    EXPECT_NE(carts[0].rom, nullptr);
    EXPECT_NE(carts[1].rom, nullptr);
    EXPECT_STREQ(media.cart[0], "carta.rom");
    EXPECT_TRUE(disk_present(0));
    EXPECT_EQ(renames, 0) << "the game keeps its name";

    // Unlike the rebuild, the eject clears the name of cartridge A as well as its ROM, so a later
    // start does not load it again. Cartridge B stays.
    EXPECT_EQ(machine_eject_restart(), 1);
    EXPECT_EQ(carts[0].rom, nullptr);
    EXPECT_STREQ(media.cart[0], "");
    EXPECT_NE(carts[1].rom, nullptr);
    EXPECT_FALSE(disk_present(0));
    EXPECT_EQ(renames, 1);
}

} // namespace
