/*
 * Tests the emulated SCC sound chip by poking its two address windows, 0x98xx and 0xB8xx, then
 * checking the fields of SccChip or the rendered samples. Writes and render calls act on one chip
 * in order, so registers and phase carry over from step to step within a test. Expected pitches
 * and steps derive from UNIT_STEP; expected levels follow the rule (sample * level) >> 4, times
 * 16. Near the end, the same random writes go to the chip and to a plain second model, and the two
 * are compared sample by sample.
 */
#include "sound/scc.h"

#include "audio_analysis.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t CLOCK = 3579545;
constexpr uint32_t RATE = 44100;
// Phase added per output sample for a divider of 1. The accumulator holds 5 bits of waveform
// position above 22 fraction bits (4194304 is 2^22). The value is 340446710, and period p steps by
// UNIT_STEP / (p + 1): p = 100 gives 3370759, about 0.8 of a position per sample.
const uint32_t UNIT_STEP = static_cast<uint32_t>(CLOCK * 4194304.0 / RATE);

struct SccFixture : ::testing::Test {
    SccChip* chip = nullptr;
    void SetUp() override {
        // The rate is set without a chip argument, so it outlives any one chip. Setting it for
        // every test undoes RateZeroKeepsThePreviousStep.
        scc_set_clock_rate(CLOCK, RATE);
        chip = scc_create();
        ASSERT_NE(chip, nullptr);
        // Reset leaves all channels enabled at volume 0, and on a new chip the steps are still 0;
        // several tests below rely on both.
        scc_reset_state(chip);
    }
    // Runs even when SetUp failed to create a chip; scc_destroy accepts the null pointer.
    void TearDown() override { scc_destroy(chip); }

    // Each call continues from the phase where the last one stopped, so a test can render once to
    // move into the waveform and again to inspect it.
    std::vector<int16_t> render(int count) {
        std::vector<int16_t> out(static_cast<size_t>(count));
        for (auto& s : out) s = scc_render_sample(chip);
        return out;
    }
    // Channel c through the SCC+ window, which reaches all five waveforms.
    void square_wave(int c) {
        // 0x80 is stored as -128, so a cycle has a single rising edge, at the wrap. With c = 3 the
        // chip copies the bytes to channel 4 as well.
        for (int i = 0; i < 32; ++i)
            scc_poke(chip, static_cast<uint16_t>(0xB800 + c * 32 + i), i < 16 ? 127 : 0x80);
    }
    // base is the window's first frequency register, 0x9880 or 0xB8A0. The chip recomputes the
    // step on each byte, so after the first write it mixes the new low byte with the old high
    // nibble; the second write settles it.
    void set_period(uint16_t base, int c, uint32_t p) {
        scc_poke(chip, static_cast<uint16_t>(base + 2 * c), static_cast<uint8_t>(p & 0xFF));
        scc_poke(chip, static_cast<uint16_t>(base + 2 * c + 1), static_cast<uint8_t>(p >> 8));
    }
};

// Average frequency from the first to the last rising edge, in Hz at RATE.
double measure_hz(const std::vector<int16_t>& s) { return rising_edge_hz(s, RATE); }

TEST(SccCreate, StartsZeroedAndToleratesNull) {
    SccChip* chip = scc_create();
    ASSERT_NE(chip, nullptr);
    // A chip that has not been reset has its channels off; scc_reset_state turns them on with
    // 0xFF.
    EXPECT_EQ(chip->enable, 0);
    for (int c = 0; c < SCC_CHANNELS; ++c) {
        EXPECT_EQ(chip->pos_step[c], 0u);
        for (int i = 0; i < 32; ++i) EXPECT_EQ(chip->samples[c][i], 0);
    }
    scc_destroy(chip);
    scc_destroy(nullptr);
    scc_reset_state(nullptr);
}

TEST_F(SccFixture, ChannelFrequencyMatchesThePeriod) {
    for (int c = 0; c < SCC_CHANNELS; ++c) {
        // 9 is the smallest period that moves the phase, and 4095 the largest that 12 bits hold.
        for (uint32_t p : {9u, 31u, 100u, 500u, 1000u, 4095u}) {
            // Must come before square_wave, since a reset clears the first five waveform
            // positions.
            scc_reset_state(chip);
            square_wave(c);
            scc_poke(chip, static_cast<uint16_t>(0x988A + c), 15);
            scc_poke(chip, 0x988F, static_cast<uint8_t>(1 << c));
            set_period(0x9880, c, p);
            EXPECT_EQ(chip->pos_step[c], UNIT_STEP / (p + 1));
            const double want = CLOCK / (32.0 * (p + 1));
            // Two seconds give the slowest case, 27.3 Hz at period 4095, about 54 cycles to
            // average. At period 9 a cycle lasts under four samples, so single cycles would be too
            // uneven to judge.
            const double got = measure_hz(render(2 * RATE));
            EXPECT_NEAR(got, want, want * 0.02) << "channel " << c << " period " << p;
        }
    }
}

TEST_F(SccFixture, SquareWaveLevels) {
    square_wave(0);
    scc_poke(chip, 0x988A, 15);
    scc_poke(chip, 0x988F, 1);
    set_period(0x9880, 0, 200);
    // 127 * 15 is 1905, shifted to 119, giving 1904. -128 * 15 is -1920, shifted to -120, giving
    // -1920.
    for (int16_t s : render(5000)) ASSERT_TRUE(s == ((127 * 15) >> 4) * 16 || s == ((-128 * 15) >> 4) * 16) << s;
}

TEST_F(SccFixture, Plus_WindowFrequencyAndLevel) {
    square_wave(4);
    // Volumes start at 0xB8AA in this window, so 0xB8AE belongs to channel 4, and 0x10 is that
    // channel's enable bit.
    scc_poke(chip, 0xB8AE, 15);
    scc_poke(chip, 0xB8AF, 0x10);
    set_period(0xB8A0, 4, 300);
    EXPECT_EQ(chip->period[4], 300);
    EXPECT_EQ(chip->level[4], 15);
    EXPECT_EQ(chip->enable, 0x10);
    const double want = CLOCK / (32.0 * 301);
    EXPECT_NEAR(measure_hz(render(RATE)), want, want * 0.02);
}

TEST_F(SccFixture, FrequencyBytesKeepTheOtherHalf) {
    scc_poke(chip, 0x9882, 0x34);
    scc_poke(chip, 0x9883, 0xF2); // only the low nibble counts
    EXPECT_EQ(chip->period[1], 0x234);
    scc_poke(chip, 0x9882, 0x99);
    EXPECT_EQ(chip->period[1], 0x299);
    // Both windows reach the same period: 0xB8A3 is channel 1's high byte, so 0x299 becomes 0x199
    // and the divider 0x19A.
    scc_poke(chip, 0xB8A3, 0x01);
    EXPECT_EQ(chip->period[1], 0x199);
    EXPECT_EQ(chip->pos_step[1], UNIT_STEP / 0x19A);
}

TEST_F(SccFixture, PeriodsUpTo8StopThePhaseButKeepTheLevel) {
    // The values are 8 apart and wrap past 127 (i = 31 gives 148, stored as -108), so each
    // position has its own output level and a wrong held position shows up.
    for (int c = 0; c < SCC_CHANNELS; ++c)
        for (int i = 0; i < 32; ++i)
            scc_poke(chip, static_cast<uint16_t>(0xB800 + c * 32 + i), static_cast<uint8_t>(i * 8 - 100));
    for (uint32_t p = 0; p <= 8; ++p) {
        scc_poke(chip, 0x988F, 1);
        set_period(0x9880, 0, 500 + 37 * p);
        render(777); // somewhere inside the waveform
        // Taken before the small period is written: the phase must freeze exactly here, and its
        // top bits name the position whose level is held.
        const uint32_t acc = chip->pos_acc[0];
        set_period(0x9880, 0, p);
        EXPECT_EQ(chip->pos_step[0], 0u) << p;
        scc_poke(chip, 0x988A, 15);
        const int8_t held = chip->samples[0][(acc >> 22) & 31];
        const int16_t want = static_cast<int16_t>(((held * 15) >> 4) * 16);
        for (int16_t s : render(2000)) ASSERT_EQ(s, want) << "period " << p;
        EXPECT_EQ(chip->pos_acc[0], acc);
    }
    set_period(0x9880, 0, 9);
    EXPECT_EQ(chip->pos_step[0], UNIT_STEP / 10);
}

TEST_F(SccFixture, ConstantOutputIsNotSilence) {
    scc_poke(chip, 0x9800, 100); // period 0 plays position 0
    scc_poke(chip, 0x988A, 8);
    scc_poke(chip, 0x988F, 1);
    // (100 * 8) >> 4 is 50, so each sample is 800. A channel with a step of 0 still adds its held
    // level and must not be skipped as if silent.
    for (int16_t s : render(100)) ASSERT_EQ(s, ((100 * 8) >> 4) * 16);
}

TEST_F(SccFixture, Channel3WritesAlsoReachChannel4) {
    // Values 1 to 32 leave no zero, so a position that was missed cannot pass for a written one.
    for (int i = 0; i < 32; ++i) scc_poke(chip, static_cast<uint16_t>(0x9860 + i), static_cast<uint8_t>(i + 1));
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(chip->samples[3][i], i + 1);
        EXPECT_EQ(chip->samples[4][i], i + 1);
    }
    // 0x65 is 3 * 32 + 5, so this is channel 3, position 5; the copy to channel 4 happens in this
    // window too.
    scc_poke(chip, 0xB865, 0x70);
    EXPECT_EQ(chip->samples[3][5], 0x70);
    EXPECT_EQ(chip->samples[4][5], 0x70);
    // The SCC+ window's fifth waveform is channel 4's own.
    for (int i = 0; i < 32; ++i) scc_poke(chip, static_cast<uint16_t>(0xB880 + i), static_cast<uint8_t>(-i - 1));
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(chip->samples[4][i], -i - 1);
        EXPECT_EQ(chip->samples[3][i], i == 5 ? 0x70 : i + 1);
    }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 32; ++i) EXPECT_EQ(chip->samples[c][i], 0);
}

TEST_F(SccFixture, WaveformWindowsMapTheChannels) {
    for (int c = 0; c < 4; ++c) scc_poke(chip, static_cast<uint16_t>(0x9800 + c * 32 + 7), static_cast<uint8_t>(0x10 + c));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(chip->samples[c][7], 0x10 + c);
    EXPECT_EQ(chip->samples[4][7], 0x13);
    // The ascending order matters: channel 3's write also puts 0x23 into channel 4, and channel
    // 4's own write then replaces it with 0x24.
    for (int c = 0; c < 5; ++c) scc_poke(chip, static_cast<uint16_t>(0xB800 + c * 32 + 9), static_cast<uint8_t>(0x20 + c));
    for (int c = 0; c < 5; ++c) EXPECT_EQ(chip->samples[c][9], 0x20 + c);
}

TEST_F(SccFixture, SccWindowRegisterDecoding) {
    for (int c = 0; c < 5; ++c) {
        // The upper nibble is set to show that it is dropped: 0xF1 stores volume 1.
        scc_poke(chip, static_cast<uint16_t>(0x988A + c), static_cast<uint8_t>(0xF0 | (c + 1)));
        EXPECT_EQ(chip->level[c], c + 1);
    }
    scc_poke(chip, 0x988F, 0xFF);
    EXPECT_EQ(chip->enable, 0x1F);
    set_period(0x9880, 3, 0x456);
    EXPECT_EQ(chip->period[3], 0x456);
    // Unlisted SCC-window addresses change nothing.
    SccChip before;
    // Comparing raw bytes catches a change in any field, including those not named here. Copying
    // with memcpy carries the padding bytes along, so they compare equal too.
    std::memcpy(&before, chip, sizeof(SccChip));
    // Stops before 0x98C0, where the deformation register begins; it runs to 0x98FE, which leaves
    // 0x98FF to be checked on its own.
    for (unsigned a = 0x9890; a < 0x98C0; ++a) scc_poke(chip, static_cast<uint16_t>(a), 0xFF);
    scc_poke(chip, 0x98FF, 0xFF);
    EXPECT_EQ(0, std::memcmp(&before, chip, sizeof(SccChip)));
}

TEST_F(SccFixture, PlusWindowRegisterDecoding) {
    for (int c = 0; c < 5; ++c) {
        scc_poke(chip, static_cast<uint16_t>(0xB8AA + c), static_cast<uint8_t>(c + 3));
        EXPECT_EQ(chip->level[c], c + 3);
        set_period(0xB8A0, c, 0x100 + c);
        EXPECT_EQ(chip->period[c], 0x100 + c);
    }
    scc_poke(chip, 0xB8AF, 0x0A);
    EXPECT_EQ(chip->enable, 0x0A);
    scc_poke(chip, 0xB8C0, 0x40);
    EXPECT_EQ(chip->spin_mask[0], 0x1F);
    scc_poke(chip, 0xB8DE, 0x00);
    EXPECT_EQ(chip->spin_mask[0], 0);
    SccChip before;
    std::memcpy(&before, chip, sizeof(SccChip));
    for (unsigned a = 0xB8B0; a < 0xB8C0; ++a) scc_poke(chip, static_cast<uint16_t>(a), 0xFF);
    // The deformation register ends at 0xB8DE in this window, against 0x98FE in the other, so
    // these addresses must do nothing.
    for (unsigned a = 0xB8DF; a <= 0xB8FF; ++a) scc_poke(chip, static_cast<uint16_t>(a), 0xFF);
    // Neither window's neighbours.
    for (unsigned a : {0x9700u, 0x97FFu, 0x9900u, 0xB700u, 0xB7FFu, 0xB900u, 0x5800u, 0x1898u})
        scc_poke(chip, static_cast<uint16_t>(a), 0xFF);
    EXPECT_EQ(0, std::memcmp(&before, chip, sizeof(SccChip)));
}

TEST_F(SccFixture, DeformationRegisterBits) {
    // The first and last address of the register in each window.
    for (uint16_t a : {uint16_t(0x98C0), uint16_t(0x98FE), uint16_t(0xB8C0), uint16_t(0xB8DE)}) {
        scc_poke(chip, a, 0x23);
        EXPECT_EQ(chip->freq_hi_only, 1) << a;
        EXPECT_EQ(chip->freq_lo_only, 1) << a;
        EXPECT_EQ(chip->reset_phase_on_freq, 1) << a;
        // Each write replaces the whole setting: 0x80 clears the three flags that 0x23 set (bits
        // 0, 1 and 5) and turns on rotation for channels 3 and 4 alone.
        scc_poke(chip, a, 0x80);
        EXPECT_EQ(chip->freq_hi_only, 0);
        EXPECT_EQ(chip->freq_lo_only, 0);
        EXPECT_EQ(chip->reset_phase_on_freq, 0);
        for (int c = 0; c < 5; ++c) EXPECT_EQ(chip->spin_mask[c], c >= 3 ? 0x1F : 0) << a;
        scc_poke(chip, a, 0x40);
        for (int c = 0; c < 5; ++c) EXPECT_EQ(chip->spin_mask[c], 0x1F);
        scc_poke(chip, a, 0x00);
        for (int c = 0; c < 5; ++c) EXPECT_EQ(chip->spin_mask[c], 0);
    }
}

TEST_F(SccFixture, HighNibbleOnly) {
    scc_poke(chip, 0x98C0, 0x01);
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
        // The low byte is 0xFF to show that it is ignored: 0x9FF >> 8 is 9, the first nibble that
        // moves the phase, with a step of UNIT_STEP / 10.
        set_period(0x9880, 0, (nibble << 8) | 0xFF);
        // The usual rule applies to the nibble: up to 8 the phase stands still.
        EXPECT_EQ(chip->pos_step[0], nibble <= 8 ? 0u : UNIT_STEP / (nibble + 1)) << nibble;
    }
}

TEST_F(SccFixture, LowByteOnly) {
    scc_poke(chip, 0x98C0, 0x02);
    // 0x1FF is masked to 0xFF, so the divider is 0x100 rather than 0x200.
    set_period(0x9880, 0, 0x1FF);
    EXPECT_EQ(chip->pos_step[0], UNIT_STEP / 0x100);
    set_period(0x9880, 0, 0x305); // p = 5
    EXPECT_EQ(chip->pos_step[0], 0u);
    // Both bits: the low byte, then its high nibble, which is 0.
    scc_poke(chip, 0x98C0, 0x03);
    set_period(0x9880, 0, 0xFFF);
    EXPECT_EQ(chip->pos_step[0], 0u);
}

TEST_F(SccFixture, DeformationDoesNotRecomputeTheStep) {
    // In normal mode the divider is 0x400. With high-nibble mode on, the same period counts as 3,
    // which is not above 8, so the step turns 0 once it is recomputed.
    set_period(0x9880, 2, 0x3FF);
    const uint32_t step = chip->pos_step[2];
    scc_poke(chip, 0x98C0, 0x01);
    EXPECT_EQ(chip->pos_step[2], step);
    scc_poke(chip, 0x9884, 0xFF); // rewriting recomputes with the new mode
    EXPECT_EQ(chip->pos_step[2], 0u);
}

TEST_F(SccFixture, PhaseResetOnFrequencyWrite) {
    scc_poke(chip, 0x988F, 1);
    set_period(0x9880, 0, 100);
    render(123);
    ASSERT_NE(chip->pos_acc[0], 0u);
    scc_poke(chip, 0x9880, 100);
    EXPECT_NE(chip->pos_acc[0], 0u);
    scc_poke(chip, 0x98C0, 0x20);
    // The period stays 100, so it is the write itself, not a changed value, that clears the phase.
    scc_poke(chip, 0x9881, 0);
    EXPECT_EQ(chip->pos_acc[0], 0u);
}

TEST_F(SccFixture, RotationMovesTheStartBackOnePositionPerCycle) {
    // A ramp makes the played position readable from the output.
    for (int i = 0; i < 32; ++i) scc_poke(chip, static_cast<uint16_t>(0x9800 + i), static_cast<uint8_t>(i * 4));
    scc_poke(chip, 0x988A, 15);
    scc_poke(chip, 0x988F, 1);
    // Adds 340106 per sample, less than one position (4194304), so the first sample after a wrap
    // plays position spin_offset itself. A cycle takes about 395 samples, so four wraps fit well
    // within the loop's 20000.
    set_period(0x9880, 0, 1000);
    scc_poke(chip, 0x98C0, 0x40);
    EXPECT_EQ(chip->spin_mask[0], 0x1F);

    // Waveform writes are ignored while rotating.
    scc_poke(chip, 0x9803, 0x7F);
    EXPECT_EQ(chip->samples[0][3], 12);

    std::vector<uint8_t> offsets;
    uint32_t prev = chip->pos_acc[0];
    for (int i = 0; i < 20000 && offsets.size() < 4; ++i) {
        const int16_t s = scc_render_sample(chip);
        const uint32_t acc = chip->pos_acc[0];
        const unsigned pos = (chip->spin_offset[0] + (acc >> 22)) & 31;
        ASSERT_EQ(s, ((static_cast<int>(pos) * 4 * 15) >> 4) * 16);
        // The step is far below a full cycle, so a phase smaller than the last one means a wrap,
        // the moment at which the offset moves.
        if (acc < prev) {
            offsets.push_back(chip->spin_offset[0]);
            // Right after the wrap the channel plays one position earlier than last time.
            const int start = (32 - static_cast<int>(offsets.size())) & 31;
            EXPECT_EQ(s, ((start * 4 * 15) >> 4) * 16);
        }
        prev = acc;
    }
    EXPECT_EQ(offsets, (std::vector<uint8_t>{31, 30, 29, 28}));

    // Rotation off: the next wrap brings the offset back to 0 and writes work again.
    scc_poke(chip, 0x98C0, 0x00);
    // Accepted as soon as rotation is off, even though the offset still stands at 28 until the
    // next wrap.
    scc_poke(chip, 0x9803, 0x7F);
    EXPECT_EQ(chip->samples[0][3], 0x7F);
    prev = chip->pos_acc[0];
    for (int i = 0; i < 20000; ++i) {
        scc_render_sample(chip);
        if (chip->pos_acc[0] < prev) break;
        prev = chip->pos_acc[0];
    }
    EXPECT_EQ(chip->spin_offset[0], 0);
}

TEST_F(SccFixture, Bit7RotatesOnlyChannels3And4) {
    for (int c = 0; c < 5; ++c) {
        scc_poke(chip, static_cast<uint16_t>(0x988A + c), 15);
        set_period(0x9880, c, 200);
    }
    scc_poke(chip, 0x98E0, 0x80);
    // Reset left the channels enabled. Period 200 wraps 556 times in this second, and 556 mod 32
    // is 12, so the rotating offsets end at 20 and not at 0 by coincidence.
    render(RATE);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(chip->spin_offset[c], 0) << c;
    EXPECT_NE(chip->spin_offset[3], 0);
    EXPECT_EQ(chip->spin_offset[3], chip->spin_offset[4]);
    scc_poke(chip, 0x9860, 0x55);
    scc_poke(chip, 0xB880, 0x55);
    EXPECT_EQ(chip->samples[3][0], 0);
    EXPECT_EQ(chip->samples[4][0], 0);
    scc_poke(chip, 0x9800, 0x55);
    EXPECT_EQ(chip->samples[0][0], 0x55);
}

TEST_F(SccFixture, DisabledChannelsNeitherSoundNorAdvance) {
    square_wave(1);
    scc_poke(chip, 0x988B, 15);
    set_period(0x9880, 1, 100);
    scc_poke(chip, 0x988F, 0x1D); // all but channel 1
    // Channel 1 has a waveform and a volume, so its silence comes from the enable bit; the others
    // run at volume 0.
    for (int16_t s : render(1000)) ASSERT_EQ(s, 0);
    EXPECT_EQ(chip->pos_acc[1], 0u);
    scc_poke(chip, 0x988F, 0x02);
    render(10);
    EXPECT_NE(chip->pos_acc[1], 0u);
}

TEST_F(SccFixture, ResetRules) {
    for (int c = 0; c < 5; ++c) {
        for (int i = 0; i < 32; ++i) scc_poke(chip, static_cast<uint16_t>(0xB800 + c * 32 + i), 0x11);
        scc_poke(chip, static_cast<uint16_t>(0x988A + c), 9);
        set_period(0x9880, c, 50 + c);
    }
    scc_poke(chip, 0x988F, 0x15);
    render(5000);
    // Sets every mode bit, but no frequency write follows, so the steps saved below still come
    // from the plain periods.
    scc_poke(chip, 0x98C0, 0xE3);
    render(5000);
    uint32_t steps[5];
    for (int c = 0; c < 5; ++c) steps[c] = chip->pos_step[c];

    scc_reset_state(chip);
    // Reset stores all eight bits, while a write to the enable register keeps five.
    EXPECT_EQ(chip->enable, 0xFF);
    EXPECT_EQ(chip->freq_hi_only, 0);
    EXPECT_EQ(chip->freq_lo_only, 0);
    EXPECT_EQ(chip->reset_phase_on_freq, 0);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(chip->pos_acc[c], 0u);
        EXPECT_EQ(chip->period[c], 0);
        EXPECT_EQ(chip->level[c], 0);
        EXPECT_EQ(chip->spin_offset[c], 0);
        EXPECT_EQ(chip->spin_mask[c], 0);
        // The step survives although the period now reads 0; the two disagree until the next
        // frequency write.
        EXPECT_EQ(chip->pos_step[c], steps[c]) << c;
        EXPECT_NE(steps[c], 0u);
        // Only positions 0 to 4 are cleared; the rest of each waveform stays.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(chip->samples[c][i], 0);
        for (int i = 5; i < 32; ++i) EXPECT_EQ(chip->samples[c][i], 0x11);
    }
    // Silent at volume 0, but still moving at the old speed.
    for (int16_t s : render(100)) ASSERT_EQ(s, 0);
    // steps[0] is 6675425, so 100 samples add 667542500, which fits in 32 bits; modulo 2^27 that
    // leaves 130671588.
    EXPECT_EQ(chip->pos_acc[0], steps[0] * 100u % (1u << 27));
}

TEST_F(SccFixture, ExtremesOfFiveChannels) {
    for (int value : {-128, 127}) {
        for (int c = 0; c < 5; ++c) {
            for (int i = 0; i < 32; ++i)
                scc_poke(chip, static_cast<uint16_t>(0xB800 + c * 32 + i), static_cast<uint8_t>(value));
            scc_poke(chip, static_cast<uint16_t>(0x988A + c), 15);
            set_period(0x9880, c, 20 + c);
        }
        scc_poke(chip, 0x988F, 0x1F);
        // Each channel gives -120 or 119, so five sum to -600 or 595 and the output is -9600 or
        // 9520, inside the int16_t range. The waveforms are flat, so the differing periods do not
        // matter.
        const int16_t want = value < 0 ? -600 * 16 : 595 * 16;
        for (int16_t s : render(1000)) ASSERT_EQ(s, want);
    }
}

TEST_F(SccFixture, RateZeroKeepsThePreviousStep) {
    scc_set_clock_rate(CLOCK, 0);
    set_period(0x9880, 0, 100);
    EXPECT_EQ(chip->pos_step[0], UNIT_STEP / 101);
}

// ---- what the window reads ----------------------------------------------------------------------

// Every waveform byte distinct (channel 4's through the SCC+ window), every register written
// with a value the read must not give back.
TEST_F(SccFixture, ReadsGiveTheWaveformsAndFFForTheRegisters) {
    // The highest byte is 0xE0 (channel 4, position 31), so no waveform value can be mistaken for
    // the 0xFF of a register. Channel 4 comes last because channel 3's writes also land in it.
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < 32; ++i)
            scc_poke(chip, static_cast<uint16_t>(0xB800 + c * 32 + i), static_cast<uint8_t>(c * 0x30 + i + 1));
    for (unsigned a = 0x9880; a < 0x9890; ++a) scc_poke(chip, static_cast<uint16_t>(a), 0x05);
    scc_poke(chip, 0x98E0, 0x20);  // deformation: phase reset only, nothing rotates
    auto wave = [](int c, int i) { return static_cast<uint8_t>(c * 0x30 + i + 1); };
    const struct {
        uint8_t offset;
        uint8_t want;
    } cases[] = {
        {0x00, wave(0, 0)}, {0x1F, wave(0, 31)}, {0x20, wave(1, 0)}, {0x45, wave(2, 5)},
        {0x60, wave(3, 0)}, {0x7F, wave(3, 31)},
        {0x80, 0xFF}, {0x89, 0xFF}, {0x8A, 0xFF}, {0x8E, 0xFF}, {0x8F, 0xFF}, {0x90, 0xFF}, {0x9F, 0xFF},
        // Channel 4's own waveform (not channel 3's) in both windows after it.
        {0xA0, wave(4, 0)}, {0xBF, wave(4, 31)}, {0xC0, wave(4, 0)}, {0xD3, wave(4, 19)}, {0xDF, wave(4, 31)},
        {0xE0, 0xFF}, {0xFF, 0xFF},
    };
    for (const auto& k : cases) EXPECT_EQ(scc_read(chip, k.offset), k.want) << std::hex << int(k.offset);
}

// The read is what the chip holds: a waveform write a rotating channel ignores is not read back.
TEST_F(SccFixture, ReadsFollowWhatTheChipKept) {
    scc_poke(chip, 0x9805, 0x12);
    scc_poke(chip, 0x98E0, 0x40);  // every channel rotates
    scc_poke(chip, 0x9805, 0x34);
    EXPECT_EQ(scc_read(chip, 0x05), 0x12);
    scc_poke(chip, 0x98E0, 0x00);
    scc_poke(chip, 0x9865, 0x56);  // channel 3 reaches channel 4
    EXPECT_EQ(scc_read(chip, 0x65), 0x56);
    EXPECT_EQ(scc_read(chip, 0xA5), 0x56);
    EXPECT_EQ(scc_read(chip, 0xC5), 0x56);
}

// The probe cartridge (a 48 KB image the machine guesses as the Konami SCC mapper) detects the
// SCC the way players do, through the whole program: what it reads, on the printer port.
TEST(SccProgram, ProbeReadsTheChipBackThroughTheWindow) {
    if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
    TempDir dir;
    ASSERT_TRUE(prepare_run_dir(dir.path));
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/scc_readback.rom", dir.file("carta.rom"));
    const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--press", "Y@1300", "--until", "6000"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so a missing, extra or reordered line fails as well.
    EXPECT_EQ(r.out, "W 55 AA\n"
                     "M 55 AA 55 AA\n"
                     "X 33\n"
                     "C 5A 5A 5A\n"
                     "R FF FF FF FF FF\n"
                     "P B3\n"
                     "O B2 C2 C2\n"
                     "N 55 AA\n");
}

// ---- the renderer against a plain model ---------------------------------------------------------

// The chip as plainly as it can be put: every write decoded on its own, every enabled channel
// advanced and looked up at every sample. No cached sums, no skipped channels.
struct PlainScc {
    // All zero, as scc_create leaves the chip, so the two agree even before the first reset.
    int8_t samples[5][32] = {};
    uint32_t acc[5] = {}, step[5] = {};
    uint16_t period[5] = {};
    uint8_t level[5] = {}, offset[5] = {}, spin[5] = {};
    uint8_t enable = 0, hi_only = 0, lo_only = 0, reset_phase = 0;

    // Must keep what scc_reset_state keeps: step is not touched, nor are waveform positions 5 to
    // 31.
    void reset() {
        enable = 0xFF;
        hi_only = lo_only = reset_phase = 0;
        for (int c = 0; c < 5; ++c) {
            acc[c] = 0;
            period[c] = 0;
            level[c] = offset[c] = spin[c] = 0;
            for (int i = 0; i < 5; ++i) samples[c][i] = 0;
        }
    }
    void wave(int c, int pos, uint8_t v) {
        if (!spin[c]) samples[c][pos] = int8_t(v);
    }
    // reg runs from 0 to 15 whichever window was written: 0-9 are frequency bytes, 10-14 volumes,
    // 15 the enable mask.
    void control(unsigned reg, uint8_t v) {
        if (reg < 10) {
            const int c = int(reg / 2);
            period[c] = (reg & 1) ? uint16_t((period[c] & 0xFF) | ((v & 0x0F) << 8)) : uint16_t((period[c] & 0xF00) | v);
            if (reset_phase) acc[c] = 0;
            uint32_t p = period[c];
            // The order matters when both modes are on: masking first and then shifting gives 0,
            // while shifting first would leave the high nibble.
            if (lo_only) p &= 0xFF;
            if (hi_only) p >>= 8;
            step[c] = p <= 8 ? 0 : UNIT_STEP / (p + 1);
        } else if (reg < 15) {
            level[reg - 10] = v & 0x0F;
        } else {
            enable = v & 0x1F;
        }
    }
    void deform(uint8_t v) {
        hi_only = v & 1;
        lo_only = (v >> 1) & 1;
        reset_phase = (v >> 5) & 1;
        // The whole || expression is the condition of ?:. The result doubles as a flag that blocks
        // waveform writes and as the mask for the offset.
        for (int c = 0; c < 5; ++c) spin[c] = (v & 0x40) || ((v & 0x80) && c >= 3) ? 0x1F : 0;
    }
    void poke(uint16_t a, uint8_t v) {
        const unsigned hi = a >> 8, lo = a & 0xFF;
        // For example 0xB885 is channel 4, position 5. From 0xA0 up c can exceed 4, but there it
        // is not used.
        const int c = int((lo >> 5) & 7), pos = int(lo & 0x1F);
        if (hi == 0x98) {
            if (lo < 0x80) {
                wave(c, pos, v);
                if (c == 3) wave(4, pos, v);
            } else if (lo < 0x90) {
                control(lo - 0x80, v);
            } else if (lo >= 0xC0 && lo <= 0xFE) {
                deform(v);
            }
        } else if (hi == 0xB8) {
            if (lo < 0xA0) {
                wave(c, pos, v);
                if (c == 3) wave(4, pos, v); // 0xB880-0xB89F alone reach channel 4 alone
            } else if (lo < 0xB0) control(lo - 0xA0, v);
            else if (lo >= 0xC0 && lo <= 0xDE) deform(v);
        }
    }
    int16_t sample() {
        int sum = 0;
        for (int c = 0; c < 5; ++c) {
            if (!(enable & (1 << c))) continue;
            // The phase moves before the lookup, so the first sample after a reset is already one
            // step in.
            acc[c] += step[c];
            // One test of bit 27 is enough: the largest step, at period 9, is 34044671, well under
            // 2^27, so a sample wraps at most once.
            if (acc[c] & (1u << 27)) {
                acc[c] &= (1u << 27) - 1;
                // Adding 31 is subtracting 1 modulo 32, so 0 goes to 31 and 5 to 4. With rotation
                // off the mask is 0 and the offset returns to 0.
                offset[c] = uint8_t(spin[c] & (offset[c] + 31));
            }
            const int pos = (offset[c] + int(acc[c] >> 22)) & 31;
            // Shifted per channel, before summing: two channels with sample -1 at volume 1 give
            // -2, while shifting their sum would give -1.
            sum += (samples[c][pos] * level[c]) >> 4;
        }
        return int16_t(int16_t(sum) * 16);
    }
};

// Random writes over both register windows at random sample offsets (low periods, the
// deformation register and resets among them), the renderer sample for sample against the plain
// model.
TEST(SccDifferential, RendererMatchesThePlainModel) {
    scc_set_clock_rate(CLOCK, RATE);
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SccChip* chip = scc_create();
        ASSERT_NE(chip, nullptr);
        PlainScc ref;
        // This xorshift would stay at 0 forever if it started there; none of the five seeds leads
        // to 0. The sequence is fixed per seed, so a failure can be repeated from the seed and
        // sample in its message.
        uint32_t x = seed * 2654435761u + 777;
        auto rnd = [&](uint32_t n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x % n;
        };
        int next_write = 0;
        for (int i = 0; i < 60000; ++i) {
            if (i == next_write) {
                for (int w = 1 + int(rnd(6)); w > 0; --w) {
                    const uint16_t base = rnd(2) ? 0x9800 : 0xB800;
                    uint16_t lo;
                    switch (rnd(8)) {
                    case 0: lo = uint16_t(0xC0 + rnd(64)); break; // deformation (or past it)
                    case 1: case 2: lo = uint16_t(base == 0x9800 ? 0x80 + rnd(16) : 0xA0 + rnd(16)); break;
                    default: lo = uint16_t(rnd(256)); break;
                    }
                    uint8_t v = uint8_t(rnd(256));
                    if (rnd(4) == 0) v &= 0x0F; // small periods and high nibbles
                    if (lo >= 0xC0 && rnd(3)) v &= 0x3F; // rotation only now and then
                    scc_poke(chip, uint16_t(base | lo), v);
                    ref.poke(uint16_t(base | lo), v);
                }
                if (rnd(300) == 0) {
                    scc_reset_state(chip);
                    ref.reset();
                }
                // Always later than i, so the equality test above cannot miss it. The occasional
                // long gap lets slow channels wrap: at period 4095 a cycle takes about 1615
                // samples.
                next_write = i + 1 + int(rnd(4) ? rnd(30) : rnd(2000));
            }
            ASSERT_EQ(scc_render_sample(chip), ref.sample()) << "seed " << seed << " sample " << i;
        }
        scc_destroy(chip);
    }
}

} // namespace
