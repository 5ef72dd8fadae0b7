// The OPLL model: its tables, registers, envelopes, rhythm voices and output, through the C++
// entries and the chip's records; and a note played by a cartridge through the whole program.
#include "audio_analysis.h"
#include "sound/opll.h"
#include "sound/opll_chip.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t CLOCK = 3579545;
constexpr uint32_t RATE = 44100;
constexpr double PI = 3.14159265358979323846;
constexpr double NATIVE_HZ = CLOCK / 72.0; // 49715.9

// The rescaling of a native-rate increment to 44100 Hz, written out as the tables must apply it.
uint32_t at_44100(double x) { return uint32_t(std::floor(x * (CLOCK * (1.0 / 72)) * (1.0 / 44100) + 0.5)); }

// ---- the chip through its entries -------------------------------------------------------------

struct OpllFixture : testing::Test {
    OpllChip* chip = nullptr;
    void SetUp() override {
        opll_build_tables(CLOCK, RATE);
        chip = opll_create();
        ASSERT_NE(chip, nullptr);
    }
    void TearDown() override {
        opll_destroy(chip);
        opll_build_tables(CLOCK, RATE);
    }

    void w(int reg, int value) { opll_store_reg(chip, reg, uint8_t(value)); }
    std::vector<int16_t> render(int n) {
        std::vector<int16_t> out(static_cast<size_t>(n));
        for (int16_t& s : out) s = opll_render_sample(chip);
        return out;
    }
    OpllSlot& slot(int s) { return chip->slots[s]; }

    // The user instrument as a near-pure sine: carrier ML 1, modulator at TL 63, instant attack,
    // no decay, sustained.
    void user_sine(int car_ml = 1) {
        w(0x00, 0x21);
        w(0x01, 0x20 | car_ml);
        w(0x02, 0x3F);
        w(0x03, 0x00);
        w(0x04, 0xF0);
        w(0x05, 0xF0);
        w(0x06, 0x00);
        w(0x07, 0x00);
    }
    // Channel c: instrument, volume, F-number and block, keyed.
    void note(int c, int instrument, int fnum, int block, bool key = true, int volume = 0) {
        w(0x30 + c, instrument << 4 | volume);
        w(0x10 + c, fnum & 0xFF);
        w(0x20 + c, (key ? 0x10 : 0) | block << 1 | fnum >> 8);
    }
};

// ---- tables -----------------------------------------------------------------------------------

// Spot values that do not depend on the output rate, checked at both rates.
void expect_rate_free_tables() {
    EXPECT_EQ(OPLL_PM_CURVE[0], 256u);
    EXPECT_EQ(OPLL_PM_CURVE[64], 258u);
    EXPECT_EQ(OPLL_PM_CURVE[192], 253u);
    for (int i : {10, 100, 200})
        EXPECT_EQ(OPLL_PM_CURVE[i], uint32_t(std::floor(256 * std::pow(2.0, std::sin(2 * PI * i / 256) * 13.75 / 1200))));
    EXPECT_EQ(OPLL_AM_CURVE[0], 6u);
    EXPECT_EQ(OPLL_AM_CURVE[64], 12u);
    EXPECT_EQ(OPLL_AM_CURVE[192], 0u);
    for (int i : {20, 140, 250})
        EXPECT_EQ(OPLL_AM_CURVE[i], uint32_t(std::floor((std::sin(2 * PI * i / 256) + 1) * 6.3999999999999995)));

    EXPECT_EQ(OPLL_DB_TO_LIN[0], 2047);
    EXPECT_EQ(OPLL_DB_TO_LIN[1], 2004);
    EXPECT_EQ(OPLL_DB_TO_LIN[100], int16_t(std::floor(2048 * std::pow(10.0, -0.9375))));
    EXPECT_EQ(OPLL_DB_TO_LIN[254], 8);
    EXPECT_EQ(OPLL_DB_TO_LIN[255], 8);
    EXPECT_EQ(OPLL_DB_TO_LIN[256], 0);
    EXPECT_EQ(OPLL_DB_TO_LIN[511], 0);
    EXPECT_EQ(OPLL_DB_TO_LIN[512], -2047);
    EXPECT_EQ(OPLL_DB_TO_LIN[612], -OPLL_DB_TO_LIN[100]);
    EXPECT_EQ(OPLL_DB_TO_LIN[1023], 0);

    EXPECT_EQ(OPLL_ATTACK_CURVE[0], 128);
    EXPECT_EQ(OPLL_ATTACK_CURVE[1], 128);
    EXPECT_EQ(OPLL_ATTACK_CURVE[64], 18); // 128 - 26.3807 * ln 64 = 18.3
    EXPECT_EQ(OPLL_ATTACK_CURVE[127], 0);

    EXPECT_EQ(OPLL_SINE_FULL[0], 255);
    EXPECT_EQ(OPLL_SINE_FULL[1], 203); // -20 log10(sin(2 pi / 512)) / 0.1875 = 203.8
    EXPECT_EQ(OPLL_SINE_FULL[42], uint16_t(std::floor(-20 * std::log10(std::sin(2 * PI * 42 / 512)) / 0.1875)));
    EXPECT_EQ(OPLL_SINE_FULL[127], 0);
    EXPECT_EQ(OPLL_SINE_FULL[128], OPLL_SINE_FULL[127]);
    EXPECT_EQ(OPLL_SINE_FULL[200], OPLL_SINE_FULL[55]);
    EXPECT_EQ(OPLL_SINE_FULL[255], 255);
    EXPECT_EQ(OPLL_SINE_FULL[256], 255 + 512);
    EXPECT_EQ(OPLL_SINE_FULL[256 + 42], OPLL_SINE_FULL[42] + 512);
    for (int j : {0, 1, 100, 255}) EXPECT_EQ(OPLL_SINE_HALF[j], OPLL_SINE_FULL[j]);
    for (int j : {256, 300, 383, 511}) EXPECT_EQ(OPLL_SINE_HALF[j], 255);

    EXPECT_EQ(OPLL_LEVEL[15][7][10][0], 20);        // no key scaling
    EXPECT_EQ(OPLL_LEVEL[15][7][10][3], 20 + 112);  // a = 42: 42 * 8/3
    EXPECT_EQ(OPLL_LEVEL[15][7][10][1], 20 + 26);   // 42 >> 2 = 10
    EXPECT_EQ(OPLL_LEVEL[15][0][63][3], 126);       // a = 42 - 42 = 0
    EXPECT_EQ(OPLL_LEVEL[3][3][5][3], 18);          // a = 27 - 24 = 3: 3 * 2.6666666666666665 is 8.0
    EXPECT_EQ(OPLL_LEVEL[8][5][0][2], uint16_t(std::floor((24 >> 1) * 2.6666666666666665)));

    EXPECT_EQ(OPLL_RATE_KEY[0][5][0], 2);
    EXPECT_EQ(OPLL_RATE_KEY[1][5][0], 2);
    EXPECT_EQ(OPLL_RATE_KEY[0][5][1], 10);
    EXPECT_EQ(OPLL_RATE_KEY[1][7][1], 15);

    EXPECT_EQ(OPLL_SUSTAIN_LEVEL[0], 0u);
    EXPECT_EQ(OPLL_SUSTAIN_LEVEL[3], 3u << 18);
    EXPECT_EQ(OPLL_SUSTAIN_LEVEL[14], 14u << 18);
    EXPECT_EQ(OPLL_SUSTAIN_LEVEL[15], 1u << 22);
    EXPECT_EQ(OPLL_ATTACK_STEP[0][9], 0u);
    EXPECT_EQ(OPLL_ATTACK_STEP[15][0], 0x400000u);
    EXPECT_EQ(OPLL_ATTACK_STEP[15][15], 0x400000u);
    EXPECT_EQ(OPLL_DECAY_STEP[0][15], 0u);
}

TEST(OpllTables, NativeRateTakesTheIncrementsAsTheyAre) {
    opll_build_tables(CLOCK, 49716);
    expect_rate_free_tables();
    EXPECT_EQ(OPLL_PM_STEP, 8u);
    EXPECT_EQ(OPLL_AM_STEP, 4u);
    EXPECT_EQ(OPLL_PHASE_STEP[290][4][1], 2320u);   // ((290 * 2) << 4) >> 2
    EXPECT_EQ(OPLL_PHASE_STEP[511][7][15], 490560u); // ((511 * 30) << 7) >> 2
    EXPECT_EQ(OPLL_PHASE_STEP[1][0][0], 0u);
    EXPECT_EQ(OPLL_PHASE_STEP[100][2][0], 100u);
    EXPECT_EQ(OPLL_ATTACK_STEP[10][5], 61440u);      // rm 11, rl 1: (3 * 5) << 12
    EXPECT_EQ(OPLL_ATTACK_STEP[14][15], 21u << 16);  // rm capped at 15
    EXPECT_EQ(OPLL_ATTACK_STEP[1][0], 12u << 2);
    EXPECT_EQ(OPLL_DECAY_STEP[4][0], 32u);           // 4 << 3
    EXPECT_EQ(OPLL_DECAY_STEP[1][0], 4u);            // 4 << 0
    EXPECT_EQ(OPLL_DECAY_STEP[15][15], 7u << 14);
    EXPECT_EQ(OPLL_DECAY_STEP[7][6], 6u << 7);       // rm 8, rl 2
    EXPECT_EQ(OPLL_NOISE_STEP[290][4], 4640u);
    EXPECT_EQ(OPLL_NOISE_STEP[511][7], 511u << 7);
    opll_build_tables(CLOCK, RATE);
}

TEST(OpllTables, OtherRatesRescaleEveryIncrementOnce) {
    opll_build_tables(CLOCK, RATE);
    expect_rate_free_tables();
    EXPECT_EQ(OPLL_PM_STEP, 10u);
    EXPECT_EQ(OPLL_AM_STEP, 5u);
    EXPECT_EQ(OPLL_PHASE_STEP[290][4][1], at_44100(2320));
    EXPECT_EQ(OPLL_PHASE_STEP[290][4][1], 2615u);
    EXPECT_EQ(OPLL_PHASE_STEP[511][7][15], at_44100(490560));
    EXPECT_EQ(OPLL_PHASE_STEP[100][2][0], at_44100(100));
    EXPECT_EQ(OPLL_ATTACK_STEP[10][5], at_44100(61440));
    EXPECT_EQ(OPLL_ATTACK_STEP[15][3], 0x400000u); // never rescaled: done in one sample
    EXPECT_EQ(OPLL_ATTACK_STEP[1][0], at_44100(48));
    EXPECT_EQ(OPLL_DECAY_STEP[4][0], at_44100(32));
    EXPECT_EQ(OPLL_DECAY_STEP[1][0], 5u); // 4 * 1.1273 = 4.51
    EXPECT_EQ(OPLL_DECAY_STEP[15][15], at_44100(7 << 14));
    EXPECT_EQ(OPLL_NOISE_STEP[290][4], at_44100(4640));
    EXPECT_EQ(OPLL_NOISE_STEP[1][0], 1u);
}

TEST(OpllTables, PhaseStepsFollowTheRateTheyAreBuiltFor) {
    opll_build_tables(CLOCK, 22050);
    EXPECT_EQ(OPLL_PHASE_STEP[290][4][1], uint32_t(std::floor(2320 * NATIVE_HZ / 22050 + 0.5)));
    EXPECT_EQ(OPLL_PM_STEP, uint32_t(std::floor(419430.4 / 49715 * NATIVE_HZ / 22050 + 0.5)));
    opll_build_tables(CLOCK, RATE);
}

// ---- creation, tone set, reset --------------------------------------------------------------------

int allocs_live = 0;
int allocs_left = 0; // allocations that succeed before the next one fails
void* counting_alloc(size_t n) {
    if (allocs_left-- <= 0) return nullptr;
    ++allocs_live;
    return std::calloc(1, n);
}
void counting_free(void* p) {
    if (p) --allocs_live;
    std::free(p);
}

TEST(OpllCreate, FailurePartWayFreesWhatWasAllocated) {
    opll_build_tables(CLOCK, RATE);
    void* (*const old_alloc)(size_t) = opll_mem_alloc;
    void (*const old_free)(void*) = opll_mem_free;
    opll_mem_alloc = counting_alloc;
    opll_mem_free = counting_free;
    for (int ok = 0; ok < 4; ++ok) {
        allocs_live = 0;
        allocs_left = ok;
        EXPECT_EQ(opll_create(), nullptr) << ok << " allocations succeeding";
        EXPECT_EQ(allocs_live, 0) << ok << " allocations succeeding";
    }
    allocs_live = 0;
    allocs_left = 100;
    OpllChip* chip = opll_create();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(allocs_live, 4); // the chip, its channels, slots and patches
    opll_destroy(chip);
    EXPECT_EQ(allocs_live, 0);
    opll_destroy(nullptr);
    opll_mem_alloc = old_alloc;
    opll_mem_free = old_free;
}

TEST_F(OpllFixture, CreatesAResetChipWithToneSetZero) {
    for (int r = 0; r < 64; ++r) EXPECT_EQ(chip->regs[r], 0) << r;
    EXPECT_EQ(chip->drums_on, 0u);
    EXPECT_EQ(chip->noise_lfsr, 0xFFFFu);
    for (int s = 0; s < OPLL_SLOTS; ++s) {
        EXPECT_EQ(slot(s).is_carrier, uint32_t(s & 1));
        EXPECT_EQ(slot(s).eg_state, OPLL_EG_IDLE);
        EXPECT_EQ(slot(s).eg_acc, OPLL_EG_BOTTOM);
        EXPECT_EQ(slot(s).op_wave, OPLL_SINE_FULL);
        EXPECT_EQ(slot(s).op_patch, &chip->patches[s & 1]);
    }
    // Instrument 3: 03 01 9A 04 F3 F4 13 23.
    const OpllPatch& m = chip->patches[6];
    const OpllPatch& c = chip->patches[7];
    EXPECT_EQ(m.ml, 3);
    EXPECT_EQ(c.ml, 1);
    EXPECT_EQ(m.kl, 2);
    EXPECT_EQ(m.tl, 26);
    EXPECT_EQ(m.fb, 4);
    EXPECT_EQ(m.wf, 0);
    EXPECT_EQ(c.wf, 0);
    EXPECT_EQ(m.ar, 15);
    EXPECT_EQ(m.dr, 3);
    EXPECT_EQ(c.ar, 15);
    EXPECT_EQ(c.dr, 4);
    EXPECT_EQ(m.sl, 1);
    EXPECT_EQ(m.rr, 3);
    EXPECT_EQ(c.sl, 2);
    EXPECT_EQ(c.rr, 3);
    EXPECT_EQ(m.eg, 0);
    // Instrument 1: 61 61 1E 17: PM and EG on both, carrier half-sine, feedback 7.
    EXPECT_EQ(chip->patches[2].pm, 1);
    EXPECT_EQ(chip->patches[2].eg, 1);
    EXPECT_EQ(chip->patches[2].am, 0);
    EXPECT_EQ(chip->patches[3].wf, 1);
    EXPECT_EQ(chip->patches[2].fb, 7);
    // Instrument 12: 97 E1: modulator AM, KR, ML 7; carrier AM, PM, EG, ML 1.
    EXPECT_EQ(chip->patches[24].am, 1);
    EXPECT_EQ(chip->patches[24].kr, 1);
    EXPECT_EQ(chip->patches[24].ml, 7);
    EXPECT_EQ(chip->patches[25].am, 1);
    EXPECT_EQ(chip->patches[25].pm, 1);
    // Bass drum: 04 21 16 00 DF F8 FF F8.
    EXPECT_EQ(chip->patches[32].ml, 4);
    EXPECT_EQ(chip->patches[32].tl, 22);
    EXPECT_EQ(chip->patches[33].sl, 15);
    EXPECT_EQ(chip->patches[33].rr, 8);
}

TEST_F(OpllFixture, ResetSilencesAndClearsTheUserInstrumentOnly) {
    user_sine();
    note(0, 0, 290, 4);
    note(3, 7, 300, 5);
    w(0x0E, 0x3F);
    render(1000);
    opll_reset_state(chip);
    EXPECT_EQ(chip->drums_on, 0u);
    for (int r = 0; r < 64; ++r) EXPECT_EQ(chip->regs[r], 0) << r;
    for (int s = 0; s < OPLL_SLOTS; ++s) {
        EXPECT_EQ(slot(s).is_carrier, uint32_t(s & 1)) << s;
        EXPECT_EQ(slot(s).f_number, 0u) << s;
        EXPECT_EQ(slot(s).op_patch, &chip->patches[s & 1]) << s;
    }
    EXPECT_EQ(chip->patches[0].ml, 0);
    EXPECT_EQ(chip->patches[1].ar, 0);
    EXPECT_EQ(chip->patches[6].ml, 3); // the tone set stays
    for (int16_t s : render(2000)) ASSERT_EQ(s, 0);
}

// ---- registers --------------------------------------------------------------------------------

TEST_F(OpllFixture, RegistersAboveThe64ActOnTheirLowSixBits) {
    OpllChip* other = opll_create();
    ASSERT_NE(other, nullptr);
    const int writes[][2] = {{0x00, 0x21}, {0x01, 0x21}, {0x02, 0x10}, {0x04, 0xF0}, {0x05, 0xF2},
                             {0x30, 0x00}, {0x10, 0x22}, {0x20, 0x19}, {0x31, 0x41}, {0x11, 0x80}, {0x21, 0x14}};
    for (const auto& wr : writes) {
        w(wr[0], wr[1]);
        opll_store_reg(other, wr[0] + (wr[0] & 1 ? 0x40 : 0xC0), uint8_t(wr[1]));
    }
    EXPECT_EQ(std::memcmp(chip->regs, other->regs, 64), 0);
    EXPECT_EQ(other->regs[0x10], 0x22);
    EXPECT_EQ(other->slots[1].f_number, 0x122u);
    EXPECT_EQ(other->channels[1].instrument, 4);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(opll_render_sample(chip), opll_render_sample(other)) << i;
    opll_destroy(other);
}

TEST_F(OpllFixture, FNumberBlockAndVolumeReachBothSlots) {
    note(2, 9, 0x1AB, 6, true, 5);
    for (int s : {4, 5}) {
        EXPECT_EQ(slot(s).f_number, 0x1ABu);
        EXPECT_EQ(slot(s).octave_block, 6u);
        EXPECT_EQ(slot(s).op_patch, &chip->patches[18 + (s & 1)]);
        EXPECT_EQ(slot(s).ph_step, OPLL_PHASE_STEP[0x1AB][6][chip->patches[18 + (s & 1)].ml]);
        EXPECT_EQ(slot(s).rate_key, OPLL_RATE_KEY[1][6][chip->patches[18 + (s & 1)].kr]);
    }
    EXPECT_EQ(slot(5).chan_level, 20u);
    EXPECT_EQ(slot(5).base_atten, OPLL_LEVEL[0x1AB >> 5][6][20][chip->patches[19].kl]);
    EXPECT_EQ(slot(4).base_atten, OPLL_LEVEL[0x1AB >> 5][6][chip->patches[18].tl][chip->patches[18].kl]);
    // The low F-number write keeps bit 8 from register 0x22.
    w(0x12, 0x05);
    EXPECT_EQ(slot(5).f_number, 0x105u);
}

TEST_F(OpllFixture, UserInstrumentWritesReachOnlyItsChannels) {
    note(0, 0, 200, 3);
    note(1, 2, 200, 3);
    w(0x01, 0x2C); // carrier ML 12
    EXPECT_EQ(slot(1).ph_step, OPLL_PHASE_STEP[200][3][12]);
    EXPECT_EQ(slot(3).ph_step, OPLL_PHASE_STEP[200][3][chip->patches[5].ml]);
    w(0x02, 0x85); // modulator KL 2, TL 5
    EXPECT_EQ(slot(0).base_atten, OPLL_LEVEL[200 >> 5][3][5][2]);
    w(0x03, 0x18); // both half-sine
    EXPECT_EQ(slot(0).op_wave, OPLL_SINE_HALF);
    EXPECT_EQ(slot(1).op_wave, OPLL_SINE_HALF);
    EXPECT_EQ(slot(3).op_wave, OPLL_SINE_FULL);
}

TEST_F(OpllFixture, CarrierKeyScaleShowsAtItsNextRefresh) {
    w(0x03, 0x00);
    note(0, 0, 0x1FF, 7);
    const uint32_t before = slot(1).base_atten;
    EXPECT_EQ(before, 0u);
    w(0x03, 0xC0); // carrier KL 3
    EXPECT_EQ(chip->patches[1].kl, 3);
    EXPECT_EQ(slot(1).base_atten, before);
    w(0x30, 0x00); // a volume write refreshes it
    EXPECT_EQ(slot(1).base_atten, OPLL_LEVEL[15][7][0][3]);
    EXPECT_GT(slot(1).base_atten, 0u);
}

// ---- envelopes and keys ---------------------------------------------------------------------------

TEST_F(OpllFixture, KeyOffReleasesTheCarrierAndLeavesTheModulatorRunning) {
    user_sine();
    w(0x02, 0x00);  // an audible modulator
    w(0x06, 0x07);  // modulator RR 7
    w(0x07, 0x06);  // carrier RR 6
    note(0, 0, 290, 4);
    render(100);
    ASSERT_EQ(slot(0).eg_state, OPLL_EG_SUSTAIN_HOLD);
    ASSERT_EQ(slot(1).eg_state, OPLL_EG_SUSTAIN_HOLD);
    w(0x20, 0x08 | 0x01); // key bit clear
    EXPECT_EQ(slot(1).eg_state, OPLL_EG_RELEASE);
    EXPECT_EQ(slot(1).eg_step, OPLL_DECAY_STEP[6][slot(1).rate_key]); // sustained patch: its RR
    EXPECT_EQ(slot(0).eg_state, OPLL_EG_SUSTAIN_HOLD);
    EXPECT_EQ(chip->channels[0].key_flag, 0);
    const uint32_t mod_phase = slot(0).ph_acc;
    render(50);
    EXPECT_EQ(slot(0).eg_state, OPLL_EG_SUSTAIN_HOLD);
    EXPECT_EQ(slot(0).eg_acc, 0u);
    EXPECT_NE(slot(0).ph_acc, mod_phase);
    EXPECT_GT(slot(1).eg_acc, 0u);
    // Keyed again, the carrier restarts; the modulator, no longer counted as keyed, too.
    w(0x20, 0x19);
    EXPECT_EQ(slot(1).eg_state, OPLL_EG_ATTACK);
    EXPECT_EQ(slot(0).eg_state, OPLL_EG_ATTACK);
    EXPECT_EQ(slot(0).ph_acc, 0u);
}

TEST_F(OpllFixture, KeyOffDuringTheAttackContinuesFromTheCurve) {
    user_sine();
    w(0x05, 0x40); // carrier AR 4
    note(0, 0, 290, 4);
    render(300);
    ASSERT_EQ(slot(1).eg_state, OPLL_EG_ATTACK);
    const uint32_t acc = slot(1).eg_acc;
    ASSERT_GT(acc >> 15, 0u);
    w(0x20, 0x09);
    EXPECT_EQ(slot(1).eg_acc, uint32_t(OPLL_ATTACK_CURVE[acc >> 15]) << 15);
    EXPECT_EQ(slot(1).eg_state, OPLL_EG_RELEASE);
}

TEST_F(OpllFixture, ReleaseRateFollowsSustainBitAndEnvelopeType) {
    user_sine();
    w(0x07, 0x0A);
    note(0, 0, 290, 4);
    render(10);
    w(0x20, 0x29); // sustain on, key off
    EXPECT_EQ(slot(1).sustain, 1u);
    EXPECT_EQ(slot(1).eg_step, OPLL_DECAY_STEP[5][slot(1).rate_key]);
    w(0x20, 0x39);
    render(10);
    w(0x20, 0x09); // sustain off, key off: the sustained patch's own RR
    EXPECT_EQ(slot(1).sustain, 0u);
    EXPECT_EQ(slot(1).eg_step, OPLL_DECAY_STEP[10][slot(1).rate_key]);
    w(0x01, 0x01); // percussive carrier: release at rate 7
    w(0x20, 0x19);
    render(10);
    w(0x20, 0x09);
    EXPECT_EQ(slot(1).eg_step, OPLL_DECAY_STEP[7][slot(1).rate_key]);
    // The release runs down to finished, and a finished channel stands still.
    for (int i = 0; i < 200000 && slot(1).eg_state != OPLL_EG_FINISHED; ++i) opll_render_sample(chip);
    ASSERT_EQ(slot(1).eg_state, OPLL_EG_FINISHED);
    const uint32_t mod_phase = slot(0).ph_acc;
    render(100);
    EXPECT_EQ(slot(0).ph_acc, mod_phase);
}

TEST_F(OpllFixture, AttackRate15CompletesInOneSample) {
    user_sine();
    w(0x07, 0x00);
    w(0x06, 0x00);
    w(0x05, 0xF0); // AR 15, DR 0
    note(0, 0, 290, 4);
    EXPECT_EQ(slot(1).eg_state, OPLL_EG_ATTACK);
    EXPECT_EQ(slot(1).eg_step, 0x400000u);
    opll_render_sample(chip);
    EXPECT_NE(slot(1).eg_state, OPLL_EG_ATTACK);
    EXPECT_EQ(slot(1).eg_acc, 0u);
    EXPECT_EQ(slot(1).eg_atten, 0u); // envelope 0, volume 0, no key scaling at KL 0
    const std::vector<int16_t> s = render(200);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 2047 - 0);
}

TEST_F(OpllFixture, AttackRate0NeverLeavesTheAttack) {
    user_sine();
    w(0x05, 0x00); // carrier AR 0
    note(0, 0, 290, 4);
    const std::vector<int16_t> s = render(20000);
    EXPECT_EQ(slot(1).eg_state, OPLL_EG_ATTACK);
    EXPECT_EQ(slot(1).eg_acc, 0u);
    EXPECT_EQ(slot(1).eg_atten, 255u);
    for (int16_t v : s) ASSERT_EQ(v, 0);
}

TEST_F(OpllFixture, DecayStopsAtTheSustainLevel) {
    user_sine();
    w(0x05, 0xF8); // AR 15, DR 8
    w(0x07, 0x30); // SL 3 (9 dB)
    note(0, 0, 290, 4);
    render(20000);
    EXPECT_EQ(slot(1).eg_state, OPLL_EG_SUSTAIN_HOLD);
    EXPECT_EQ(slot(1).eg_acc, OPLL_SUSTAIN_LEVEL[3]);
    EXPECT_EQ(slot(1).eg_atten, (OPLL_SUSTAIN_LEVEL[3] >> 15) * 2);
    // Turning the instrument percussive lets the hold decay at RR.
    w(0x01, 0x01);
    opll_render_sample(chip);
    EXPECT_EQ(slot(1).eg_state, OPLL_EG_SUSTAIN_DECAY);
}

TEST_F(OpllFixture, ANeverKeyedSlotPlaysAtTheSmallestAmplitudes) {
    // User instrument all zero: volume 0, KL 0, no tremolo; envelope 127 gives attenuation 254.
    note(0, 0, 290, 4, false);
    const std::vector<int16_t> s = render(4000);
    EXPECT_EQ(slot(1).eg_state, OPLL_EG_IDLE);
    EXPECT_EQ(slot(1).eg_atten, 254u);
    EXPECT_EQ(slot(0).eg_atten, 254u);
    int peak = 0, nonzero = 0;
    for (int16_t v : s) {
        peak = std::max(peak, std::abs(int(v)));
        nonzero += v != 0;
    }
    EXPECT_LE(peak, 8);
    EXPECT_GT(nonzero, 200); // only near the peaks of the wave
    // With F-number 0 the phase stays at 0 and the slot is truly silent.
    opll_reset_state(chip);
    for (int16_t v : render(1000)) ASSERT_EQ(v, 0);
}

TEST_F(OpllFixture, TremoloAddsTheCurveToTheAttenuation) {
    user_sine();
    w(0x01, 0xA1); // carrier AM
    note(0, 0, 290, 4);
    uint32_t lo = 255, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        opll_render_sample(chip);
        EXPECT_EQ(slot(1).eg_atten, std::min(255u, 2 * slot(1).base_atten + chip->am_value));
        lo = std::min(lo, slot(1).eg_atten);
        hi = std::max(hi, slot(1).eg_atten);
    }
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 12u);
}

// ---- rhythm mode --------------------------------------------------------------------------------

TEST_F(OpllFixture, RhythmModeSwitchesChannels6To8ToTheDrums) {
    w(0x36, 0x30);
    w(0x37, 0x40);
    w(0x38, 0x50);
    w(0x0E, 0x20);
    EXPECT_EQ(chip->drums_on, 1u);
    EXPECT_EQ(chip->channels[6].instrument, 16);
    EXPECT_EQ(chip->channels[8].instrument, 18);
    EXPECT_EQ(slot(14).op_patch, &chip->patches[34]);
    EXPECT_EQ(slot(14).is_carrier, 1u);
    EXPECT_EQ(slot(16).is_carrier, 1u);
    EXPECT_EQ(slot(14).chan_level, 16u) << "the hi-hat volume written before rhythm mode counts";
    EXPECT_EQ(slot(16).chan_level, 20u) << "and so does the tom's";
    EXPECT_EQ(slot(14).base_atten, OPLL_LEVEL[0][0][16][chip->patches[34].kl]);
    // Instrument bits now set the hi-hat and tom volumes; the low bits the snare and cymbal.
    w(0x37, 0x93);
    w(0x38, 0xA7);
    EXPECT_EQ(chip->channels[7].instrument, 17);
    EXPECT_EQ(slot(14).chan_level, 36u);
    EXPECT_EQ(slot(15).chan_level, 12u);
    EXPECT_EQ(slot(16).chan_level, 40u);
    EXPECT_EQ(slot(17).chan_level, 28u);
    EXPECT_EQ(slot(14).base_atten, OPLL_LEVEL[0][0][36][chip->patches[34].kl]);
    // Keyed drums; off again, the unkeyed drums are finished and the instruments come back.
    w(0x0E, 0x3F);
    for (int s = 12; s < 18; ++s) EXPECT_EQ(slot(s).eg_state, OPLL_EG_ATTACK) << s;
    w(0x0E, 0x01);
    EXPECT_EQ(chip->drums_on, 0u);
    EXPECT_EQ(chip->channels[7].instrument, 9);
    EXPECT_EQ(chip->channels[8].instrument, 10);
    EXPECT_EQ(slot(14).is_carrier, 0u);
    EXPECT_EQ(slot(14).eg_state, OPLL_EG_ATTACK); // its hi-hat bit is still set
    for (int s : {12, 13, 15, 16, 17}) EXPECT_EQ(slot(s).eg_state, OPLL_EG_FINISHED) << s;
}

TEST_F(OpllFixture, DrumBitsKeyOnAndOffTheirSlots) {
    w(0x0E, 0x20);
    w(0x0E, 0x30); // bass drum
    EXPECT_EQ(slot(12).eg_state, OPLL_EG_ATTACK);
    EXPECT_EQ(slot(13).eg_state, OPLL_EG_ATTACK);
    EXPECT_EQ(chip->channels[6].key_flag, 1);
    render(100);
    w(0x0E, 0x28); // bass drum off, snare on: only the bass drum's carrier is keyed off
    EXPECT_NE(slot(12).eg_state, OPLL_EG_RELEASE);
    EXPECT_EQ(slot(13).eg_state, OPLL_EG_RELEASE);
    EXPECT_EQ(slot(15).eg_state, OPLL_EG_ATTACK);
    EXPECT_EQ(chip->channels[6].key_flag, 0);
    render(10);
    const uint32_t snare_acc = slot(15).eg_acc;
    w(0x0E, 0x28); // already keyed: no restart
    EXPECT_EQ(slot(15).eg_acc, snare_acc);
}

TEST_F(OpllFixture, RhythmOutputAddsTwiceTheDrumSum) {
    // Drum pitches as a program would set them, then every drum keyed.
    w(0x16, 0x20);
    w(0x26, 0x05);
    w(0x17, 0x50);
    w(0x27, 0x05);
    w(0x18, 0xC0);
    w(0x28, 0x01);
    w(0x0E, 0x20);
    w(0x36, 0x00);
    w(0x37, 0x00);
    w(0x38, 0x00);
    w(0x0E, 0x3F);
    EXPECT_EQ(chip->sq_a_step, OPLL_NOISE_STEP[0x150][2]);
    EXPECT_EQ(chip->sq_b_step, OPLL_NOISE_STEP[0x1C0][0]);
    auto lin = [](uint32_t i) { return int32_t(OPLL_DB_TO_LIN[i]); };
    int loud = 0;
    for (int i = 0; i < 30000; ++i) {
        bool live[OPLL_SLOTS];
        for (int s = 0; s < OPLL_SLOTS; ++s) live[s] = slot(s).eg_state != OPLL_EG_FINISHED;
        const int32_t out = opll_render_sample(chip);
        int32_t m = 0;
        for (int c = 0; c < 6; ++c)
            if (live[2 * c + 1]) m += (slot(2 * c + 1).out_now + slot(2 * c + 1).out_prev) >> 1;
        int32_t r = 0;
        if (live[13]) r += (slot(13).out_now + slot(13).out_prev) >> 1;
        const uint32_t hh = slot(14).eg_atten, sd = slot(15).eg_atten, cy = slot(17).eg_atten;
        if (live[14] && hh < 255)
            r += (lin(hh + chip->sq_a_out) + lin(hh + chip->white_out) + lin(hh + chip->sq_b_out)) >> 2;
        if (live[15] && sd < 255) r += (lin(sd + chip->white_out) + lin(sd + ((slot(15).ph_index & 0x100) ? 0 : 512))) >> 1;
        if (live[16] && slot(16).eg_atten < 255) r += lin(slot(16).op_wave[slot(16).ph_index] + slot(16).eg_atten);
        if (live[17] && cy < 255) r += (lin(cy + chip->sq_b_out) + lin(cy + chip->sq_a_out)) >> 1;
        ASSERT_EQ(out, m + 2 * r) << "sample " << i;
        loud += std::abs(r) > 500;
    }
    EXPECT_GT(loud, 1000);
}

TEST_F(OpllFixture, WithoutRhythmChannels6To8ArePlainMelodyChannels) {
    user_sine();
    note(7, 0, 290, 4);
    std::vector<int16_t> s;
    for (int i = 0; i < 2000; ++i) {
        s.push_back(opll_render_sample(chip));
        ASSERT_EQ(s.back(), (slot(15).out_now + slot(15).out_prev) >> 1);
    }
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 2047);
}

TEST_F(OpllFixture, TheNoiseSourceIsTheSameEveryRun) {
    w(0x0E, 0x21); // hi-hat alone
    const std::vector<int16_t> a = render(5000);
    int changes = 0;
    for (size_t i = 1; i < a.size(); ++i) changes += a[i] != a[i - 1];
    EXPECT_GT(changes, 1000);
    OpllChip* other = opll_create();
    ASSERT_NE(other, nullptr);
    opll_store_reg(other, 0x0E, 0x21);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(opll_render_sample(other), a[size_t(i)]) << i;
    opll_destroy(other);
}

// ---- output -------------------------------------------------------------------------------------

TEST_F(OpllFixture, TheSumSaturatesAt16Bits) {
    // The amplitude table is made far too loud: nine idle channels at 30000 each.
    for (int16_t& v : OPLL_DB_TO_LIN) v = 30000;
    std::vector<int16_t> s = render(10);
    for (int16_t v : s) EXPECT_EQ(v, 32767);
    for (int16_t& v : OPLL_DB_TO_LIN) v = -30000;
    opll_reset_state(chip); // no loud previous outputs to average with
    s = render(10);
    for (int16_t v : s) EXPECT_EQ(v, -32768);
    opll_build_tables(CLOCK, RATE);
    opll_reset_state(chip);
    for (int16_t v : render(10)) EXPECT_EQ(v, 0);
}

TEST_F(OpllFixture, TheNoteSoundsAtTheFNumberFrequency) {
    user_sine();
    struct Case {
        int fnum, block, car_ml;
    };
    for (const Case c : {Case{290, 4, 1}, Case{400, 2, 1}, Case{0x1FF, 5, 1}, Case{172, 4, 2}}) {
        opll_reset_state(chip);
        user_sine(c.car_ml);
        note(0, 0, c.fnum, c.block);
        const std::vector<int16_t> s = render(int(RATE));
        // F-number * (clock / 72) / 2^(19 - block), times the carrier's multiple.
        const double expected = c.fnum * NATIVE_HZ / double(1 << (19 - c.block)) * c.car_ml;
        EXPECT_NEAR(first_to_last_crossing_hz(s, RATE), expected, expected * 0.005) << c.fnum << " block " << c.block;
        EXPECT_NEAR(peak_hz(s, RATE, 40, 4000), expected, expected * 0.01) << c.fnum << " block " << c.block;
    }
}

TEST_F(OpllFixture, TheNoteSoundsAtTheFNumberFrequencyAtTheNativeRate) {
    opll_build_tables(CLOCK, 49716);
    user_sine();
    note(0, 0, 290, 4);
    const std::vector<int16_t> s = render(49716);
    const double expected = 290 * 49716.0 / 32768; // F-number * rate / 2^(19 - block)
    EXPECT_NEAR(first_to_last_crossing_hz(s, 49716), expected, expected * 0.002);
    EXPECT_NEAR(peak_hz(s, 49716, 40, 4000), expected, expected * 0.01);
}

TEST_F(OpllFixture, BuiltInInstrumentsSoundAtTheirNotesPitch) {
    // Instruments whose carrier and modulator multiples make the note's pitch the strongest
    // partial; measured in the second second, once the envelopes have settled.
    for (int instrument : {1, 3, 4, 5, 7, 10, 14}) {
        opll_reset_state(chip);
        note(0, instrument, 290, 4);
        std::vector<int16_t> s = render(2 * int(RATE));
        s.erase(s.begin(), s.begin() + RATE);
        EXPECT_NEAR(peak_hz(s, RATE, 40, 4000), 440.0, 4.4) << "instrument " << instrument;
    }
}

// ---- the idle-channel skipping against rendering every channel ------------------------------

// Random register writes at random sample offsets, heard from two chips: one as the program
// runs it, one told before every sample that no channel is dormant, so it renders each
// channel every sample. Skipping must change no sample.
TEST(OpllDifferential, SkippingIdleChannelsChangesNoSample) {
    opll_build_tables(CLOCK, RATE);
    OpllChip* fast = opll_create();
    OpllChip* plain = opll_create();
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(plain, nullptr);
    std::mt19937 rng(0x2413);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    int skipped = 0;
    for (int write = 0; write < 3000; ++write) {
        // Channel registers mostly, with key offs so channels fall idle; the rhythm control
        // and the user instrument now and then.
        int reg = 0;
        uint8_t value = uint8_t(rng());
        switch (pick(8)) {
        case 0: reg = pick(8); break;
        case 1: reg = 0x0E; value &= 0x3F; break;
        case 2: reg = 0x10 + pick(9); break;
        case 3: case 4: reg = 0x20 + pick(9); break;
        case 5: reg = 0x20 + pick(9); value &= 0x2E; break; // key off
        default: reg = 0x30 + pick(9); break;
        }
        opll_store_reg(fast, reg, value);
        opll_store_reg(plain, reg, value);
        const int gap = pick(4) == 0 ? pick(4000) : pick(60);
        for (int i = 0; i < gap; ++i) {
            plain->dormant = 0;
            plain->rest_checks = 0;
            const int16_t a = opll_render_sample(fast);
            const int16_t b = opll_render_sample(plain);
            if (fast->dormant) ++skipped;
            ASSERT_EQ(a, b) << "write " << write << ", sample " << i << " after it";
        }
    }
    EXPECT_GT(skipped, 10000) << "the run must reach the skipping paths";
    opll_destroy(fast);
    opll_destroy(plain);
}

// ---- through the whole program ---------------------------------------------------------------

struct OpllProgram : testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2+.rom")) GTEST_SKIP() << "needs C-BIOS";
        ASSERT_TRUE(std::filesystem::exists(POCKETMSX_TEST_ROM_DIR "/opll_note.rom"));
        ASSERT_TRUE(prepare_run_dir(dir.path, true));
        // The cartridge sits in slot B: the default carta.rom of slot A stays absent.
        std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/opll_note.rom", dir.file("cartb.rom"));
        std::filesystem::create_directories(dir.file("set"));
    }
    // The audio of an MSX2+ run (4.1 s of buffers by 5500 ms, C-BIOS starting the cartridge at
    // about 2.7 s of them: its logo lasts its frames at 50 Hz).
    std::vector<int16_t> run(const std::string& settings_text) {
        write_file(dir.file("set/carta.set"), settings_text);
        // The first frame opens the main menu (the audio stands still in it); Y leaves it.
        const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--wav", dir.file("out.wav"),
                                                          "--press", "Y@1300", "--until", "5500"});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_wav(dir.file("out.wav")).left;
    }
};

TEST_F(OpllProgram, CartridgePlaysItsNote) {
    const std::vector<int16_t> all = run("msx_version=2\nmsx_use_2413=1\n");
    ASSERT_GT(all.size(), size_t(RATE) * 4);
    // The last second: the note is sustained.
    const std::vector<int16_t> s(all.end() - RATE, all.end());
    const int peak = measure_tone(s, 0, s.size(), RATE).peak;
    EXPECT_GT(peak, 1300); // near 2047 at the final volume 89 / 128
    EXPECT_LE(peak, 2047 * 89 / 128);
    EXPECT_NEAR(peak_hz(s, RATE, 40, 4000), 440.0, 4.4);
    EXPECT_NEAR(first_to_last_crossing_hz(s, RATE), 440.0, 4.4);
}

TEST_F(OpllProgram, WithoutTheFmSettingTheNoteIsNotRendered) {
    const std::vector<int16_t> all = run("msx_version=2\nmsx_use_2413=0\n");
    ASSERT_GT(all.size(), size_t(RATE) * 4);
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], 0) << "sample " << i;
}


// The hi-hat and tom volumes, written while rhythm mode is off, count once it is on: the
// drums alternate between loud and quiet phases of about 0.3 s.
TEST(OpllRhythmProgram, DrumVolumesWrittenBeforeRhythmModeCount) {
    if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2+.rom")) GTEST_SKIP() << "needs C-BIOS";
    TempDir dir;
    ASSERT_TRUE(prepare_run_dir(dir.path, true));
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/opll_rhythm.rom", dir.file("cartb.rom"));
    std::filesystem::create_directories(dir.file("set"));
    write_file(dir.file("set/carta.set"), "msx_version=2\nmsx_use_2413=1\n");
    const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--wav", dir.file("out.wav"),
                                                      "--press", "Y@1300", "--until", "5500"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int16_t> all = read_wav(dir.file("out.wav")).left;
    ASSERT_GT(all.size(), size_t(RATE) * 4);
    // The last 1.2 s hold at least one whole loud and one whole quiet phase; the peak of each
    // 50 ms window.
    const size_t window = RATE / 20;
    int loud = 0;
    int quiet = 1 << 20;
    for (size_t at = all.size() - 24 * window; at + window <= all.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(int(all[i])));
        loud = std::max(loud, peak);
        quiet = std::min(quiet, peak);
    }
    EXPECT_GT(loud, 500);
    // Volume 15 is 45 dB below volume 0 (178 times); phase edges blur a window or two.
    EXPECT_LT(quiet * 20, loud) << "loud " << loud << ", quiet " << quiet;
}

} // namespace
