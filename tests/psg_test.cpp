#include "sound/psg.h"

#include "audio_analysis.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t CLOCK = 3579545;
constexpr uint32_t RATE = 44100;
constexpr int16_t LOUDEST = 255 * 16;

struct PsgFixture : ::testing::Test {
    PsgChip* chip = nullptr;
    void SetUp() override {
        psg_set_clock_rate(CLOCK, RATE);
        chip = psg_create();
        ASSERT_NE(chip, nullptr);
        psg_reset_state(chip);
        psg_select_volume_table(chip, 2);
    }
    void TearDown() override { psg_destroy(chip); }

    std::vector<int16_t> render(int count) {
        std::vector<int16_t> out(static_cast<size_t>(count));
        for (auto& s : out) s = psg_render_sample(chip);
        return out;
    }
};

// Average frequency from the first to the last rising edge, in Hz at RATE.
double measure_hz(const std::vector<int16_t>& s) { return rising_edge_hz(s, RATE); }

// One step of the noise register as the chip does it.
uint32_t lfsr_next(uint32_t v) {
    if (v & 1) v ^= 0x24000;
    return v >> 1;
}

TEST(PsgCreate, StartsZeroedWithThe32StepTable) {
    PsgChip* chip = psg_create();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->level_table, PSG_LEVELS_32);
    EXPECT_EQ(chip->noise_lfsr, 0u);
    EXPECT_EQ(chip->tone_timer[0], 0);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(psg_fetch_reg(chip, r), 0);
    psg_destroy(chip);
    psg_destroy(nullptr);
    psg_reset_state(nullptr);
}

TEST(PsgTables, SixteenStepTableRepeatsEachLevel) {
    for (int i = 0; i < 32; i += 2) EXPECT_EQ(PSG_LEVELS_16[i], PSG_LEVELS_16[i + 1]);
    EXPECT_EQ(PSG_LEVELS_32[0], 0);
    EXPECT_EQ(PSG_LEVELS_32[29], 214);
    EXPECT_EQ(PSG_LEVELS_32[31], 255);
    EXPECT_EQ(PSG_LEVELS_16[30], 255);
    for (int i = 1; i < 32; ++i) {
        EXPECT_GE(PSG_LEVELS_32[i], PSG_LEVELS_32[i - 1]);
        EXPECT_GE(PSG_LEVELS_16[i], PSG_LEVELS_16[i - 1]);
    }
}

TEST_F(PsgFixture, SelectVolumeTable) {
    psg_select_volume_table(chip, 1);
    EXPECT_EQ(chip->level_table, PSG_LEVELS_32);
    psg_select_volume_table(chip, 0);
    EXPECT_EQ(chip->level_table, PSG_LEVELS_16);
    psg_select_volume_table(chip, 1);
    psg_select_volume_table(chip, 7);
    EXPECT_EQ(chip->level_table, PSG_LEVELS_16);
}

TEST_F(PsgFixture, FixedVolumesFollowTheTable) {
    psg_store_reg(chip, 7, 0x3F); // tones and noise off: channels sound constantly
    for (int table = 1; table <= 2; ++table) {
        psg_select_volume_table(chip, table);
        const uint8_t* levels = table == 1 ? PSG_LEVELS_32 : PSG_LEVELS_16;
        for (int v = 0; v < 16; ++v) {
            psg_store_reg(chip, 8, static_cast<uint8_t>(v));
            EXPECT_EQ(psg_render_sample(chip), levels[2 * v] * 16) << "table " << table << " v " << v;
        }
    }
}

TEST_F(PsgFixture, RegistersReadBackAllBitsAndMaskTheNumber) {
    for (int r = 0; r < 16; ++r) psg_store_reg(chip, r, static_cast<uint8_t>(0xF0 | r));
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(psg_fetch_reg(chip, r), 0xF0 | r);
        EXPECT_EQ(psg_fetch_reg(chip, r + 32), 0xF0 | r);
    }
    for (int r = 16; r < 32; ++r) EXPECT_EQ(psg_fetch_reg(chip, r), 0);
    psg_store_reg(chip, 16, 0x55);
    psg_store_reg(chip, 255, 0x55);
    for (int r = 16; r < 32; ++r) EXPECT_EQ(psg_fetch_reg(chip, r), 0);
    EXPECT_EQ(chip->tone_period[0], 0x1F0u); // only the low nibble of the coarse register
    EXPECT_EQ(chip->env_period, 0xFCFBu);
}

TEST_F(PsgFixture, Registers14And15DoNotChangeTheSound) {
    psg_store_reg(chip, 7, 0x3E);
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 0, 100);
    auto a = render(2000);
    psg_reset_state(chip);
    psg_store_reg(chip, 7, 0x3E);
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 0, 100);
    psg_store_reg(chip, 14, 0xFF);
    psg_store_reg(chip, 15, 0xAA);
    EXPECT_EQ(psg_fetch_reg(chip, 14), 0xFF);
    EXPECT_EQ(psg_fetch_reg(chip, 15), 0xAA);
    EXPECT_EQ(render(2000), a);
}

TEST_F(PsgFixture, ToneFrequencyMatchesThePeriod) {
    for (int ch = 0; ch < 3; ++ch) {
        for (uint32_t period : {20u, 50u, 127u, 254u, 1000u, 4095u}) {
            psg_reset_state(chip);
            psg_store_reg(chip, 7, static_cast<uint8_t>(0x38 | (0x07 & ~(1 << ch))));
            psg_store_reg(chip, 8 + ch, 0x0F);
            psg_store_reg(chip, 2 * ch, static_cast<uint8_t>(period & 0xFF));
            psg_store_reg(chip, 2 * ch + 1, static_cast<uint8_t>(period >> 8));
            const double want = CLOCK / (32.0 * period);
            const double got = measure_hz(render(2 * RATE));
            EXPECT_NEAR(got, want, want * 0.02) << "channel " << ch << " period " << period;
        }
    }
    // 111861 / P at the MSX clock.
    EXPECT_NEAR(CLOCK / 32.0, 111861.0, 1.0);
}

TEST_F(PsgFixture, ToneIsASquareWaveOfTheChannelLevel) {
    psg_store_reg(chip, 7, 0x3E);
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 0, 200);
    int high = 0, low = 0;
    for (int16_t s : render(RATE)) {
        ASSERT_TRUE(s == 0 || s == LOUDEST) << s;
        (s ? high : low)++;
    }
    EXPECT_NEAR(high, low, RATE / 50);
}

TEST_F(PsgFixture, TonePeriodsZeroAndOneHoldTheOutputHigh) {
    for (uint8_t period : {0, 1}) {
        psg_reset_state(chip);
        psg_store_reg(chip, 7, 0x3E); // tone A on
        psg_store_reg(chip, 8, 0x0F);
        psg_store_reg(chip, 0, period);
        for (int16_t s : render(RATE)) ASSERT_EQ(s, LOUDEST) << "period " << int(period);
    }
    // Period 2 toggles every second tick, several times within one sample: from the reset
    // counter (0x1000, at its threshold) the first tick toggles, then every second one.
    psg_reset_state(chip);
    psg_store_reg(chip, 7, 0x3E);
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 0, 2);
    const uint64_t step = uint64_t(double(CLOCK) * 16777216.0 / (16.0 * RATE));
    for (uint64_t i = 1; i <= 1000; ++i) {
        const uint64_t ticks = (i * step) >> 24;
        const int16_t want = ((ticks / 2 + 1) & 1) ? LOUDEST : 0;
        ASSERT_EQ(psg_render_sample(chip), want) << "sample " << i;
    }
}

TEST_F(PsgFixture, TonePeriodBelowTwoAfterToggling) {
    // A channel that was low switches to a held high level once its period drops below 2.
    psg_store_reg(chip, 7, 0x3E);
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 0, 100);
    render(1000);
    while (psg_render_sample(chip) != 0) {
    }
    psg_store_reg(chip, 0, 1);
    auto held = render(RATE);
    int zeros = 0;
    for (size_t i = 0; i < held.size(); ++i) zeros += held[i] == 0;
    EXPECT_LE(zeros, 20); // at most until the counter next crosses its threshold
    for (size_t i = 20; i < held.size(); ++i) ASSERT_EQ(held[i], LOUDEST);
}

TEST_F(PsgFixture, NoiseRegisterStartsAt0xFFFFAndShiftsOnTheFirstSample) {
    EXPECT_EQ(chip->noise_lfsr, 0xFFFFu);
    EXPECT_EQ(chip->noise_timer, 0x40u);
    // Five ticks at period 2 from the threshold: shifts on the first, second and fourth.
    psg_render_sample(chip);
    EXPECT_EQ(chip->noise_lfsr, lfsr_next(lfsr_next(lfsr_next(0xFFFF))));
}

// Register 6 in five bits, 0 counting as 1: the register shifts once per 2 N ticks, several times
// within one sample when N is small.
TEST_F(PsgFixture, NoiseShiftRateFollowsRegister6) {
    struct Case {
        uint8_t r6;
        uint32_t n; // the period that counts
    };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {5, 5}, {17, 17}, {31, 31},
                          {0x20, 1}, {0x21, 1}, {0x23, 3}, {0xFF, 31}};
    for (const Case& c : cases) {
        psg_reset_state(chip);
        psg_store_reg(chip, 6, c.r6);
        EXPECT_EQ(chip->noise_period, 2 * c.n) << "R6 " << int(c.r6);
        int shifts = 0;
        for (uint32_t i = 0; i < RATE; ++i) {
            uint32_t v = chip->noise_lfsr;
            psg_render_sample(chip);
            int k = 0;
            while (v != chip->noise_lfsr && k < 8) {
                v = lfsr_next(v);
                ++k;
            }
            ASSERT_EQ(v, chip->noise_lfsr) << "R6 " << int(c.r6) << " sample " << i << ": not a few shifts";
            shifts += k;
        }
        const double want = CLOCK / 16.0 / (2.0 * c.n);
        EXPECT_NEAR(shifts, want, 3) << "R6 " << int(c.r6);
    }
}

TEST_F(PsgFixture, NoiseGatesTheChannel) {
    psg_store_reg(chip, 7, 0x37); // tones off, noise on channel A only
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 6, 0);
    for (int i = 0; i < 2000; ++i) {
        const int16_t s = psg_render_sample(chip);
        ASSERT_EQ(s, (chip->noise_lfsr & 1) ? LOUDEST : 0);
    }
}

// Envelope in channel A, period 6: 0.85 steps per sample.
struct EnvelopeRun {
    std::vector<int16_t> out;
    bool active_at_end;
};

EnvelopeRun run_shape(PsgChip* chip, int shape, int samples) {
    psg_reset_state(chip);
    psg_store_reg(chip, 7, 0x3F);
    psg_store_reg(chip, 11, 6); // a little over 5 ticks a sample: at most one step per sample
    psg_store_reg(chip, 12, 0);
    psg_store_reg(chip, 8, 0x10);
    psg_store_reg(chip, 13, static_cast<uint8_t>(shape));
    EnvelopeRun r;
    for (int i = 0; i < samples; ++i) r.out.push_back(psg_render_sample(chip));
    r.active_at_end = chip->env_active;
    return r;
}

TEST_F(PsgFixture, EnvelopeShapesSettleWhereTheyShould) {
    for (int shape = 0; shape < 16; ++shape) {
        const bool repeats = shape == 8 || shape == 10 || shape == 12 || shape == 14;
        auto r = run_shape(chip, shape, 200);
        if (repeats) {
            EXPECT_TRUE(r.active_at_end) << "shape " << shape;
            continue;
        }
        EXPECT_FALSE(r.active_at_end) << "shape " << shape;
        const int16_t end = (shape == 11 || shape == 13) ? LOUDEST : 0;
        for (size_t i = 100; i < r.out.size(); ++i) ASSERT_EQ(r.out[i], end) << "shape " << shape;
        EXPECT_EQ(chip->env_step, 0u);
        EXPECT_EQ(chip->env_down, (shape == 11 || shape == 13) ? 1 : 0) << "shape " << shape;
    }
}

TEST_F(PsgFixture, EnvelopeFirstCycleDirection) {
    for (int shape = 0; shape < 16; ++shape) {
        auto r = run_shape(chip, shape, 31);
        const bool attack = (shape >= 4 && shape <= 7) || (shape >= 12);
        // The first 31 steps move in one direction only.
        for (size_t i = 1; i < r.out.size(); ++i) {
            if (attack)
                ASSERT_GE(r.out[i], r.out[i - 1]) << "shape " << shape;
            else
                ASSERT_LE(r.out[i], r.out[i - 1]) << "shape " << shape;
        }
        EXPECT_NE(r.out.front(), r.out.back()) << "shape " << shape;
    }
}

TEST_F(PsgFixture, RepeatingEnvelopesSawtoothAndTriangle) {
    for (int shape : {8, 10, 12, 14}) {
        auto r = run_shape(chip, shape, 32 * 10);
        int big_rises = 0, big_falls = 0;
        int16_t lo = LOUDEST, hi = 0;
        for (size_t i = 1; i < r.out.size(); ++i) {
            const int d = r.out[i] - r.out[i - 1];
            big_rises += d > 1500;
            big_falls += d < -1500;
            lo = std::min(lo, r.out[i]);
            hi = std::max(hi, r.out[i]);
        }
        EXPECT_EQ(lo, 0) << "shape " << shape;
        EXPECT_EQ(hi, LOUDEST) << "shape " << shape;
        if (shape == 8) {
            EXPECT_GE(big_rises, 7);
            EXPECT_EQ(big_falls, 0);
        } else if (shape == 12) {
            EXPECT_GE(big_falls, 7);
            EXPECT_EQ(big_rises, 0);
        } else {
            EXPECT_EQ(big_rises + big_falls, 0) << "shape " << shape;
        }
    }
}

TEST_F(PsgFixture, EnvelopeStepRateFollowsThePeriod) {
    // Shape 8 repeats every 32 steps of P ticks: clock / 16 / (32 P) Hz.
    const uint32_t period = 100;
    psg_store_reg(chip, 7, 0x3F);
    psg_store_reg(chip, 11, period & 0xFF);
    psg_store_reg(chip, 12, period >> 8);
    psg_store_reg(chip, 8, 0x10);
    psg_store_reg(chip, 13, 8);
    const double want = CLOCK / 16.0 / (32.0 * period);
    EXPECT_NEAR(measure_hz(render(2 * RATE)), want, want * 0.02);
}

TEST_F(PsgFixture, EnvelopeModeBeforeAnyEnvelopePlaysLevelZero) {
    psg_store_reg(chip, 7, 0x3F);
    psg_store_reg(chip, 8, 0x10); // envelope mode, the envelope never started
    for (int16_t s : render(10000)) ASSERT_EQ(s, 0);
}

// Writing register 13 starts the envelope from its first step, finished or running; volume writes
// never touch it, so a player that rewrites every register but 13 each interrupt keeps a finished
// one-shot envelope silent.
TEST_F(PsgFixture, Register13RestartsTheEnvelopeAndVolumeWritesNever) {
    auto r = run_shape(chip, 0, 100);
    ASSERT_FALSE(r.active_at_end);
    ASSERT_EQ(r.out.back(), 0);
    for (uint8_t v : {0x10, 0x1F, 0x30, 0x0F, 0x10}) {
        psg_store_reg(chip, 8, v);
        EXPECT_FALSE(chip->env_active) << int(v);
    }
    for (int16_t s : render(5000)) ASSERT_EQ(s, 0);

    psg_store_reg(chip, 13, 0); // a new decay from the loudest level
    EXPECT_TRUE(chip->env_active);
    auto decay = render(100);
    EXPECT_EQ(decay[0], LOUDEST);
    EXPECT_LT(decay[20], LOUDEST);
    EXPECT_EQ(decay.back(), 0);

    // Rewriting 13 while an envelope runs starts it again as well.
    psg_store_reg(chip, 13, 0);
    render(15);
    psg_store_reg(chip, 13, 0);
    EXPECT_EQ(psg_render_sample(chip), LOUDEST);
    // So does writing another shape: 4 (attack) from level 0.
    render(5);
    psg_store_reg(chip, 13, 4);
    EXPECT_EQ(psg_render_sample(chip), 0);
    EXPECT_EQ(chip->env_down, 0);
}

TEST_F(PsgFixture, ResetKeepsTheMixerFlags) {
    psg_select_volume_table(chip, 1);
    psg_store_reg(chip, 7, 0x2A); // tone B off; noise A and C off
    psg_store_reg(chip, 13, 0x0A); // rerun 1, flip 1
    for (int r = 0; r < 14; ++r)
        if (r != 7 && r != 13) psg_store_reg(chip, r, 0x1F);
    render(3000);
    psg_reset_state(chip);

    for (int r = 0; r < 32; ++r) EXPECT_EQ(psg_fetch_reg(chip, r), 0) << r;
    EXPECT_EQ(chip->tone_off[0], 0);
    EXPECT_EQ(chip->tone_off[1], 1);
    EXPECT_EQ(chip->tone_off[2], 0);
    EXPECT_EQ(chip->noise_off[0], 1);
    EXPECT_EQ(chip->noise_off[1], 0);
    EXPECT_EQ(chip->noise_off[2], 1);
    EXPECT_EQ(chip->env_rerun, 1);
    EXPECT_EQ(chip->env_flip, 1);
    EXPECT_EQ(chip->level_table, PSG_LEVELS_32);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(chip->tone_timer[k], 0x1000);
        EXPECT_EQ(chip->vol_code[k], 0u);
        EXPECT_EQ(chip->tone_period[k], 0u);
        EXPECT_EQ(chip->tone_level[k], 0);
    }
    EXPECT_EQ(chip->tick_frac, 0u);
    EXPECT_EQ(chip->env_step, 0u);
    EXPECT_EQ(chip->env_active, 0);
    EXPECT_EQ(chip->env_down, 0);
    EXPECT_EQ(chip->env_period, 0u);
    EXPECT_EQ(chip->env_timer, 0u);
    EXPECT_EQ(chip->noise_lfsr, 0xFFFFu);
    EXPECT_EQ(chip->noise_timer, 0x40u);
    EXPECT_EQ(chip->noise_period, 2u); // register 6 = 0 counts as 1
}

TEST_F(PsgFixture, OldMixerStaysInForceAfterReset) {
    psg_store_reg(chip, 7, 0x3F); // everything off: a fixed volume is a constant level
    psg_reset_state(chip);
    psg_store_reg(chip, 9, 0x0F);
    for (int16_t s : render(1000)) ASSERT_EQ(s, LOUDEST);
}

TEST_F(PsgFixture, OutputIsSilentAfterReset) {
    for (int16_t s : render(1000)) ASSERT_EQ(s, 0);
}

TEST_F(PsgFixture, ThreeLoudestChannelsGiveTheLargestSample) {
    for (int table = 1; table <= 2; ++table) {
        psg_reset_state(chip);
        psg_select_volume_table(chip, table);
        psg_store_reg(chip, 7, 0x3F);
        for (int k = 0; k < 3; ++k) psg_store_reg(chip, 8 + k, 0x0F);
        for (int16_t s : render(100)) ASSERT_EQ(s, 3 * 255 * 16);
    }
    // Full activity never leaves 0 .. 3 * 255 * 16.
    psg_reset_state(chip);
    psg_store_reg(chip, 7, 0x00);
    psg_store_reg(chip, 6, 0x20);
    for (int k = 0; k < 3; ++k) {
        psg_store_reg(chip, 2 * k, static_cast<uint8_t>(3 + 7 * k));
        psg_store_reg(chip, 8 + k, k == 2 ? 0x10 : 0x0F);
    }
    psg_store_reg(chip, 11, 3);
    psg_store_reg(chip, 13, 14);
    int16_t hi = 0, lo = 0;
    for (int16_t s : render(RATE)) {
        hi = std::max(hi, s);
        lo = std::min(lo, s);
    }
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, 3 * 255 * 16);
    EXPECT_GT(hi, 2 * 255 * 16);
}

TEST_F(PsgFixture, RateZeroKeepsThePreviousStep) {
    psg_set_clock_rate(CLOCK, 0);
    psg_store_reg(chip, 7, 0x3E);
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 0, 254);
    const double want = CLOCK / (32.0 * 254);
    EXPECT_NEAR(measure_hz(render(RATE)), want, want * 0.02);
}

TEST_F(PsgFixture, OtherOutputRates) {
    for (uint32_t rate : {22050u, 48000u}) {
        psg_set_clock_rate(CLOCK, rate);
        psg_reset_state(chip);
        psg_store_reg(chip, 7, 0x3E);
        psg_store_reg(chip, 8, 0x0F);
        psg_store_reg(chip, 0, 254);
        std::vector<int16_t> s = render(static_cast<int>(rate));
        const double want = CLOCK / (32.0 * 254);
        EXPECT_NEAR(measure_hz(s) * rate / RATE, want, want * 0.02) << rate;
    }
    psg_set_clock_rate(CLOCK, RATE);
}

// A record restores the chip exactly; records of older versions hold noise periods of 0 (register
// 6 = 20h) and 1 (register 6 = 0), which the chip now derives from register 6 again.
TEST_F(PsgFixture, StateRecordsRestoreTheSoundAndOldNoisePeriodsLoad) {
    psg_store_reg(chip, 7, 0x30);
    psg_store_reg(chip, 0, 3);
    psg_store_reg(chip, 2, 1);
    psg_store_reg(chip, 4, 200);
    for (int k = 0; k < 3; ++k) psg_store_reg(chip, 8 + k, 0x10);
    psg_store_reg(chip, 11, 9);
    psg_store_reg(chip, 13, 10);
    for (uint8_t r6 : {0x00, 0x20}) {
        psg_store_reg(chip, 6, r6);
        render(777);
        std::vector<uint8_t> record;
        psg_save_state(chip, record);
        PsgChip* copy = psg_create();
        ASSERT_NE(copy, nullptr);
        psg_select_volume_table(copy, 2);
        ASSERT_TRUE(psg_load_state(copy, record.data(), record.size()));
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(psg_render_sample(copy), psg_render_sample(chip)) << i;

        // The noise period is the record's last field.
        for (uint8_t old_period : {0, 1}) {
            std::vector<uint8_t> old = record;
            old[old.size() - 4] = old_period;
            ASSERT_TRUE(psg_load_state(copy, old.data(), old.size())) << int(old_period);
            EXPECT_EQ(copy->noise_period, 2u);
            psg_render_sample(copy); // a shift due at every tick would never end
        }
        psg_destroy(copy);
    }
}

// ---- the renderer against the chip stepped tick by tick --------------------------------------------

// The chip as plainly as it can be put: every tick of clock / 16 moves every counter by one, and a
// sample is the mix after its ticks. Nothing lazy, nothing batched.
struct PlainPsg {
    const uint8_t* table = PSG_LEVELS_32;
    uint8_t regs[16] = {};
    uint32_t tone_timer[3] = {}, tone_period[3] = {};
    uint8_t tone_level[3] = {}, tone_off[3] = {}, noise_off[3] = {}, vol[3] = {};
    uint32_t frac = 0, step = 0;
    uint32_t env_step = 0, env_timer = 0;
    uint8_t env_active = 0, env_down = 0, env_rerun = 0, env_flip = 0;
    uint32_t lfsr = 0, noise_timer = 0;

    uint32_t env_ticks() const {
        const uint32_t p = (uint32_t(regs[12]) << 8) | regs[11];
        return p ? p : 1;
    }
    uint32_t noise_ticks() const { return std::max(1, regs[6] & 0x1F) * 2u; }

    void reset() {
        std::fill(std::begin(regs), std::end(regs), 0);
        for (int k = 0; k < 3; ++k) {
            tone_timer[k] = 0x1000;
            tone_period[k] = 0;
            tone_level[k] = 0;
            vol[k] = 0;
        }
        frac = 0;
        env_step = env_timer = 0;
        env_active = env_down = 0;
        lfsr = 0xFFFF;
        noise_timer = 0x40;
    }
    void write(int reg, uint8_t v) {
        if (reg >= 16) return;
        regs[reg] = v;
        if (reg < 6) {
            const int k = reg / 2;
            tone_period[k] = ((regs[2 * k + 1] & 0x0Fu) << 8) | regs[2 * k];
        } else if (reg == 7) {
            for (int k = 0; k < 3; ++k) {
                tone_off[k] = (v >> k) & 1;
                noise_off[k] = (v >> (k + 3)) & 1;
            }
        } else if (reg >= 8 && reg <= 10) {
            vol[reg - 8] = v & 0x1F;
        } else if (reg == 13) {
            const unsigned shape = v & 0x0F;
            const bool attack = shape & 4;
            const bool cont = shape & 8, alt = shape & 2, hold = shape & 1;
            env_down = !attack;
            if (!cont) {
                env_flip = attack ? 0 : 1; // ends low: at step 0 with the direction up
                env_rerun = 0;
            } else {
                env_flip = alt != hold;
                env_rerun = !hold;
            }
            env_step = 0;
            env_active = 1;
            env_timer = 0x10000 - env_ticks();
        }
    }
    void tick() {
        if (env_active) {
            if (++env_timer & 0x10000) {
                env_step = (env_step + 1) & 31;
                if (env_step == 0) {
                    env_active = env_rerun;
                    env_down ^= env_flip;
                }
                env_timer -= env_ticks();
            }
        }
        if (++noise_timer & 0x40) {
            if (lfsr & 1) lfsr ^= 0x24000;
            lfsr >>= 1;
            noise_timer -= noise_ticks();
        }
        for (int k = 0; k < 3; ++k) {
            if (++tone_timer[k] & 0x1000) {
                if (tone_period[k] < 2) {
                    tone_level[k] = 1;
                    tone_timer[k] = 0x1000;
                } else {
                    tone_level[k] ^= 1;
                    tone_timer[k] -= tone_period[k];
                }
            }
        }
    }
    int16_t sample() {
        frac += step;
        for (uint32_t n = frac >> 24; n > 0; --n) tick();
        frac &= 0xFFFFFF;
        const uint32_t env_index = env_down ? 31 - env_step : env_step;
        int sum = 0;
        for (int k = 0; k < 3; ++k)
            if ((tone_off[k] | tone_level[k]) & (noise_off[k] | (lfsr & 1)))
                sum += table[(vol[k] & 0x10) ? env_index : (vol[k] & 0x0F) * 2];
        return int16_t(sum * 16);
    }
};

// Random register writes at random sample offsets, with short periods favoured so that counters
// act several times within one sample, and now and then a reset or another level table.
TEST(PsgDifferential, RendererMatchesTheChipSteppedTickByTick) {
    struct Case {
        uint32_t seed;
        uint32_t rate;
    };
    const Case cases[] = {{1, 44100}, {2, 44100}, {3, 44100}, {4, 22050}, {5, 48000}, {6, 11025}};
    for (const Case& c : cases) {
        psg_set_clock_rate(CLOCK, c.rate);
        PsgChip* chip = psg_create();
        ASSERT_NE(chip, nullptr);
        PlainPsg ref;
        ref.step = uint32_t(double(CLOCK) * 16777216.0 / (16.0 * c.rate));
        psg_reset_state(chip);
        ref.reset();
        uint32_t x = c.seed * 2654435761u + 12345;
        auto rnd = [&](uint32_t n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x % n;
        };
        auto value_for = [&](int reg) -> uint8_t {
            switch (reg) {
            case 0: case 2: case 4: return uint8_t(rnd(2) ? rnd(8) : rnd(256));
            case 1: case 3: case 5: return uint8_t(rnd(3) ? 0 : rnd(256));
            case 6: return uint8_t(rnd(4) ? rnd(4) | (rnd(2) << 5) : rnd(256));
            case 11: return uint8_t(rnd(2) ? rnd(8) : rnd(256));
            case 12: return uint8_t(rnd(4) ? 0 : rnd(4));
            default: return uint8_t(rnd(256));
            }
        };
        int next_write = 0;
        for (int i = 0; i < 60000; ++i) {
            if (i == next_write) {
                const int writes = 1 + int(rnd(4));
                for (int w = 0; w < writes; ++w) {
                    const int reg = int(rnd(16));
                    const uint8_t v = value_for(reg);
                    psg_store_reg(chip, reg, v);
                    ref.write(reg, v);
                    // A mixer write brings up to date a noise register that nobody heard.
                    if (reg == 7) {
                        ASSERT_EQ(chip->noise_lfsr, ref.lfsr) << "seed " << c.seed << " sample " << i;
                    }
                }
                if (rnd(200) == 0) {
                    psg_reset_state(chip);
                    ref.reset();
                }
                if (rnd(100) == 0) {
                    const int mode = int(rnd(2)) + 1;
                    psg_select_volume_table(chip, mode);
                    ref.table = mode == 1 ? PSG_LEVELS_32 : PSG_LEVELS_16;
                }
                next_write = i + 1 + int(rnd(4) ? rnd(40) : rnd(3000));
            }
            const int16_t want = ref.sample();
            const int16_t got = psg_render_sample(chip);
            ASSERT_EQ(got, want) << "seed " << c.seed << " rate " << c.rate << " sample " << i;
        }
        // The same mixer again: the register owed while nobody heard the noise is brought up to date.
        psg_store_reg(chip, 7, psg_fetch_reg(chip, 7));
        EXPECT_EQ(chip->noise_lfsr, ref.lfsr) << "seed " << c.seed;
        psg_destroy(chip);
    }
    psg_set_clock_rate(CLOCK, RATE);
}

// ---- through the whole program ---------------------------------------------------------------

struct PsgProgram : testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx1.rom")) GTEST_SKIP() << "needs C-BIOS";
        ASSERT_TRUE(prepare_run_dir(dir.path));
        std::filesystem::create_directories(dir.file("set"));
        write_file(dir.file("set/carta.set"), "msx_version=1\n");
    }
    // The audio of a run of one of our cartridges.
    std::vector<int16_t> run(const std::string& rom, const std::string& until_ms) {
        const std::string path = std::string(POCKETMSX_TEST_ROM_DIR) + "/" + rom;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
        std::filesystem::copy_file(path, dir.file("carta.rom"));
        // The first frame opens the main menu (the audio stands still in it); Y leaves it.
        const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--wav", dir.file("out.wav"),
                                                          "--press", "Y@1200", "--until", until_ms});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_wav(dir.file("out.wav")).left;
    }
};

// The spans [first, last] of samples that change, split where the output stands still for at
// least `still` samples.
std::vector<std::pair<size_t, size_t>> moving_spans(const std::vector<int16_t>& s, size_t still) {
    std::vector<std::pair<size_t, size_t>> spans;
    size_t first = 0, last = 0;
    bool open = false;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == s[i - 1]) {
            if (open && i - last > still) {
                spans.emplace_back(first, last);
                open = false;
            }
            continue;
        }
        if (!open) first = i;
        open = true;
        last = i;
    }
    if (open) spans.emplace_back(first, last);
    return spans;
}

// Shape 0 with the volume register rewritten with 10h every frame: one decay, then silence, until
// register 13 is written again, which starts one more decay. (Volume writes that restarted the
// envelope made a triangle of it.)
TEST_F(PsgProgram, OneShotEnvelopeDecaysOnceAndRegister13StartsTheNext) {
    const std::vector<int16_t> s = run("psg_envelope.rom", "7500");
    const std::vector<std::pair<size_t, size_t>> spans = moving_spans(s, RATE / 10);
    ASSERT_EQ(spans.size(), 2u) << "two decays, silence around them";
    const double decay_s = 32 * 0x800 / (CLOCK / 16.0); // 32 steps of 800h ticks
    for (const auto& [first, last] : spans) {
        // The sound lasts one decay (the last steps are below the 16-step table's first level).
        const double seconds = double(last - first) / RATE;
        EXPECT_GT(seconds, decay_s * 0.6);
        EXPECT_LT(seconds, decay_s * 1.05);
        // It starts loud and fades: the first 20 ms against 20 ms half-way through.
        const Tone start = measure_tone(s, first, first + RATE / 50, RATE);
        const Tone middle = measure_tone(s, first + size_t(decay_s * RATE / 2), first + size_t(decay_s * RATE / 2) + RATE / 50, RATE);
        EXPECT_GT(start.ac_rms, 1000.0);
        EXPECT_LT(middle.ac_rms, start.ac_rms / 4);
    }
    // 90 frames apart (1.8 s at 50 Hz, which the MSX2's European C-BIOS sets), and silent to the
    // end after the second.
    EXPECT_NEAR(double(spans[1].first - spans[0].first) / RATE, 1.8, 0.1);
    EXPECT_GT(s.size() - spans[1].second, size_t(RATE));
}

// Noise alone on channel A at register 6 = 5, 4, 3, 2, 1, 0, 20h, 23h. The register shifts every
// 2 N ticks of clock / 16 (N = 0 counting as 1, five bits), 5.07 ticks a sample: the output bit
// changes on about half the samples with a shift, so min(shifts per sample, 1) / 2 of them. The
// rate rises as N falls to 3, and from N = 2 on the noise is faster than the output can show.
TEST_F(PsgProgram, NoiseRatesFollowRegister6) {
    const std::vector<int16_t> s = run("psg_noise.rom", "14000");
    const std::vector<std::pair<size_t, size_t>> spans = moving_spans(s, 300);
    const int n_of[] = {5, 4, 3, 2, 1, 1, 1, 3};
    ASSERT_EQ(spans.size(), std::size(n_of));
    const double ticks_per_sample = CLOCK / 16.0 / RATE;
    double previous = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
        const auto [first, last] = spans[k];
        ASSERT_GT(last - first, size_t(RATE / 2)) << "run " << k;
        int changes = 0;
        for (size_t i = first + 1; i <= last; ++i) changes += s[i] != s[i - 1];
        const double rate = double(changes) / double(last - first);
        const double want = std::min(ticks_per_sample / (2.0 * n_of[k]), 1.0) / 2;
        EXPECT_NEAR(rate, want, 0.02) << "run " << k << " N " << n_of[k];
        if (k > 0 && k < 6) {
            EXPECT_GE(rate, previous - 0.01) << "run " << k;
        }
        previous = rate;
    }
}

} // namespace
