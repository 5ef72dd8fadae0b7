// Scanline timing: where VBlank and line interrupts come, FH handling, the drawn-frame pattern.
#include "cpu/cpu.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "machine/timing.h"
#include "platform/headless.h"
#include "video/frame_output.h"
#include "video/vdp.h"

#include <gtest/gtest.h>

#include <cstring>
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
};

TEST_F(TimingFixture, VBlankLines) {
    struct Case {
        int ntsc;
        bool ln;
        int line;
    };
    const Case cases[] = {{1, false, 220}, {1, true, 230}, {0, false, 244}, {0, true, 254}};
    for (const Case& c : cases) {
        SetUp();
        settings.msx_ntsc = c.ntsc;
        vdp_write_reg(1, 0x60);  // display on, IE0
        vdp_write_reg(9, c.ln ? 0x80 : 0x00);
        vdp_read_status();  // the power-on S#0 has F set: clear it (and the interrupt it raised)
        const Tick t = tick_until([](const Tick&) { return (vdp.irq_pending & VDP_IRQ_VBLANK) != 0; });
        EXPECT_EQ(t.line, c.line) << "ntsc " << c.ntsc << " ln " << c.ln;
        EXPECT_TRUE(t.hblank);
        EXPECT_EQ(t.request, 0xFF);
        EXPECT_EQ(cpu.pending_vector, 0xFF);
        EXPECT_TRUE(vdp.status[0] & 0x80);
        EXPECT_TRUE(vdp.status[2] & 0x40);
        // Reading S#0 withdraws it.
        vdp_read_status();
        EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
    }
}

TEST_F(TimingFixture, VBlankWithoutIe0SetsFlagsOnly) {
    vdp_write_reg(1, 0x40);
    vdp_read_status();
    tick_until([](const Tick& t) { return t.line == 221; });
    EXPECT_TRUE(vdp.status[0] & 0x80);
    EXPECT_EQ(vdp.irq_pending, 0);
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

} // namespace
