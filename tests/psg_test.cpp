#include "sound/psg.h"

#include "audio_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
    // Period 2 toggles as fast as the output allows.
    psg_reset_state(chip);
    psg_store_reg(chip, 7, 0x3E);
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 0, 2);
    auto s = render(1000);
    int changes = 0;
    for (size_t i = 1; i < s.size(); ++i) changes += s[i] != s[i - 1];
    EXPECT_GT(changes, 900);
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
    psg_render_sample(chip);
    EXPECT_EQ(chip->noise_lfsr, lfsr_next(0xFFFF));
}

// Shift statistics over a run: every change must be one step of the register.
struct NoiseRuns {
    int shifts = 0;
    int longest_run = 0;
};

NoiseRuns noise_runs(PsgChip* chip, int samples) {
    NoiseRuns r;
    int run = 0;
    for (int i = 0; i < samples; ++i) {
        const uint32_t before = chip->noise_lfsr;
        psg_render_sample(chip);
        const bool shifted = chip->noise_lfsr != before;
        if (shifted) {
            EXPECT_EQ(chip->noise_lfsr, lfsr_next(before)) << "sample " << i;
        }
        r.shifts += shifted;
        run = shifted ? run + 1 : 0;
        r.longest_run = std::max(r.longest_run, run);
    }
    return r;
}

TEST_F(PsgFixture, NoiseRegisterZeroIsPeriodOne) {
    psg_store_reg(chip, 6, 0);
    EXPECT_EQ(chip->noise_period, 1u);
    // About 5 ticks arrive per sample but only one shift happens, so the counter climbs through
    // the 64 ticks of its threshold band (16 samples of shifts) and then waits out the next 64.
    const NoiseRuns r = noise_runs(chip, 10000);
    EXPECT_GE(r.longest_run, 16);
    EXPECT_LE(r.longest_run, 17);
    EXPECT_NEAR(r.shifts, 10000 * 16.0 / (16.0 + 64.0 / 5.07), 150);
}

TEST_F(PsgFixture, NoiseRegister0x20IsPeriodZero) {
    psg_store_reg(chip, 6, 0x20);
    EXPECT_EQ(chip->noise_period, 0u);
    // The counter never drops back: a shift on every sample while bit 6 is set, in runs of 64
    // ticks on, 64 off.
    const NoiseRuns r = noise_runs(chip, 10000);
    EXPECT_NEAR(r.shifts, 5000, 100);
    EXPECT_GE(r.longest_run, 12);
    EXPECT_LE(r.longest_run, 13);
}

TEST_F(PsgFixture, NoiseShiftRateFollowsRegister6) {
    // From N = 3 on a shift is due less often than once per sample.
    for (uint8_t n : {3, 5, 17, 31}) {
        psg_reset_state(chip);
        psg_store_reg(chip, 6, n);
        EXPECT_EQ(chip->noise_period, n * 2u);
        int shifts = 0;
        for (uint32_t i = 0; i < RATE; ++i) {
            const uint32_t before = chip->noise_lfsr;
            psg_render_sample(chip);
            shifts += chip->noise_lfsr != before;
        }
        const double want = CLOCK / 16.0 / (2.0 * n); // one shift per 2N ticks
        EXPECT_NEAR(shifts, want, want * 0.02) << "N " << int(n);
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

// Envelope in channel A, fastest period, one step per sample.
struct EnvelopeRun {
    std::vector<int16_t> out;
    bool active_at_end;
};

EnvelopeRun run_shape(PsgChip* chip, int shape, int samples) {
    psg_reset_state(chip);
    psg_store_reg(chip, 7, 0x3F);
    psg_store_reg(chip, 11, 1);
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
        auto r = run_shape(chip, shape, 32 * 8);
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
    psg_store_reg(chip, 8, 0x10); // starts the envelope, but its counter needs 65536 ticks
    for (int16_t s : render(10000)) ASSERT_EQ(s, 0);
}

TEST_F(PsgFixture, Shape0WhileStoppedHoldsTheLoudestLevel) {
    auto r = run_shape(chip, 0, 100);
    ASSERT_FALSE(r.active_at_end);
    ASSERT_EQ(r.out.back(), 0);
    psg_store_reg(chip, 13, 0);
    EXPECT_FALSE(chip->env_active);
    for (int16_t s : render(5000)) ASSERT_EQ(s, LOUDEST);
    psg_store_reg(chip, 8, 0x10); // restarts it: decays to 0 again
    auto after = render(100);
    EXPECT_LT(after[10], LOUDEST);
    EXPECT_EQ(after.back(), 0);
}

TEST_F(PsgFixture, VolumeWriteWithoutBit4DoesNotStartTheEnvelope) {
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 9, 0x2F); // bit 5 of the value alone is not the envelope bit
    EXPECT_FALSE(chip->env_active);
    psg_store_reg(chip, 10, 0x10);
    EXPECT_TRUE(chip->env_active);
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
    EXPECT_EQ(chip->noise_period, 0u);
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

// Tone, noise and envelope together, with the registers rewritten between runs: every envelope
// shape, noise at three rates on changing mixers. The chip advances its counters lazily between
// register writes; the hash (FNV-1a over each sample and the noise register after it) was taken
// from the plain one-step-per-sample model and must not move.
TEST_F(PsgFixture, EveryShapeWithNoiseGivesTheSameSamplesAsStepByStep) {
    uint32_t h = 2166136261u;
    auto mix = [&](uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            h ^= (v >> (8 * b)) & 0xFF;
            h *= 16777619u;
        }
    };
    const uint8_t noise[3] = {0x00, 0x05, 0x20};
    for (int shape = 0; shape < 16; ++shape) {
        psg_store_reg(chip, 7, uint8_t((shape * 0x0B) & 0x3F));
        psg_store_reg(chip, 6, noise[shape % 3]);
        psg_store_reg(chip, 0, uint8_t(3 + shape * 17));
        psg_store_reg(chip, 2, 1);
        psg_store_reg(chip, 4, uint8_t(200 - shape));
        psg_store_reg(chip, 8, 0x10);
        psg_store_reg(chip, 9, uint8_t(shape & 0x0F));
        psg_store_reg(chip, 10, 0x10);
        psg_store_reg(chip, 11, uint8_t(shape & 1 ? 3 : 1));
        psg_store_reg(chip, 12, 0);
        psg_store_reg(chip, 13, uint8_t(shape));
        for (int i = 0; i < 6000; ++i) {
            mix(uint16_t(psg_render_sample(chip)));
            mix(chip->noise_lfsr);
        }
    }
    EXPECT_EQ(h, 0x131E052Fu);
}

} // namespace
