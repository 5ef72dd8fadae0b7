// Scanline timing: where VBlank and line interrupts come, the frame length (R#9's NT bit on the
// MSX2, the setting on the MSX1) and what follows it, FH handling, the drawn-frame pattern, and the
// pacing of frames to their emulated length.
#include "cpu/cpu.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "machine/timing.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "test_support.h"
#include "video/frame_output.h"
#include "video/vdp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TimingFixture : testing::Test {
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x20000, 0);
    void SetUp() override {
        headless_configure({});
        settings_apply_defaults();
        machine_cfg = MachineConfig{75, 59736, 228, 1, 3, 8};
        vdp_attach_vram(vram.data(), uint32_t(vram.size()));
        vdp_reset(false);
        timing_reset();
        std::memset(&cpu, 0, sizeof cpu);
        cpu.pending_vector = CPU_NO_IRQ;
        pacing = FramePacing{};
    }
    void TearDown() override { vdp_attach_vram(nullptr, 0); }

    struct Tick {
        int line;
        bool hblank;
        uint16_t request;
    };
    Tick tick() {
        const uint16_t r = machine_tick();
        return {timing.line, (vdp.status[2] & 0x20) != 0, r};
    }
    // Ticks until `pred` holds (at most two frames); returns that tick.
    template <class Pred>
    Tick tick_until(Pred pred) {
        for (int i = 0; i < 2 * 2 * 313; ++i) {
            const Tick t = tick();
            if (pred(t)) return t;
        }
        ADD_FAILURE() << "condition never met";
        return {-1, false, 0};
    }
    static bool frame_start(const Tick& t) { return t.line == 0 && !t.hblank; }
    // Lines from this frame start to the next one.
    int lines_of_frame() {
        int lines = 1;
        for (Tick t = tick(); !frame_start(t); t = tick()) lines += !t.hblank;
        return lines;
    }
};

// The frame flag, VR and the frame interrupt come as the first line below the active display
// begins; VR lasts through the border and retrace until the next frame starts.
TEST_F(TimingFixture, VBlankComesAtTheEndOfTheActiveDisplay) {
    struct Case {
        uint8_t r9;
        int vblank_line;
        int lines;
    };
    const Case cases[] = {{0x00, 192, 262}, {0x80, 212, 262}, {0x02, 192, 313}, {0x82, 212, 313}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "R#9 " << int(c.r9));
        SetUp();
        vdp_write_reg(1, 0x60);  // display on, IE0
        vdp_write_reg(9, c.r9);
        tick_until(frame_start);  // a new length takes effect here
        vdp_read_status();        // the power-on S#0 has F set: clear it (and the interrupt it raised)
        const Tick t = tick_until([](const Tick&) { return (vdp.irq_pending & VDP_IRQ_VBLANK) != 0; });
        EXPECT_EQ(t.line, c.vblank_line);
        EXPECT_FALSE(t.hblank) << "as the line begins";
        EXPECT_EQ(t.request, 0xFF);
        EXPECT_EQ(cpu.pending_vector, 0xFF);
        EXPECT_TRUE(vdp.status[0] & 0x80);
        // VR holds until the next frame start, which clears it.
        int blank_lines = 1;
        Tick u = tick();
        for (; !frame_start(u); u = tick()) {
            ASSERT_TRUE(vdp.status[2] & 0x40) << "line " << u.line;
            blank_lines += !u.hblank;
        }
        EXPECT_EQ(blank_lines, c.lines - c.vblank_line);
        EXPECT_FALSE(vdp.status[2] & 0x40);
        // Reading S#0 withdraws the interrupt.
        vdp_read_status();
        EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
    }
}

TEST_F(TimingFixture, VBlankWithoutIe0SetsFlagsOnly) {
    vdp_write_reg(1, 0x40);
    vdp_read_status();
    tick_until([](const Tick& t) { return t.line == 192; });
    EXPECT_TRUE(vdp.status[0] & 0x80);
    EXPECT_TRUE(vdp.status[2] & 0x40);
    EXPECT_EQ(vdp.irq_pending, 0);
}

// The lines of the active display are drawn, the first line of the blank is not.
TEST_F(TimingFixture, VBlankEndsTheDrawnLines) {
    vdp_write_reg(1, 0x40);
    tick_until([](const Tick& t) { return t.line == 191 && t.hblank; });
    EXPECT_TRUE(timing.render_enabled);
    tick();
    EXPECT_FALSE(timing.render_enabled);
}

// On the MSX2 and MSX2+ R#9 bit 1 sets the frame length as software writes it, from the next
// frame start on; cycles per frame and the extra cycles of a faster CPU follow.
TEST_F(TimingFixture, FrameLengthFollowsR9NtFromTheNextFrameStart) {
    for (int model : {1, 2}) {
        SCOPED_TRACE(model);
        SetUp();
        settings.msx_version = model;
        machine_cfg.cycles_per_frame = 59736 + 500;
        tick_until([](const Tick& t) { return t.line == 100; });
        vdp_write_reg(9, 0x02);
        EXPECT_EQ(timing.frame_lines, 262) << "the frame in progress keeps its length";
        tick_until(frame_start);
        EXPECT_EQ(timing.frame_lines, 313);
        EXPECT_EQ(machine_cfg.cycles_per_frame, 71364 + 500);
        EXPECT_EQ(lines_of_frame(), 313);
        vdp_write_reg(9, 0x80);  // LN alone: back to 60 Hz
        EXPECT_EQ(lines_of_frame(), 313);
        EXPECT_EQ(lines_of_frame(), 262);
        EXPECT_EQ(machine_cfg.cycles_per_frame, 59736 + 500);
    }
}

// The MSX1's chip has no R#9: the setting decides, from the next frame start on.
TEST_F(TimingFixture, Msx1FrameLengthFollowsTheSetting) {
    settings.msx_version = 0;
    vdp_write_reg(9, 0x02);
    tick_until(frame_start);
    EXPECT_EQ(lines_of_frame(), 262);
    settings.msx_ntsc = 0;
    EXPECT_EQ(lines_of_frame(), 262);
    EXPECT_EQ(lines_of_frame(), 313);
    EXPECT_EQ(machine_cfg.cycles_per_frame, 71364);
}

// The setting is R#9 bit 1 at power-on; the reset takes the length at once.
TEST_F(TimingFixture, PowerOnLengthComesFromTheResetRegisters) {
    vdp_reset(false, true);
    EXPECT_EQ(vdp.reg[9], 0x02);
    timing_reset();
    EXPECT_EQ(timing.frame_lines, 313);
    EXPECT_EQ(machine_cfg.cycles_per_frame, 71364);
    vdp_reset(false);
    timing_reset();
    EXPECT_EQ(timing.frame_lines, 262);
    EXPECT_EQ(machine_cfg.cycles_per_frame, 59736);
}

// FH can be set on lines below 235 (60 Hz), 245 (60 Hz with LN) or 256 (50 Hz).
TEST_F(TimingFixture, LineInterruptRangeFollowsTheFrameLength) {
    struct Case {
        uint8_t r9;
        int line;
        bool fires;
    };
    const Case cases[] = {
        {0x00, 234, true}, {0x00, 236, false}, {0x80, 244, true},  {0x80, 246, false},
        {0x02, 255, true}, {0x02, 257, false}, {0x82, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "R#9 " << int(c.r9) << " line " << c.line);
        SetUp();
        vdp_write_reg(9, c.r9);
        vdp_write_reg(19, uint8_t(c.line - 2));
        vdp_write_reg(0, 0x10);  // IE1
        tick_until(frame_start);
        const Tick t = tick_until([&c](const Tick& t) { return t.line == c.line && !t.hblank; });
        EXPECT_EQ((vdp.irq_pending & VDP_IRQ_LINE) != 0, c.fires);
        EXPECT_EQ((vdp.status[1] & 1) != 0, c.fires);
        EXPECT_EQ(t.request == 0xFF, c.fires);
    }
}
TEST_F(TimingFixture, LineInterruptFollowsR19AndR23) {
    for (int r23 : {0, 10}) {
        SetUp();
        vdp_write_reg(19, 100);
        vdp_write_reg(23, uint8_t(r23));
        vdp_write_reg(0, 0x10);  // IE1
        const Tick t = tick_until([](const Tick&) { return (vdp.status[1] & 1) != 0; });
        EXPECT_EQ(t.line, 102 - r23);
        EXPECT_FALSE(t.hblank) << "set at the start of the line";
        EXPECT_TRUE(vdp.irq_pending & VDP_IRQ_LINE);
        EXPECT_EQ(t.request, 0xFF);
    }
}

TEST_F(TimingFixture, FhClearsWhenIe1IsOffAtTheNextLineStart) {
    vdp_write_reg(19, 50);
    tick_until([](const Tick&) { return (vdp.status[1] & 1) != 0; });
    // Without IE1 the flag is set but no interrupt; the next line start clears it again.
    EXPECT_EQ(vdp.irq_pending, 0);
    tick();  // horizontal blank of line 52
    EXPECT_TRUE(vdp.status[1] & 1);
    const Tick t = tick();
    EXPECT_EQ(t.line, 53);
    EXPECT_EQ(vdp.status[1] & 1, 0);
}

TEST_F(TimingFixture, RenderAccumulatorPattern) {
    std::vector<int> acc;
    std::vector<bool> drawn;
    for (int frame = 0; frame < 5; ++frame) {
        tick_until([](const Tick& t) { return t.line == 0 && !t.hblank; });
        acc.push_back(timing.render_acc);
        drawn.push_back(timing.frame_drawn);
    }
    EXPECT_EQ(acc, (std::vector<int>{76, 151, 126, 101, 76}));
    EXPECT_EQ(drawn, (std::vector<bool>{false, true, true, true, false}));
}

TEST_F(TimingFixture, PeriodBudgets) {
    // Text 1 after reset: 160 + 68; graphic modes 170 + 58.
    Tick t = tick();
    EXPECT_FALSE(t.hblank);
    EXPECT_EQ(cpu.cycles_per_period, 160);
    tick();
    EXPECT_EQ(cpu.cycles_per_period, 68);
    vdp_write_reg(0, 0x06);  // graphic 4 (M = 3)
    vdp_write_reg(1, 0x40);
    tick();
    EXPECT_EQ(cpu.cycles_per_period, 170);
    tick();
    EXPECT_EQ(cpu.cycles_per_period, 58);
}

TEST_F(TimingFixture, QuitRequestReturnsQuitAtLine192) {
    machine_request_quit();
    const Tick t = tick_until([](const Tick& t) { return t.request == CPU_QUIT; });
    EXPECT_EQ(t.line, 192);
    EXPECT_TRUE(t.hblank);
}

TEST_F(TimingFixture, FrameSkipShowsOneDrawnFrameInThree) {
    settings.kiv_skip_max_frame = 2;
    settings.msx_speed_limiter = 0;
    pacing.present_countdown = 0;
    int shown = 0, output = 0;
    for (int i = 0; i < 9; ++i) {
        const int before = pacing.present_countdown;
        frame_output();
        ++output;
        if (before <= 0) ++shown;
    }
    EXPECT_EQ(output, 9);
    EXPECT_EQ(shown, 3);
}

// Each frame hands its emulated length to the platform: the headless clock moves by it.
TEST_F(TimingFixture, HeadlessClockMovesByTheEmulatedFrame) {
    for (const auto& [r9, frame_us] : {std::pair{0x00, 16688u}, std::pair{0x02, 19936u}}) {
        SCOPED_TRACE(r9);
        SetUp();
        vdp_write_reg(9, uint8_t(r9));
        tick_until(frame_start);
        EXPECT_EQ(timing_frame_us(), int(frame_us));
        for (int frame = 0; frame < 3; ++frame) {
            const uint64_t before = plat_ticks_us();
            tick_until(frame_start);
            EXPECT_EQ(plat_ticks_us() - before, frame_us);
        }
    }
}

// Under the speed limiter a frame takes its emulated length of real time, or 1/limiter seconds
// when that is longer; 0 turns pacing off.
TEST(FramePacing, PeriodIsTheEmulatedLengthOrTheLimitersIfLonger) {
    struct Case {
        uint32_t frame_us;
        int32_t limiter;
        uint32_t period_us;
    };
    const Case cases[] = {
        {16688, 60, 16688}, {19936, 60, 19936}, {19936, 50, 20000}, {16688, 30, 33333},
        {19936, 1, 1000000}, {16688, 0, 0},     {16688, -5, 0},     {16688, INT32_MAX, 16688},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_pace_period_us(c.frame_us, c.limiter), c.period_us) << c.frame_us << " at " << c.limiter;
}

// The deadline runs in microseconds: 50 Hz frames paced by the whole-millisecond clock take 50
// frames a second of real time, not 1000 / 20 or 1000 / 19; the fps display counts them.
TEST(FramePacing, FiftyHertzFramesTakeTheirLengthOfRealTime) {
    headless_configure({});
    pacing = FramePacing{};
    settings_apply_defaults();
    settings.msx_view_fps = 1;
    frame_pace(19936);  // the first frame starts the deadline from now
    const uint64_t start = plat_ticks_us();
    for (int frame = 0; frame < 500; ++frame) frame_pace(19936);
    const double seconds = double(plat_ticks_us() - start) / 1e6;
    EXPECT_NEAR(seconds, 500 * 0.019936, 0.002);
    EXPECT_GE(pacing.fps, 50);
    EXPECT_LE(pacing.fps, 51);
    settings.msx_speed_limiter = 0;
    const uint64_t before = plat_ticks_us();
    frame_pace(19936);
    EXPECT_EQ(plat_ticks_us(), before) << "no pacing";
}

// ---- through the whole program ---------------------------------------------------------------

// Our frame-timing cartridge (tests/asm/frame_timing.asm) in cartridge slot A, with a settings
// file of the game's own.
struct FrameTimingProgram : testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
        ASSERT_TRUE(prepare_run_dir(dir.path));
        std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/frame_timing.rom", dir.file("carta.rom"));
        std::filesystem::create_directories(dir.file("set"));
    }
    RunResult run(const std::string& settings, std::vector<std::string> args) {
        write_file(dir.file("set/carta.set"), settings);
        // The first frame opens the main menu; Y leaves it.
        args.insert(args.begin(), {"--dir", dir.path, "--press", "Y@1200"});
        RunResult r = run_program("pocketmsx-run", args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    // The cartridge's report: loop passes by name ("F6", "B6", ...).
    std::map<std::string, double> passes(const std::string& settings) {
        std::istringstream out(run(settings, {"--until", "7000"}).out);
        std::map<std::string, double> v;
        std::string name, hex;
        while (out >> name >> hex) v[name] = double(std::stoi(hex, nullptr, 16));
        return v;
    }
    // Virtual milliseconds per emulated frame once the cartridge has finished.
    double ms_per_frame(const std::string& settings) {
        auto virtual_ms = [&](int frames) {
            const RunResult r = run(settings, {"--frames", std::to_string(frames), "--stats"});
            unsigned long long f = 0, ms = 0;
            EXPECT_EQ(std::sscanf(r.err.c_str(), "frames=%llu virtual_ms=%llu", &f, &ms), 2) << r.err;
            return double(ms);
        };
        return (virtual_ms(600) - virtual_ms(300)) / 300;
    }
};

// With the same loop counting (so a change of instruction timing cancels out): the blank from
// the frame flag to the end of VR is 70 of 262 lines (192 lines shown), 50 with LN, 121 of 313
// at 50 Hz; R#9 bit 1 makes the frame 313/262 as long.
TEST_F(FrameTimingProgram, BlankIsBorderAndRetraceAndNtSelectsFiftyHertz) {
    for (const char* model : {"msx_version=1\n", "msx_version=2\n"}) {
        SCOPED_TRACE(model);
        std::map<std::string, double> v = passes(model);
        ASSERT_EQ(v.size(), 5u);
        EXPECT_NEAR(v["B6"] / v["F6"], 70.0 / 262, 0.005);
        EXPECT_NEAR(v["L6"] / v["F6"], 50.0 / 262, 0.005);
        EXPECT_NEAR(v["F5"] / v["F6"], 313.0 / 262, 0.003);
        EXPECT_NEAR(v["B5"] / v["F5"], 121.0 / 313, 0.005);
    }
}

// The MSX1's chip has no NT bit: R#9 changes nothing, the video-standard setting decides.
TEST_F(FrameTimingProgram, Msx1FrameFollowsTheSettingNotR9) {
    std::map<std::string, double> ntsc = passes("msx_version=0\nmsx_ntsc=1\n");
    std::map<std::string, double> pal = passes("msx_version=0\nmsx_ntsc=0\n");
    ASSERT_EQ(ntsc.size(), 2u);
    ASSERT_EQ(pal.size(), 2u);
    EXPECT_EQ(ntsc["F5"], ntsc["F6"]);
    EXPECT_EQ(pal["F5"], pal["F6"]);
    EXPECT_NEAR(pal["F6"] / ntsc["F6"], 313.0 / 262, 0.003);
}

// The clock the program is paced by moves by the emulated frame: 19.936 ms once software chose
// 50 Hz (the cartridge leaves R#9 bit 1 set; the MSX2's European C-BIOS sets it too), 16.688 ms
// on the MSX1 at NTSC whatever R#9 says.
TEST_F(FrameTimingProgram, FrameRateReachesTheClock) {
    EXPECT_NEAR(ms_per_frame("msx_version=1\n"), 19.936, 0.01);
    EXPECT_NEAR(ms_per_frame("msx_version=0\nmsx_ntsc=1\n"), 16.688, 0.01);
}

} // namespace
