// The port map: PPI and keyboard rows, slot selection, joystick and mouse ports, kanji ROM,
// MSX-AUDIO detection, mapper, RTC and printer ports, and the observer; the idle joystick ports
// read by a cartridge of our own through the whole program.
#include "machine/io_ports.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/settings.h"
#include "sound/snd_hub.h"
#include "cpu/cpu.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

uint32_t fake_position = 0;
uint32_t fake_source() { return fake_position; }

struct IoFixture : testing::Test {
    std::vector<uint8_t> empty = std::vector<uint8_t>(MEM_BLOCK_SIZE, 0xFF);
    std::vector<uint8_t> ram = std::vector<uint8_t>(8 * MEM_BLOCK_SIZE, 0);

    void SetUp() override {
        mem = MemoryMap{};
        mem.empty_page = empty.data();
        mem_clear_slots();
        mem_attach_ram(ram.data(), 8);
        mem_reset_state();
        machine_cfg.joy_port_a_type = 1;
        machine_cfg.joy_port_b_type = 3;
        settings.msx_use_8950 = 0;
        snd_reset_chips();
        io_reset();
        kbd_reset();
        rtc_reset();
        joy_state = 0;
        kanji.rom = nullptr;
        fake_position = 0;
        mouse_position_source = fake_source;
        io_observer = nullptr;
    }
    void TearDown() override {
        io_observer = nullptr;
        kanji.rom = nullptr;
        mouse_position_source = nullptr;
    }

    static void psg_select(uint8_t reg) { io_out(0xA0, reg); }
    static void set_r15(uint8_t value) {
        psg_select(15);
        io_out(0xA1, value);
    }
    static uint8_t read_r14() {
        psg_select(14);
        return io_in(0xA2);
    }
};

// ---- PPI -------------------------------------------------------------------------------------

TEST_F(IoFixture, ResetStateIsAllInput) {
    EXPECT_EQ(ppi.control, 0x9B);
    EXPECT_EQ(io_in(0xAB), 0x9B);
    EXPECT_EQ(ppi.out_a, 0);
    EXPECT_EQ(ppi.out_b, 0);
    EXPECT_EQ(ppi.out_c, 0);
    EXPECT_EQ(ppi_port_c_cache, 0);
    EXPECT_EQ(ppi_slot_cache, 0);
    for (uint8_t r : key_matrix.row) EXPECT_EQ(r, 0xFF);
}

struct BitCase {
    uint8_t value;   // written to 0xAB in bit set/reset mode
    uint8_t latch_c; // port C latch before
    uint8_t expect;  // port C latch after
};

TEST_F(IoFixture, BitSetResetChangesOnePortCBitAndKeepsControl) {
    const BitCase cases[] = {
        {0x0F, 0x00, 0x80}, {0x0E, 0xFF, 0x7F}, {0x01, 0x00, 0x01}, {0x00, 0xFF, 0xFE},
        {0x07, 0x00, 0x08}, {0x06, 0x0F, 0x07}, {0x0B, 0x00, 0x20}, {0x7D, 0x00, 0x40},
    };
    for (const BitCase& c : cases) {
        io_reset();
        io_out(0xAB, 0x82);  // A out, B in, C out
        io_out(0xAA, c.latch_c);
        io_out(0xAB, c.value);
        EXPECT_EQ(ppi.latch_c, c.expect) << std::hex << int(c.value);
        EXPECT_EQ(ppi.out_c, c.expect) << std::hex << int(c.value);
        EXPECT_EQ(io_in(0xAA), c.expect) << std::hex << int(c.value);
        EXPECT_EQ(io_in(0xAB), 0x82) << std::hex << int(c.value);
    }
}

TEST_F(IoFixture, BitSetWithAllInputLeavesControlAndHidesOutput) {
    io_out(0xAB, 0x0F);
    EXPECT_EQ(ppi.control, 0x9B);
    EXPECT_EQ(ppi.latch_c, 0x80);
    EXPECT_EQ(ppi.out_c, 0x00);  // both nibbles are inputs
}

struct OutputCase {
    uint8_t control;
    uint8_t out_a, out_b, out_c;  // with latches A=0x5A, B=0xC3, C=0x96
};

TEST_F(IoFixture, OutputsFollowTheControlWord) {
    const OutputCase cases[] = {
        {0x80, 0x5A, 0xC3, 0x96}, {0x82, 0x5A, 0x00, 0x96}, {0x90, 0x00, 0xC3, 0x96},
        {0x81, 0x5A, 0xC3, 0x90}, {0x88, 0x5A, 0xC3, 0x06}, {0x9B, 0x00, 0x00, 0x00},
    };
    for (const OutputCase& c : cases) {
        io_reset();
        io_out(0xAB, 0x80);
        io_out(0xA8, 0x5A);
        io_out(0xA9, 0xC3);
        io_out(0xAA, 0x96);
        io_out(0xAB, c.control);
        EXPECT_EQ(ppi.out_a, c.out_a) << std::hex << int(c.control);
        EXPECT_EQ(ppi.out_b, c.out_b) << std::hex << int(c.control);
        EXPECT_EQ(ppi.out_c, c.out_c) << std::hex << int(c.control);
        EXPECT_EQ(ppi_port_c_cache, c.out_c);
        // Output ports read back their latch, input ports their input value.
        EXPECT_EQ(io_in(0xA8), (c.control & 0x10) ? ppi.in_a : 0x5A);
        EXPECT_EQ(io_in(0xAB), c.control);
    }
}

TEST_F(IoFixture, PortBReadsTheKeyboardRowSelectedByPortC) {
    io_out(0xAB, 0x82);
    kbd_key_down(8, 0x21);  // two keys of row 8
    kbd_key_down(3, 0x01);
    io_out(0xAA, 0x08);
    EXPECT_EQ(io_in(0xA9), key_matrix.row[8]);
    EXPECT_EQ(io_in(0xA9), 0xDE);
    io_out(0xAA, 0xF3);  // upper bits (motor, click, CAPS) do not select rows
    EXPECT_EQ(io_in(0xA9), 0xFE);
    io_out(0xAA, 0x05);
    EXPECT_EQ(io_in(0xA9), 0xFF);
    kbd_key_up(8, 0x01);
    io_out(0xAA, 0x08);
    EXPECT_EQ(io_in(0xA9), 0xDF);
}

TEST_F(IoFixture, KeyRowsOutsideTheMatrixAreIgnored) {
    kbd_key_down(16, 0xFF);
    kbd_key_down(-1, 0xFF);
    for (uint8_t r : key_matrix.row) EXPECT_EQ(r, 0xFF);
    kbd_key_down(15, 0x80);
    EXPECT_EQ(key_matrix.row[15], 0x7F);
    kbd_reset();
    EXPECT_EQ(key_matrix.row[15], 0xFF);
}

TEST_F(IoFixture, PortBAsOutputReadsItsLatch) {
    io_out(0xAB, 0x80);
    io_out(0xA9, 0x3C);
    kbd_key_down(0, 0x01);
    EXPECT_EQ(io_in(0xA9), 0x3C);
    EXPECT_EQ(ppi.in_b, 0xFE);  // refreshed all the same
}

TEST_F(IoFixture, SlotRegisterIsWrittenOnlyWhenPortAChanges) {
    io_out(0xAB, 0x82);
    io_out(0xA8, 0xF0);
    EXPECT_EQ(mem.slot_reg, 0xF0);
    EXPECT_EQ(ppi_slot_cache, 0xF0);
    EXPECT_EQ(mem.page_slot[3], 3);
    EXPECT_EQ(mem.page_slot[0], 0);

    // Someone else moved the slot register: an unchanged port A must not touch it.
    mem_set_slot_reg(0x00);
    io_out(0xA8, 0xF0);
    io_out(0xAA, 0x07);
    io_out(0xAB, 0x0F);
    EXPECT_EQ(mem.slot_reg, 0x00);

    io_out(0xA8, 0xA5);
    EXPECT_EQ(mem.slot_reg, 0xA5);
    EXPECT_EQ(mem.page_slot[0], 1);
    EXPECT_EQ(mem.page_slot[1], 1);
    EXPECT_EQ(mem.page_slot[2], 2);
    EXPECT_EQ(mem.page_slot[3], 2);

    // Port A turned into an input outputs 0, which is a change.
    io_out(0xAB, 0x92);
    EXPECT_EQ(mem.slot_reg, 0x00);
    EXPECT_EQ(ppi_slot_cache, 0x00);
}

// ---- joystick and mouse ----------------------------------------------------------------------

struct JoyCase {
    int type_a, type_b;
    uint8_t r15;
    uint8_t joy;
    uint8_t expect;
};

TEST_F(IoFixture, JoystickPortReads) {
    const JoyCase cases[] = {
        {1, 3, 0x00, 0x11, 0x6E},  // up and trigger A on port A
        {1, 3, 0x00, 0x00, 0x7F},
        {1, 3, 0x00, 0x3F, 0x40},
        {1, 3, 0x10, 0x11, 0x7F},  // port A pin 8 high
        {1, 3, 0x10, 0x3F, 0x7F},
        {1, 3, 0x20, 0x0C, 0x73},  // port B's pin 8 bit does not matter for port A
        {0, 3, 0x00, 0x11, 0x7F},  // nothing connected
        {1, 1, 0x40, 0x22, 0x5D},  // port B joystick
        {1, 1, 0x60, 0x22, 0x7F},
        {1, 0, 0x40, 0x22, 0x7F},
    };
    for (const JoyCase& c : cases) {
        io_reset();
        machine_cfg.joy_port_a_type = c.type_a;
        machine_cfg.joy_port_b_type = c.type_b;
        set_r15(c.r15);
        joy_state = 0;
        joy_button_down(c.joy);
        EXPECT_EQ(read_r14(), c.expect) << "types " << c.type_a << "/" << c.type_b << " r15 " << std::hex
                                        << int(c.r15) << " joy " << int(c.joy);
    }
}

TEST_F(IoFixture, JoyButtonsSetAndClearBits) {
    joy_button_down(JOY_UP | JOY_FIRE_A);
    joy_button_down(JOY_RIGHT);
    EXPECT_EQ(joy_state, 0x19);
    joy_button_up(JOY_UP);
    EXPECT_EQ(joy_state, 0x18);
}

// With no pointing device mapped (the program's default), a port set to a mouse reads as an
// idle one, every line 1: before any strobe, with every output low, and after the pin-8 strobes
// that would give a mouse's nibbles.
TEST_F(IoFixture, MouseTypesWithoutPointingDeviceReadIdle) {
    mouse_position_source = nullptr;
    for (const int port : {1, 0}) {
        for (const int type : {3, 2}) {
            io_reset();
            machine_cfg.joy_port_a_type = port ? 1 : type;
            machine_cfg.joy_port_b_type = port ? type : 1;
            const uint8_t select = port ? 0x40 : 0x00;
            const uint8_t pin8 = port ? 0x20 : 0x10;
            const uint8_t triggers_high = port ? 0x0C : 0x03;
            const uint8_t sequence[] = {uint8_t(select | triggers_high), select, uint8_t(select | pin8), select,
                                        uint8_t(select | pin8), select};
            for (const uint8_t r15 : sequence) {
                set_r15(r15);
                EXPECT_EQ(read_r14(), 0x7F) << "port " << port << " type " << type << " r15 " << std::hex << int(r15);
            }
        }
    }
}

// A mapped mouse drives the trigger lines with its buttons as they are now: from the first read,
// before any strobe, and in every phase; no movement gives zero nibbles.
TEST_F(IoFixture, MappedMouseReportsItsButtonsAsTheyAre) {
    set_r15(0x40);  // port B, real mode, phase 0, nothing sampled yet
    EXPECT_EQ(read_r14(), 0x7F);
    fake_position = 0x10000;  // button 1
    EXPECT_EQ(read_r14(), 0x6F);
    fake_position = 0x30000;  // both
    EXPECT_EQ(read_r14(), 0x4F);
    set_r15(0x60);  // pin 8 toggled: phase 1, the movement is sampled
    EXPECT_EQ(mouse[1].phase, 1);
    EXPECT_EQ(read_r14(), 0x40);
    fake_position = 0x20000;  // button 2 alone
    set_r15(0x40);            // phase 2
    EXPECT_EQ(read_r14(), 0x50);
    fake_position = 0;
    EXPECT_EQ(read_r14(), 0x70);
    set_r15(0x4C);  // pins 6 and 7 high: phase 0
    EXPECT_EQ(mouse[1].phase, 0);
    EXPECT_EQ(read_r14(), 0x7F);
    EXPECT_EQ(mouse[0].phase, 0);
}

TEST_F(IoFixture, RealModeMousePhasesReportDeltaNibbles) {
    machine_cfg.joy_port_a_type = 3;
    fake_position = 0x0A25;  // X 0x25, Y 0x0A: deltas -37 (0xDB) and -10 (0xF6)
    const uint8_t expect[] = {0x7D, 0x7B, 0x7F, 0x76};
    for (int i = 0; i < 4; ++i) {
        set_r15(i % 2 == 0 ? 0x10 : 0x00);
        EXPECT_EQ(mouse[0].phase, i + 1);
        EXPECT_EQ(read_r14(), expect[i]) << "phase " << i + 1;
    }
    EXPECT_EQ(mouse[0].dx, -37);
    EXPECT_EQ(mouse[0].dy, -10);
    set_r15(0x10);  // 4 -> 1, samples again: no movement since
    EXPECT_EQ(mouse[0].phase, 1);
    EXPECT_EQ(read_r14(), 0x70);
    set_r15(0x13);
    EXPECT_EQ(mouse[0].phase, 0);
    EXPECT_EQ(mouse[1].phase, 0);
}

TEST_F(IoFixture, MousePhaseAdvancesOnlyForRealModeMouse) {
    machine_cfg.joy_port_a_type = 2;
    machine_cfg.joy_port_b_type = 1;
    set_r15(0x30);
    set_r15(0x00);
    EXPECT_EQ(mouse[0].phase, 0);
    EXPECT_EQ(mouse[1].phase, 0);
}

TEST_F(IoFixture, JoystickModeMouseSamplesEveryReadAndClampsDeltas) {
    machine_cfg.joy_port_a_type = 2;
    fake_position = 0x1A00A;  // X 0x0A, Y 0xA0, button 1 pressed
    EXPECT_EQ(read_r14(), 0x20 | 4 | 1 | 0x40);
    EXPECT_EQ(mouse[0].dx, -10);
    EXPECT_EQ(mouse[0].dy, -127);
    EXPECT_EQ(read_r14(), 0x20 | 12 | 3 | 0x40);  // no movement
    fake_position = 0x20005;                      // X 5, Y 0, button 2 pressed
    EXPECT_EQ(read_r14(), 0x10 | 8 | 2 | 0x40);
    EXPECT_EQ(mouse[0].dx, 5);
    EXPECT_EQ(mouse[0].dy, 127);
}

TEST_F(IoFixture, PsgRegister15ReadsUpperNibbleAndIsPassedOn) {
    set_r15(0x5A);
    EXPECT_EQ(psg_shadow.r15, 0x5A);
    EXPECT_EQ(io_in(0xA2), 0x50);
    EXPECT_EQ(snd_psg_read(15), 0x5A);
    psg_select(7);
    io_out(0xA1, 0xB8);
    EXPECT_EQ(psg_shadow.latch, 7);
    EXPECT_EQ(io_in(0xA2), snd_psg_read(7));
    EXPECT_EQ(psg_shadow.r15, 0x5A);
}

// ---- kanji -----------------------------------------------------------------------------------

TEST_F(IoFixture, KanjiCounterWrapsAfter32Bytes) {
    std::vector<uint8_t> rom(0x20000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + (i >> 8) * 3 + (i >> 13));
    kanji.rom = rom.data();
    io_out(0xD8, 0x45);  // upper bits dropped
    io_out(0xD9, 0x21);
    const uint32_t base = (0x21u << 11) | (0x05u << 5);
    EXPECT_EQ(kanji.address, base);
    std::vector<uint8_t> got;
    for (int i = 0; i < 33; ++i) got.push_back(io_in(0xD9));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(got[i], rom[base + i]) << i;
    EXPECT_EQ(got[32], got[0]);
    EXPECT_EQ(kanji.counter, 1);
    io_out(0xD8, 0x3F);  // new address, counter restarts
    EXPECT_EQ(kanji.counter, 0);
    EXPECT_EQ(io_in(0xD9), rom[(0x21u << 11) | (0x3Fu << 5)]);
    io_out(0xD9, 0x3F);
    EXPECT_EQ(io_in(0xD9), rom[0x1FFE0]);
}

TEST_F(IoFixture, KanjiWithoutRomReads0xFFAndStillCounts) {
    io_out(0xD9, 0x01);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(io_in(0xD9), 0xFF);
    EXPECT_EQ(kanji.counter, 5);
    EXPECT_EQ(io_in(0xD8), 0xFF);
}

// ---- detection, unknown ports, mapper, RTC, printer, observer --------------------------------

TEST_F(IoFixture, MsxAudioDetectionPorts) {
    settings.msx_use_8950 = 0;
    EXPECT_EQ(io_in(0x04), 0xFF);
    EXPECT_EQ(io_in(0x05), 0xFF);
    EXPECT_EQ(io_in(0xC0), 0xFF);
    EXPECT_EQ(io_in(0xC1), 0xFF);
    settings.msx_use_8950 = 1;
    EXPECT_EQ(io_in(0x04), 2);
    EXPECT_EQ(io_in(0x05), 0);
    EXPECT_EQ(io_in(0xC0), snd_msxaudio_read(0));
}

TEST_F(IoFixture, UnknownAndWriteOnlyPortsRead0xFF) {
    for (uint8_t port : {0x00, 0x06, 0x7C, 0x7D, 0x91, 0x9A, 0x9B, 0xA0, 0xA1, 0xB4, 0xD8, 0xF0, 0xFB})
        EXPECT_EQ(io_in(port), 0xFF) << std::hex << int(port);
    EXPECT_EQ(io_in(0x90), 0xFD);
}

TEST_F(IoFixture, UnknownPortWritesChangeNothing) {
    const PpiState before = ppi;
    const PsgShadow psg_before = psg_shadow;
    for (int port : {0x00, 0x06, 0x90, 0xA2, 0xB0, 0xF0, 0xFB}) io_out(uint8_t(port), 0x55);
    EXPECT_EQ(std::memcmp(&before, &ppi, sizeof ppi), 0);
    EXPECT_EQ(psg_shadow.latch, psg_before.latch);
    EXPECT_EQ(mem.slot_reg, 0);
}

TEST_F(IoFixture, MapperPortsReachTheRamMapper) {
    for (int page = 0; page < 4; ++page) {
        io_out(uint8_t(0xFC + page), uint8_t(4 + page));
        EXPECT_EQ(mem.mapper_reg[page], 4 + page);
        EXPECT_EQ(io_in(uint8_t(0xFC + page)), mem_mapper_in(page));
        EXPECT_EQ(io_in(uint8_t(0xFC + page)), uint8_t(0xF8 | (4 + page)));
    }
    io_out(0xFF, 0x0B);  // masked to the 8 installed blocks
    EXPECT_EQ(mem.mapper_reg[3], 3);
}

TEST_F(IoFixture, OpllAndRtcPorts) {
    io_out(0x7C, 0x30);
    EXPECT_EQ(opll_latch, 0x30);
    io_out(0xB4, 0x1D);
    EXPECT_EQ(rtc.latch, 0x0D);
    io_out(0xB5, 0x02);
    EXPECT_EQ(rtc.mode, 0x02);
    EXPECT_EQ(io_in(0xB5), 0xF2);
    io_out(0xB4, 0x03);
    io_out(0xB5, 0x09);
    EXPECT_EQ(rtc.cmos[2 * 13 + 3], 0x09);
    EXPECT_EQ(io_in(0xB5), 0xF9);
    rtc_reset();
}

TEST_F(IoFixture, PrinterBytesGoToStandardOutput) {
    testing::internal::CaptureStdout();
    for (char ch : std::string("LPT\n")) io_out(0x91, uint8_t(ch));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LPT\n");
}

struct Access {
    bool is_out;
    uint8_t port, value;
};
std::vector<Access> seen;

TEST_F(IoFixture, ObserverSeesEveryAccessAfterItHappened) {
    seen.clear();
    io_observer = [](bool is_out, uint8_t port, uint8_t value) {
        // The write has already reached the device.
        if (is_out && port == 0xA0) {
            EXPECT_EQ(psg_shadow.latch, value);
        }
        seen.push_back({is_out, port, value});
    };
    io_out(0xA0, 14);
    const uint8_t v = io_in(0xA2);
    io_in(0x42);
    io_observer = nullptr;
    io_in(0x90);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].is_out);
    EXPECT_EQ(seen[0].port, 0xA0);
    EXPECT_EQ(seen[0].value, 14);
    EXPECT_FALSE(seen[1].is_out);
    EXPECT_EQ(seen[1].port, 0xA2);
    EXPECT_EQ(seen[1].value, v);
    EXPECT_EQ(seen[2].port, 0x42);
    EXPECT_EQ(seen[2].value, 0xFF);
}

TEST_F(IoFixture, ResetClearsPortState) {
    io_out(0xAB, 0x80);
    io_out(0xA8, 0xFF);
    io_out(0xD9, 0x10);
    io_in(0xD9);
    set_r15(0x7F);
    io_out(0x7C, 9);
    io_out(0xB4, 5);
    mouse[1].phase = 3;
    kanji.rom = empty.data();
    io_reset();
    EXPECT_EQ(ppi.control, 0x9B);
    EXPECT_EQ(ppi.latch_a, 0);
    EXPECT_EQ(ppi_slot_cache, 0);
    EXPECT_EQ(kanji.address, 0u);
    EXPECT_EQ(kanji.counter, 0);
    EXPECT_EQ(kanji.rom, empty.data());  // the ROM stays attached
    EXPECT_EQ(psg_shadow.r15, 0);
    EXPECT_EQ(psg_shadow.latch, 0);
    EXPECT_EQ(opll_latch, 0);
    EXPECT_EQ(rtc.latch, 0);
    EXPECT_EQ(mouse[1].phase, 0);
}

// ---- through the whole program ---------------------------------------------------------------

// Our own cartridge (tests/asm/joy_idle.asm) reads both ports with nothing pressed, on the MSX1
// and the MSX2: port B, a mouse in real mode by default with no pointing device mapped, reads
// every line 1 as port A's joystick does, before and after the strobes a mouse would answer.
TEST(JoystickPortsRun, NothingPressedReadsEveryLineHigh) {
    const char* const expected =
        "A  3F\nB  3F\nB0 3F\nB1 3F\nB2 3F\nB3 3F\nB4 3F\nST 00\nTA 00\nTB 00\nEND\n";
    for (const int model : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "msx_version " << model);
        TempDir dir;
        ASSERT_TRUE(prepare_run_dir(dir.path)) << "C-BIOS must be installed in " POCKETMSX_CBIOS_DIR;
        // A settings file that changes the model rebuilds the machine without cartridge A, so
        // the cartridge goes into slot B.
        std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/joy_idle.rom", dir.file("cartb.rom"));
        std::filesystem::create_directories(dir.file("set"));
        write_file(dir.file("set/carta.set"), "msx_version=" + std::to_string(model) + "\n");
        const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--press", "Y@1300", "--until", "9000"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    }
}

} // namespace
