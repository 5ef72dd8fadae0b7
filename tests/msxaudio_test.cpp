// The MSX-AUDIO model: shared tables, registers and status, the FM channels with the rhythm
// section, the ADPCM unit with its sample memory, the ports through the I/O map, and a test
// cartridge heard through the whole program.
#include "audio_analysis.h"
#include "cpu/cpu.h"
#include "machine/io_ports.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/msxaudio_state.h"
#include "sound/snd_hub.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t CLOCK = 3579545;
constexpr uint32_t RATE = 44100;

// Fundamental of an FM operator: F-number * (clock / 72) * 2^(block - 20) * multiple.
double fm_frequency(int fnum, int block, int multiple_reg) {
    return fnum * (CLOCK / 72.0) * std::ldexp(1.0, block - 20) * MA_MULTIPLE_X2[size_t(multiple_reg)] / 2.0;
}

struct Chip {
    MsxAudioChip* c = msxaudio_create(14, CLOCK, RATE, 256);
    Chip() = default;
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;
    ~Chip() { msxaudio_destroy(c); }
    MsxAudioChip* operator->() const { return c; }

    void reg(uint8_t r, uint8_t v) const {
        msxaudio_port_write(c, 0, r);
        msxaudio_port_write(c, 1, v);
    }
    uint8_t status() const { return msxaudio_port_read(c, 0); }
    uint8_t data() const { return msxaudio_port_read(c, 1); }
    std::vector<int16_t> render(size_t n) const {
        std::vector<int16_t> out(n);
        for (int16_t& s : out) s = msxaudio_render_sample(c);
        return out;
    }

    // Channel `ch`'s carrier alone at full level, the modulator nearly silent; a held note.
    void sine_note(int ch, int fnum, int block, int multiple_reg = 1) const {
        static constexpr uint8_t op_offset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
        const auto mod = uint8_t(op_offset[ch]);
        const auto car = uint8_t(op_offset[ch] + 3);
        reg(uint8_t(0x20 + mod), uint8_t(0x20 | multiple_reg));
        reg(uint8_t(0x20 + car), uint8_t(0x20 | multiple_reg));
        reg(uint8_t(0x40 + mod), 0x3F);
        reg(uint8_t(0x40 + car), 0x00);
        reg(uint8_t(0x60 + mod), 0xF0);
        reg(uint8_t(0x60 + car), 0xF0);
        reg(uint8_t(0x80 + mod), 0x0F);
        reg(uint8_t(0x80 + car), 0x0F);
        reg(uint8_t(0xC0 + ch), 0x00);
        reg(uint8_t(0xA0 + ch), uint8_t(fnum & 0xFF));
        reg(uint8_t(0xB0 + ch), uint8_t(0x20 | block << 2 | fnum >> 8));
    }

    // Start and end in 4-byte units, then bytes through the data register.
    void fill(uint16_t start, uint16_t end, const std::vector<uint8_t>& bytes) const {
        reg(0x07, 0x01);
        reg(0x07, 0x60);
        reg(0x09, uint8_t(start));
        reg(0x0A, uint8_t(start >> 8));
        reg(0x0B, uint8_t(end));
        reg(0x0C, uint8_t(end >> 8));
        msxaudio_port_write(c, 0, 0x0F);
        for (uint8_t b : bytes) msxaudio_port_write(c, 1, b);
        reg(0x07, 0x01);
    }
    void play(uint16_t delta_n, uint8_t volume, bool repeat) const {
        reg(0x10, uint8_t(delta_n));
        reg(0x11, uint8_t(delta_n >> 8));
        reg(0x12, volume);
        reg(0x07, repeat ? 0x90 : 0x80);
    }
};

// 16 bytes of nibble 7 (rising), 16 of nibble 15 (falling): one square-like period.
std::vector<uint8_t> square_sample() {
    std::vector<uint8_t> v(32, 0x77);
    std::fill(v.begin() + 16, v.end(), 0xFF);
    return v;
}

// ---- shared tables ---------------------------------------------------------------------------

TEST(MsxAudioTables, SpotValues) {
    Chip chip;
    ASSERT_NE(chip.c, nullptr);
    const MsxAudioTables& t = *msxaudio_tables();
    EXPECT_EQ(t.level_to_lin[0], 67108863);
    EXPECT_EQ(t.level_to_lin[1], 66928024);
    EXPECT_EQ(t.level_to_lin[128], 47509436); // 3 dB
    EXPECT_EQ(t.level_to_lin[4094], 1069);
    EXPECT_EQ(t.level_to_lin[4095], 0);
    EXPECT_EQ(t.level_to_lin[8191], 0);
    EXPECT_EQ(t.level_to_lin[8192], -67108863);
    EXPECT_EQ(t.level_to_lin[8192 + 128], -47509436);
    EXPECT_EQ(t.level_to_lin[12287], 0);
    EXPECT_EQ(t.level_to_lin[16383], 0);

    EXPECT_EQ(t.sine[0], 4095);
    EXPECT_EQ(t.sine[1024], 4095);
    EXPECT_EQ(t.sine[1], 2144);
    EXPECT_EQ(t.sine[1023], 2144);
    EXPECT_EQ(t.sine[256], 128);
    EXPECT_EQ(t.sine[512], 0);
    EXPECT_EQ(t.sine[1025], 8192 + 2144);
    EXPECT_EQ(t.sine[1536], 8192);
    EXPECT_EQ(t.sine[2047], 8192 + 2144);

    EXPECT_EQ(t.env_curve[0], 4088);
    EXPECT_EQ(t.env_curve[1], 4080);
    EXPECT_EQ(t.env_curve[1000], 435);
    EXPECT_EQ(t.env_curve[4095], 0);
    EXPECT_EQ(t.env_curve[4096], 0);
    EXPECT_EQ(t.env_curve[4096 + 1234], 1234);
    EXPECT_EQ(t.env_curve[8191], 4095);
    EXPECT_EQ(t.env_curve[8192], 4095);

    EXPECT_EQ(t.tremolo[0], 21);
    EXPECT_EQ(t.tremolo[128], 42);
    EXPECT_EQ(t.tremolo[384], 0);
    EXPECT_EQ(t.tremolo[512], 102);
    EXPECT_EQ(t.tremolo[512 + 128], 204);
    EXPECT_EQ(t.vibrato[0], 256);
    EXPECT_EQ(t.vibrato[128], 257);
    EXPECT_EQ(t.vibrato[384], 254);
    EXPECT_EQ(t.vibrato[512 + 128], 258);
    EXPECT_EQ(t.vibrato[512 + 384], 253);

    // Block 7 runs 0, 768, 1024, ..., 1792; each lower block 3 dB (256) less, never below 0.
    EXPECT_EQ(t.key_level[7 * 16 + 0], 0);
    EXPECT_EQ(t.key_level[7 * 16 + 1], 768);
    EXPECT_EQ(t.key_level[7 * 16 + 2], 1024);
    EXPECT_EQ(t.key_level[7 * 16 + 15], 1792);
    EXPECT_EQ(t.key_level[6 * 16 + 15], 1536);
    EXPECT_EQ(t.key_level[4 * 16 + 1], 0);
    EXPECT_EQ(t.key_level[0 * 16 + 15], 0);

    EXPECT_EQ(MA_SUSTAIN[0], 0x10000000u);
    EXPECT_EQ(MA_SUSTAIN[14], 0x10000000u + 14 * 0x800000u);
    EXPECT_EQ(MA_SUSTAIN[15], 0x1F800000u);
}

TEST(MsxAudioTables, PerChipRateTables) {
    Chip chip;
    EXPECT_NEAR(chip->rate_ratio, 1.1273447341899723, 1e-12);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chip->attack_speeds[size_t(i)], 0u);
        EXPECT_EQ(chip->decay_speeds[size_t(i)], 0u);
    }
    EXPECT_EQ(chip->attack_speeds[4], 2141u);
    EXPECT_EQ(chip->attack_speeds[5], 2677u);
    EXPECT_EQ(chip->attack_speeds[30], 205630u);
    EXPECT_EQ(chip->attack_speeds[59], 30707462u);
    EXPECT_EQ(chip->decay_speeds[4], 154u);
    EXPECT_EQ(chip->decay_speeds[59], 2217970u);
    EXPECT_EQ(chip->decay_speeds[60], 2534823u);
    for (int i = 60; i < MA_RATE_ENTRIES; ++i) {
        EXPECT_EQ(chip->attack_speeds[size_t(i)], 0x0FFFFFFFu);
        EXPECT_EQ(chip->decay_speeds[size_t(i)], 2534823u);
    }
    EXPECT_EQ(chip->fnum_step[0], 0u);
    EXPECT_EQ(chip->fnum_step[1], 1154u);
    EXPECT_EQ(chip->fnum_step[512], 591053u);
    EXPECT_EQ(chip->fnum_step[1023], 1180952u);
    EXPECT_EQ(chip->tremolo_step, 358301u); // 3.7 Hz
    EXPECT_EQ(chip->vibrato_step, 619764u); // 6.4 Hz
}

TEST(MsxAudioTables, SharedByAllChipsAndFreedWithTheLast) {
    ASSERT_EQ(msxaudio_table_refs(), 0);
    EXPECT_EQ(msxaudio_tables(), nullptr);
    MsxAudioChip* a = msxaudio_create(14, CLOCK, RATE, 256);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(msxaudio_table_refs(), 1);
    const MsxAudioTables* first = msxaudio_tables();
    ASSERT_NE(first, nullptr);
    MsxAudioChip* b = msxaudio_create(14, CLOCK, 22050, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(msxaudio_table_refs(), 2);
    EXPECT_EQ(msxaudio_tables(), first) << "built once";
    EXPECT_EQ(b->adpcm.ram_size, 0u);
    EXPECT_NE(a->fnum_step[512], b->fnum_step[512]) << "the rate tables are the chip's own";
    msxaudio_destroy(a);
    EXPECT_EQ(msxaudio_table_refs(), 1);
    EXPECT_EQ(msxaudio_tables(), first);
    msxaudio_destroy(b);
    EXPECT_EQ(msxaudio_table_refs(), 0);
    EXPECT_EQ(msxaudio_tables(), nullptr);
    msxaudio_destroy(nullptr);
    EXPECT_EQ(msxaudio_table_refs(), 0);
    EXPECT_EQ(msxaudio_create(14, CLOCK, 0, 256), nullptr);
    EXPECT_EQ(msxaudio_table_refs(), 0) << "a refused chip holds nothing";
}

// ---- the idle-channel skipping against rendering every channel ------------------------------

// Random register writes at random sample offsets, heard from two chips: one as the program
// runs it, one told before every sample that no channel is dormant, so it renders each
// channel every sample. Skipping must change no sample.
TEST(MsxAudioDifferential, SkippingIdleChannelsChangesNoSample) {
    Chip fast;
    Chip plain;
    std::mt19937 rng(0x8950);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    int skipped = 0;
    for (int write = 0; write < 3000; ++write) {
        uint8_t reg = 0;
        uint8_t value = uint8_t(rng());
        switch (pick(9)) {
        case 0: reg = uint8_t(0x20 + pick(0x16)); break;
        case 1: reg = uint8_t(0x40 + pick(0x16)); break;
        case 2: reg = uint8_t(0x60 + pick(0x16)); break;
        case 3: reg = uint8_t(0x80 + pick(0x16)); break;
        case 4: reg = uint8_t(0xA0 + pick(9)); break;
        case 5: reg = uint8_t(0xB0 + pick(9)); break;
        case 6: reg = uint8_t(0xB0 + pick(9)); value &= 0x1F; break; // key off
        case 7: reg = uint8_t(0xC0 + pick(9)); break;
        default: reg = pick(4) ? uint8_t(0xBD) : uint8_t(0x08); value &= pick(2) ? 0xFF : 0xDF; break;
        }
        fast.reg(reg, value);
        plain.reg(reg, value);
        const int gap = pick(4) == 0 ? pick(4000) : pick(60);
        for (int i = 0; i < gap; ++i) {
            plain->dormant = 0;
            plain->rest_checks = 0;
            const int16_t a = msxaudio_render_sample(fast.c);
            const int16_t b = msxaudio_render_sample(plain.c);
            if (fast->dormant) ++skipped;
            ASSERT_EQ(a, b) << "write " << write << ", sample " << i << " after it";
        }
    }
    EXPECT_GT(skipped, 10000) << "the run must reach the skipping paths";
}

// ---- status, registers, timers ----------------------------------------------------------------

TEST(MsxAudioStatus, AfterResetReads0x88) {
    Chip chip;
    EXPECT_EQ(chip->irq_mask, 0x79);
    EXPECT_EQ(chip.status(), 0x88) << "buffer ready, and the mask includes it";
    EXPECT_EQ(chip.status(), 0x88);
    chip.reg(0x04, 0x80);
    EXPECT_EQ(chip->status_reg, 0);
    msxaudio_reset_state(chip.c);
    EXPECT_EQ(chip.status(), 0x88);
}

TEST(MsxAudioStatus, MaskingBufferReadyKeepsTheInterruptBitClear) {
    Chip chip;
    chip.reg(0x04, 0x08); // clear and mask bit 3
    EXPECT_EQ(chip->irq_mask, 0x71);
    EXPECT_EQ(chip.status(), 0x08);
    const uint8_t irq = msxaudio_port_write(chip.c, 0, 0x04);
    EXPECT_EQ(irq, 0);
    msxaudio_port_write(chip.c, 1, 0x00); // unmask again: bit 3 is set, so bit 7 follows
    EXPECT_EQ(chip->status_reg & 0x80, 0x80);
    EXPECT_EQ(msxaudio_port_write(chip.c, 0, 0x00), 0x80) << "writes return the interrupt bit";
}

// Timer 1 counts 80 us steps (288 clocks), timer 2 320 us steps (1152), up from the preset to
// the overflow: a period of (256 - preset) steps, restarting from the preset each time.
TEST(MsxAudioTimers, EachTimerSetsItsFlagAtItsRate) {
    struct Case {
        uint8_t preset_reg, preset, start, flag;
        int32_t period;
    } cases[] = {
        {0x02, 0xFF, 0x01, 0x40, 288},
        {0x02, 0x00, 0x01, 0x40, 256 * 288},
        {0x03, 0xF0, 0x02, 0x20, 16 * 1152},
        {0x03, 0x00, 0x02, 0x20, 256 * 1152},
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.reg(c.preset_reg, c.preset);
        chip.reg(0x04, c.start); // started, nothing masked
        EXPECT_FALSE(msxaudio_run_timers(chip.c, c.period - 1)) << int(c.preset_reg);
        EXPECT_EQ(chip->status_reg & 0x60, 0);
        EXPECT_FALSE(msxaudio_irq_line(chip.c));
        EXPECT_TRUE(msxaudio_run_timers(chip.c, 1)) << "the interrupt bit rises at the overflow";
        EXPECT_EQ(chip.status() & 0xE0, 0x80 | c.flag);
        EXPECT_TRUE(msxaudio_irq_line(chip.c));
        // The flag holds until reset; the next period runs from the preset meanwhile.
        chip.reg(0x04, 0x80);
        EXPECT_EQ(chip->status_reg, 0);
        EXPECT_FALSE(msxaudio_irq_line(chip.c));
        msxaudio_run_timers(chip.c, c.period - 1);
        EXPECT_EQ(chip->status_reg & 0x60, 0) << "the IRQ reset keeps the timer running";
        msxaudio_run_timers(chip.c, 1);
        EXPECT_EQ(chip->status_reg & c.flag, c.flag);
    }
}

TEST(MsxAudioTimers, MasksStopsAndPresets) {
    Chip chip;
    chip.reg(0x02, 0xFE);
    chip.reg(0x03, 0xFF);
    chip.reg(0x04, 0x43); // both running, timer 1 masked
    msxaudio_run_timers(chip.c, 10 * 1152);
    EXPECT_EQ(chip->status_reg & 0x60, 0x20) << "a masked timer sets no flag";
    EXPECT_TRUE(msxaudio_irq_line(chip.c));
    chip.reg(0x04, 0x60); // both masked (which clears their flags) and stopped
    EXPECT_EQ(chip->status_reg & 0xE0, 0);
    chip.reg(0x04, 0x00);
    EXPECT_FALSE(msxaudio_run_timers(chip.c, 1 << 20)) << "stopped timers do not count";
    EXPECT_EQ(chip->status_reg & 0x60, 0);

    // A preset written while running counts from the next overflow; a start reloads it.
    chip.reg(0x04, 0x01);
    msxaudio_run_timers(chip.c, 288);
    chip.reg(0x02, 0xF0); // 16 steps
    chip.reg(0x04, 0x80);
    msxaudio_run_timers(chip.c, 288);
    EXPECT_EQ(chip->status_reg & 0x40, 0x40) << "the period under way keeps the old preset";
    chip.reg(0x04, 0x80);
    msxaudio_run_timers(chip.c, 15 * 288);
    EXPECT_EQ(chip->status_reg & 0x40, 0);
    msxaudio_run_timers(chip.c, 288);
    EXPECT_EQ(chip->status_reg & 0x40, 0x40);
    // One long stretch of emulated time passes several overflows and lands in phase.
    chip.reg(0x04, 0x80);
    msxaudio_run_timers(chip.c, 3 * 16 * 288 + 5 * 288);
    chip.reg(0x04, 0x80);
    msxaudio_run_timers(chip.c, 10 * 288);
    EXPECT_EQ(chip->status_reg & 0x40, 0);
    msxaudio_run_timers(chip.c, 288);
    EXPECT_EQ(chip->status_reg & 0x40, 0x40);
}

// A snapshot keeps the presets, run flags, masks and flags; the record holds no position in
// the period, so a restored running timer starts a whole one.
TEST(MsxAudioTimers, SnapshotKeepsThemRunning) {
    Chip chip;
    chip.reg(0x02, 0xF0);
    chip.reg(0x04, 0x19);
    msxaudio_run_timers(chip.c, 16 * 288 + 100);
    std::vector<uint8_t> record;
    msxaudio_save_state(chip.c, record);
    Chip copy;
    ASSERT_TRUE(msxaudio_load_state(copy.c, record.data(), record.size()));
    EXPECT_TRUE(msxaudio_irq_line(copy.c)) << "the held flag drives the line again";
    copy.reg(0x04, 0x80);
    EXPECT_FALSE(msxaudio_run_timers(copy.c, 16 * 288 - 1));
    EXPECT_TRUE(msxaudio_run_timers(copy.c, 1));
    // Timer 1's count sits first in the record: a value no preset gives is refused.
    record[0] = 3;
    record[1] = record[2] = record[3] = 0;
    EXPECT_FALSE(msxaudio_load_state(copy.c, record.data(), record.size()));
}

TEST(MsxAudioStatus, PcmBusyShowsWhileTheAdpcmUnitPlays) {
    Chip chip;
    chip.fill(0, 0, {0x77, 0x77, 0x77, 0x77});
    chip.reg(0x04, 0x18); // end of sample and buffer ready masked
    EXPECT_EQ(chip.status() & 0x01, 0);
    chip.play(0x1000, 0xFF, true);
    EXPECT_EQ(chip.status() & 0x01, 0x01);
    chip.render(100);
    EXPECT_EQ(chip.status() & 0x81, 0x01) << "busy is no interrupt source";
    EXPECT_EQ(chip->status_reg & 0x01, 0) << "nor part of the stored flags";
    chip.reg(0x07, 0x01); // stop
    EXPECT_EQ(chip.status() & 0x01, 0);
}

TEST(MsxAudioRegisters, UnmappedOperatorRegistersDoNothing) {
    Chip chip;
    chip.sine_note(0, 580, 4);
    chip.render(100);
    std::vector<unsigned char> before(sizeof(MsxAudioChip));
    std::memcpy(before.data(), chip.c, sizeof(MsxAudioChip));
    for (int base : {0x20, 0x40, 0x60, 0x80})
        for (int low : {0x06, 0x07, 0x0E, 0x0F, 0x16, 0x17, 0x1F})
            msxaudio_store_reg(chip.c, uint8_t(base + low), 0xFF);
    // Channel registers beyond channel 8 and the ignored rest.
    for (int r : {0x00, 0x01, 0x05, 0x06, 0x13, 0x17, 0x1A, 0x1F, 0xA9, 0xAF, 0xB9, 0xBF, 0xC9, 0xE0, 0xF5, 0xFF})
        msxaudio_store_reg(chip.c, uint8_t(r), 0xFF);
    EXPECT_EQ(std::memcmp(before.data(), chip.c, sizeof(MsxAudioChip)), 0);
}

TEST(MsxAudioRegisters, SlotFieldsFromTheOperatorRegisters) {
    Chip chip;
    chip.reg(0x23, 0xFF); // slot 1: tremolo, vibrato, sustained, KSR, multiple 15
    const MsxAudioSlot& s = chip->slots[1];
    EXPECT_EQ(s.multiple, 30);
    EXPECT_EQ(s.ksr_shift, 0);
    EXPECT_EQ(s.sustained, 1);
    EXPECT_EQ(s.vibrato_on, 1);
    EXPECT_EQ(s.tremolo_on, 1);
    chip.reg(0x51, 0x85); // slot 14 (channel 7 modulator): KSL 2, TL 5
    EXPECT_EQ(chip->slots[14].ksl_shift, 1);
    EXPECT_EQ(chip->slots[14].tl_atten, 160);
    chip.reg(0x51, 0x05);
    EXPECT_EQ(chip->slots[14].ksl_shift, 31);
    chip.reg(0xC4, 0x0F);
    EXPECT_EQ(chip->channels[4].feedback_shift, 2);
    EXPECT_EQ(chip->channels[4].additive, 1);
    chip.reg(0xC4, 0x00);
    EXPECT_EQ(chip->channels[4].feedback_shift, 0);

    // Key scaling follows the frequency: block 7, top F-number bits 15, KSL 3 (no shift).
    chip.reg(0x40, 0xC0);
    chip.reg(0xA0, 0xFF);
    chip.reg(0xB0, 0x1F);
    EXPECT_EQ(chip->channels[0].key_scale_base, 1792u);
    EXPECT_EQ(chip->slots[0].atten, 1792);
    EXPECT_EQ(chip->channels[0].key_code, 15);
    EXPECT_EQ(chip->channels[0].chan_step, chip->fnum_step[1023]);
    chip.reg(0x08, 0x80); // CSM: total level changes leave the attenuation alone
    chip.reg(0x40, 0xC1);
    EXPECT_EQ(chip->slots[0].tl_atten, 32);
    EXPECT_EQ(chip->slots[0].atten, 1792);
}

TEST(MsxAudioRegisters, NoteSelectAddsToTheKeyCode) {
    Chip chip;
    chip.reg(0x08, 0x40);
    chip.reg(0xA0, 0x00);
    chip.reg(0xB0, 0x09); // block 2, F-number 0x100
    EXPECT_EQ(chip->channels[0].key_code, 4 + 1);
    chip.reg(0x08, 0x00);
    chip.reg(0xB1, 0x09);
    EXPECT_EQ(chip->channels[1].key_code, 4);
}

// ---- envelopes and FM ---------------------------------------------------------------------------

TEST(MsxAudioFm, NoteFundamentalFollowsFNumberAndBlock) {
    struct Case {
        int fnum, block, multiple;
    };
    for (const Case k : {Case{580, 4, 1}, Case{686, 3, 1}, Case{345, 5, 2}, Case{400, 4, 0}, Case{900, 5, 1}}) {
        Chip chip;
        chip.sine_note(3, k.fnum, k.block, k.multiple);
        const std::vector<int16_t> s = chip.render(RATE);
        const double expected = fm_frequency(k.fnum, k.block, k.multiple);
        const Tone t = measure_tone(s, RATE / 10, s.size(), RATE);
        EXPECT_NEAR(t.freq, expected, expected * 0.01) << k.fnum << " block " << k.block;
        EXPECT_EQ(t.peak, 8192) << "full-level carrier: 2^26 >> 13";
    }
}

TEST(MsxAudioFm, EnvelopeAttackSustainRelease) {
    Chip chip;
    chip.sine_note(0, 580, 4);
    const MsxAudioSlot& car = chip->slots[1];
    EXPECT_EQ(car.env_mode, MA_ATTACK);
    EXPECT_EQ(car.env_speed, car.speed_attack);
    chip.render(10);
    EXPECT_EQ(car.env_mode, MA_DECAY) << "attack 15 takes two samples";
    EXPECT_EQ(car.env_pos, MA_ENV_DECAY);
    EXPECT_EQ(car.env_speed, 0u) << "sustained at level 0, decay 0";

    chip.reg(0xB0, 0x12); // key off
    EXPECT_EQ(car.env_mode, MA_RELEASE);
    EXPECT_EQ(car.env_end, MA_ENV_OFF);
    EXPECT_EQ(car.env_speed, car.speed_release);
    const std::vector<int16_t> s = chip.render(RATE / 10);
    EXPECT_EQ(car.env_pos, MA_ENV_OFF);
    EXPECT_EQ(car.env_end, MA_ENV_END);
    EXPECT_EQ(s.back(), 0);
}

TEST(MsxAudioFm, PercussiveSlotDecaysToSustainThenReleases) {
    Chip chip;
    chip.sine_note(0, 580, 4);
    chip.reg(0x23, 0x01); // not sustained
    chip.reg(0x63, 0xF8); // decay 8
    chip.reg(0x83, 0x45); // sustain level 4 (12 dB), release 5
    MsxAudioSlot& car = chip->slots[1];
    chip.reg(0xB0, 0x12);
    chip.reg(0xB0, 0x32); // key on again with the new rates
    ASSERT_EQ(car.env_mode, MA_ATTACK);
    int samples = 0;
    while (car.env_mode != MA_RELEASE && samples < 10 * int(RATE)) {
        msxaudio_render_sample(chip.c);
        ++samples;
    }
    EXPECT_EQ(car.env_mode, MA_RELEASE);
    EXPECT_GE(car.env_pos, MA_SUSTAIN[4]);
    EXPECT_EQ(car.env_speed, car.speed_release);
}

TEST(MsxAudioFm, KeyOffDuringAttackJumpsToFullLevel) {
    Chip chip;
    chip.sine_note(0, 580, 4);
    chip.reg(0x63, 0x10); // slow attack
    chip.reg(0xB0, 0x12);
    chip.render(RATE / 5);
    chip.reg(0xB0, 0x32);
    chip.render(100);
    MsxAudioSlot& car = chip->slots[1];
    ASSERT_EQ(car.env_mode, MA_ATTACK);
    ASSERT_LT(car.env_pos, MA_ENV_DECAY);
    chip.reg(0xB0, 0x12);
    EXPECT_EQ(car.env_pos, MA_ENV_DECAY);
    EXPECT_EQ(car.env_mode, MA_RELEASE);
}

TEST(MsxAudioFm, FeedbackAndAdditiveChangeTheSound) {
    Chip plain;
    plain.sine_note(0, 580, 4);
    Chip fb;
    fb.sine_note(0, 580, 4);
    fb.reg(0x40, 0x00);
    fb.reg(0xC0, 0x0E); // feedback 7
    Chip add;
    add.sine_note(0, 580, 4);
    add.reg(0x40, 0x00);
    add.reg(0xC0, 0x01);
    const auto a = plain.render(2000), b = fb.render(2000), c = add.render(2000);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    // Two full-level sines in phase.
    EXPECT_GT(measure_tone(c, 100, c.size(), RATE).peak, 16000);
}

// ---- rhythm -----------------------------------------------------------------------------------

TEST(MsxAudioRhythm, DrumBitsKeyNothingWhileRhythmModeIsOff) {
    Chip chip;
    chip.reg(0xBD, 0x1F);
    for (const MsxAudioSlot& s : chip->slots) {
        EXPECT_EQ(s.env_mode, MA_RELEASE);
        EXPECT_EQ(s.env_pos, MA_ENV_OFF);
    }
    EXPECT_EQ(chip->rhythm, 0x1F);
    // Switching rhythm mode on with the same drum bits changes no bit: still nothing keyed.
    chip.reg(0xBD, 0x3F);
    EXPECT_EQ(chip->slots[12].env_mode, MA_RELEASE);
    EXPECT_EQ(chip->slots[12].env_pos, MA_ENV_OFF);

    chip.reg(0xBD, 0x20);
    chip.reg(0xBD, 0x3F); // now each drum bit changed
    for (int s = 12; s < 18; ++s) EXPECT_EQ(chip->slots[size_t(s)].env_mode, MA_ATTACK) << s;
    // Rhythm mode off does not key the drums off.
    chip.reg(0xBD, 0x00);
    for (int s = 12; s < 18; ++s) EXPECT_EQ(chip->slots[size_t(s)].env_mode, MA_ATTACK) << s;
    EXPECT_EQ(chip->rhythm, 0x00);
}

TEST(MsxAudioRhythm, EachDrumKeysItsOwnSlots) {
    Chip chip;
    chip.reg(0xBD, 0x20);
    const struct {
        uint8_t bit;
        std::vector<int> slots;
    } drums[] = {{0x10, {12, 13}}, {0x08, {15}}, {0x04, {16}}, {0x02, {17}}, {0x01, {14}}};
    for (const auto& d : drums) {
        chip.reg(0xBD, uint8_t(0x20 | d.bit));
        for (int s = 12; s < 18; ++s) {
            const bool keyed = std::find(d.slots.begin(), d.slots.end(), s) != d.slots.end();
            EXPECT_EQ(chip->slots[size_t(s)].env_mode == MA_ATTACK, keyed) << int(d.bit) << " slot " << s;
        }
        chip.reg(0xBD, 0x20);
        for (int s : d.slots) EXPECT_EQ(chip->slots[size_t(s)].env_mode, MA_RELEASE);
        msxaudio_reset_state(chip.c);
        chip.reg(0xBD, 0x20);
    }
}

TEST(MsxAudioRhythm, DrumsSoundAndRepeatExactly) {
    auto drum_kit = [](const Chip& chip) {
        for (int ch = 6; ch < 9; ++ch) chip.sine_note(ch, 0x200, 3);
        for (int ch = 6; ch < 9; ++ch) chip.reg(uint8_t(0xB0 + ch), 0x0E); // no melody key
        chip.reg(0xBD, 0x20);
        chip.reg(0xBD, 0x3F);
    };
    Chip a;
    Chip b;
    drum_kit(a);
    drum_kit(b);
    const auto sa = a.render(4410), sb = b.render(4410);
    EXPECT_EQ(sa, sb) << "the noise bit is reproducible";
    EXPECT_GT(measure_tone(sa, 0, sa.size(), RATE).ac_rms, 1000.0);

    // The bass drum alone: channel 6 as FM even with the additive connection, counted twice.
    Chip bd;
    bd.sine_note(6, 580, 4);
    bd.reg(0xB6, 0x12);
    bd.reg(0xC6, 0x01);
    bd.reg(0xBD, 0x20);
    bd.reg(0xBD, 0x30);
    const auto s = bd.render(RATE / 2);
    const Tone t = measure_tone(s, RATE / 10, s.size(), RATE);
    EXPECT_EQ(t.peak, 16384);
    EXPECT_NEAR(t.freq, fm_frequency(580, 4, 1), 5.0);
}

// ---- ADPCM ------------------------------------------------------------------------------------

TEST(MsxAudioAdpcm, DeltaNZeroEndsAStartAtOnce) {
    Chip chip;
    chip.fill(0, 7, square_sample());
    chip.reg(0x12, 0xFF);
    chip.reg(0x07, 0x80);
    EXPECT_EQ(chip->adpcm.playing, 0);
    EXPECT_EQ(chip->adpcm.at_end, 1);
    EXPECT_EQ(chip->adpcm.control, 0);
    EXPECT_EQ(chip.status(), 0x98) << "end of sample, and the interrupt bit with it";
    for (int16_t v : chip.render(100)) ASSERT_EQ(v, 0);
}

TEST(MsxAudioAdpcm, CpuWritesPastTheEndFlagAndRestartAtZero) {
    Chip chip;
    chip.reg(0x07, 0x60);
    chip.reg(0x09, 0x01); // bytes 4..7
    chip.reg(0x0A, 0x00);
    chip.reg(0x0B, 0x01);
    chip.reg(0x0C, 0x00);
    EXPECT_EQ(chip->adpcm.ram_start, 4u);
    EXPECT_EQ(chip->adpcm.ram_end, 7u);
    msxaudio_port_write(chip.c, 0, 0x0F);
    for (uint8_t v : {0x11, 0x22, 0x33, 0x44}) msxaudio_port_write(chip.c, 1, v);
    EXPECT_EQ(chip.status() & 0x10, 0);
    EXPECT_EQ(chip->adpcm.cpu_write_ptr, 4u);
    msxaudio_port_write(chip.c, 1, 0x55); // past the end: not stored
    EXPECT_EQ(chip->adpcm.at_end, 1);
    EXPECT_EQ(chip->adpcm.cpu_write_ptr, 0u);
    EXPECT_EQ(chip->adpcm.ram_start, 0u);
    EXPECT_EQ(chip.status(), 0x98);
    msxaudio_port_write(chip.c, 1, 0x66); // lands at byte 0
    const uint8_t* ram = chip->adpcm.sample_ram;
    EXPECT_EQ(ram[0], 0x66);
    EXPECT_EQ(ram[4], 0x11);
    EXPECT_EQ(ram[7], 0x44);
    EXPECT_EQ(ram[8], 0x00);
    EXPECT_EQ(chip.status(), 0x88) << "a stored byte clears the end flag";
}

TEST(MsxAudioAdpcm, ReadsReturnTwoDummiesThenTheMemory) {
    Chip chip;
    chip.fill(2, 2, {0xA1, 0xB2, 0xC3, 0xD4});
    EXPECT_EQ(chip->adpcm.sample_ram[8], 0xA1);
    chip.reg(0x09, 0x02); // address again
    msxaudio_port_write(chip.c, 0, 0x0F);
    EXPECT_EQ(chip.data(), 0x00);
    EXPECT_EQ(chip.data(), 0x00);
    EXPECT_EQ(chip.data(), 0xA1);
    EXPECT_EQ(chip.data(), 0xB2);
    EXPECT_EQ(chip.data(), 0xC3);
    EXPECT_EQ(chip.data(), 0xD4);
    EXPECT_EQ(chip.status() & 0x10, 0);
    EXPECT_EQ(chip.data(), 0x00) << "past the end";
    EXPECT_EQ(chip->adpcm.at_end, 1);
    EXPECT_EQ(chip->adpcm.ram_start, 0u);
    EXPECT_EQ(chip.status(), 0x98);
    // Any ADPCM register write brings the two dummy reads back.
    chip.reg(0x0D, 0x00);
    msxaudio_port_write(chip.c, 0, 0x0F);
    EXPECT_EQ(chip.data(), 0x00);
    EXPECT_EQ(chip->adpcm.at_end, 0);
    EXPECT_EQ(chip.data(), 0x00);
    EXPECT_EQ(chip.data(), 0x00) << "byte 0 is still empty";
    // Other latched registers read 0.
    msxaudio_port_write(chip.c, 0, 0x05);
    EXPECT_EQ(chip.data(), 0x00);
    msxaudio_port_write(chip.c, 0, 0x19);
    EXPECT_EQ(chip.data(), 0x00);
}

TEST(MsxAudioAdpcm, PlaysOnceAndEnds) {
    Chip chip;
    chip.fill(0, 7, square_sample());
    chip.play(0x511A, 0xC0, false);
    ASSERT_EQ(chip->adpcm.playing, 1);
    EXPECT_EQ(chip->adpcm.ram_end, 31u);
    EXPECT_EQ(chip->adpcm.adpcm_level, 0xC0 * 8);
    EXPECT_EQ(chip.status(), 0x89) << "PCM busy while it plays";
    const uint32_t step = chip->adpcm.nibble_step;
    EXPECT_EQ(step, uint32_t(std::floor(0x511A * chip->rate_ratio)));
    // 63 nibbles: from the first up to the high nibble of the end byte. The next decode, at
    // render ceil(63 * 65536 / step) + 1, finds the end.
    const size_t last = size_t((63ull * 65536 + step - 1) / step);
    const std::vector<int16_t> s = chip.render(last);
    EXPECT_EQ(chip->adpcm.playing, 1);
    EXPECT_EQ(chip->adpcm.play_pos, 63u);
    size_t nonzero = 0;
    for (int16_t v : s) nonzero += v != 0;
    EXPECT_GT(nonzero, last * 9 / 10);
    EXPECT_GT(measure_tone(s, 0, s.size(), RATE).peak, 4000);
    EXPECT_EQ(msxaudio_render_sample(chip.c), 0);
    EXPECT_EQ(chip->adpcm.playing, 0);
    EXPECT_EQ(chip->adpcm.at_end, 1);
    EXPECT_EQ(chip.status(), 0x98);
    for (int16_t v : chip.render(1000)) ASSERT_EQ(v, 0);
}

TEST(MsxAudioAdpcm, RepeatsWithTheRepeatBit) {
    Chip chip;
    chip.fill(0, 7, square_sample());
    chip.play(0x511A, 0xC0, true);
    const std::vector<int16_t> s = chip.render(RATE);
    EXPECT_EQ(chip->adpcm.playing, 1);
    EXPECT_EQ(chip.status(), 0x89) << "PCM busy while it plays";
    // One period per pass of 63 nibbles.
    const double expected = 0x511A * (CLOCK / 72.0) / 65536.0 / 63.0;
    const Tone t = measure_tone(s, RATE / 2, s.size(), RATE);
    EXPECT_NEAR(t.freq, expected, expected * 0.02);
    EXPECT_GT(t.ac_rms, 3000.0);
    // A reset command stops it.
    chip.reg(0x07, 0x01);
    EXPECT_EQ(chip->adpcm.playing, 0);
    EXPECT_EQ(chip.status(), 0x98);
    for (int16_t v : chip.render(100)) ASSERT_EQ(v, 0);
}

TEST(MsxAudioAdpcm, VolumeChangeRescalesTheRunningOutput) {
    Chip a;
    Chip b;
    for (const Chip* c : {&a, &b}) {
        c->fill(0, 7, square_sample());
        c->play(0x2000, 0x80, true);
        c->render(30);
    }
    const int32_t level = b->adpcm.out_level;
    const int32_t slope = b->adpcm.out_slope;
    ASSERT_NE(level, 0);
    ASSERT_NE(slope, 0);
    b.reg(0x12, 0x40);
    EXPECT_EQ(b->adpcm.adpcm_level, 0x40 * 8);
    EXPECT_EQ(b->adpcm.out_level, int32_t(std::trunc(level * 0.5)));
    EXPECT_EQ(b->adpcm.out_slope, int32_t(std::trunc(slope * 0.5)));
    EXPECT_EQ(b->adpcm.level_per_step, int32_t((int64_t(0x40 * 8) * b->adpcm.nibble_step) >> 16));
    // From the very next sample on the output is half as loud.
    const auto sa = a.render(400), sb = b.render(400);
    for (size_t i = 0; i < sa.size(); ++i) ASSERT_NEAR(sb[i], sa[i] / 2.0, 2.0) << i;

    // From silence the first nonzero volume has nothing to rescale.
    Chip c;
    c.fill(0, 7, square_sample());
    c.play(0x2000, 0x00, true);
    c.render(30);
    EXPECT_EQ(c->adpcm.out_level, 0);
    c.reg(0x12, 0x80);
    EXPECT_EQ(c->adpcm.out_level, 0);
}

TEST(MsxAudioAdpcm, ResetKeepsTheMemoryAndStopsPlayback) {
    Chip chip;
    chip.fill(0, 7, square_sample());
    chip.play(0x511A, 0xC0, true);
    chip.render(50);
    msxaudio_reset_state(chip.c);
    EXPECT_EQ(chip->adpcm.playing, 0);
    EXPECT_EQ(chip->adpcm.nibble_step, 0u);
    EXPECT_EQ(chip->adpcm.delta_n, 0x511Au) << "delta-N survives, its step does not";
    EXPECT_EQ(chip->adpcm.sample_ram[0], 0x77);
    EXPECT_EQ(chip->adpcm.regs[0x12 - 0x07], 0xC0);
    chip.reg(0x07, 0x80);
    EXPECT_EQ(chip->adpcm.playing, 0) << "no step until delta-N is written again";
    EXPECT_EQ(chip.status(), 0x98);
}

TEST(MsxAudioAdpcm, StartOutsideTheMemoryStops) {
    MsxAudioChip* small = msxaudio_create(14, CLOCK, RATE, 1); // 1 KB
    ASSERT_NE(small, nullptr);
    auto reg = [&](uint8_t r, uint8_t v) {
        msxaudio_port_write(small, 0, r);
        msxaudio_port_write(small, 1, v);
    };
    reg(0x10, 0x00);
    reg(0x11, 0x40);
    reg(0x0B, 0xFF); // end far beyond the kilobyte: cut to its last byte
    reg(0x0C, 0xFF);
    reg(0x07, 0x80);
    EXPECT_EQ(small->adpcm.playing, 1);
    EXPECT_EQ(small->adpcm.ram_end, 1023u);
    reg(0x09, 0x00);
    reg(0x0A, 0x01); // byte 1024: outside
    reg(0x07, 0x80);
    EXPECT_EQ(small->adpcm.playing, 0);
    EXPECT_EQ(small->adpcm.at_end, 1);
    msxaudio_destroy(small);

    // No ADPCM unit, no memory: a start stops at once.
    MsxAudioChip* none = msxaudio_create(0, CLOCK, RATE, 256);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->adpcm.sample_ram, nullptr);
    msxaudio_port_write(none, 0, 0x10);
    msxaudio_port_write(none, 1, 0x40);
    msxaudio_port_write(none, 0, 0x07);
    msxaudio_port_write(none, 1, 0x80);
    EXPECT_EQ(none->adpcm.playing, 0);
    msxaudio_destroy(none);
}

// ---- output ---------------------------------------------------------------------------------------

TEST(MsxAudioOutput, NineChannelsClampToSixteenBits) {
    Chip chip;
    for (int ch = 0; ch < 9; ++ch) chip.sine_note(ch, 580, 4);
    const auto s = chip.render(2000);
    const Tone t = measure_tone(s, 100, s.size(), RATE);
    EXPECT_EQ(t.peak, 32768) << "nine carriers in phase reach the clamp";
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32767);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32768);
}

TEST(MsxAudioOutput, SilentAfterResetAndNullSafe) {
    Chip chip;
    for (int16_t v : chip.render(1000)) ASSERT_EQ(v, 0);
    EXPECT_EQ(msxaudio_render_sample(nullptr), 0);
    EXPECT_EQ(msxaudio_port_read(nullptr, 0), 0xFF);
    EXPECT_EQ(msxaudio_port_write(nullptr, 1, 0), 0);
    msxaudio_reset_state(nullptr);
}

// ---- through the hub and the I/O map ----------------------------------------------------------------

TEST(MsxAudioPorts, WritesAlwaysReachTheChipReadsOnlyWhenEnabled) {
    headless_configure(HeadlessConfig{});
    settings.msx_snd_enable = 1;
    settings.kiv_sound_volume = 1;
    settings.msx_use_8950 = 0;
    ASSERT_EQ(snd_open(SND_DEFAULT_RATE, 0), PLAT_AUDIO_RATE);
    ASSERT_NE(snd_chips.msxaudio, nullptr);
    EXPECT_EQ(snd_chips.msxaudio->rate, uint32_t(SND_DEFAULT_RATE));
    EXPECT_EQ(io_in(0xC0), 0xFF);
    io_out(0xC0, 0xA0);
    io_out(0xC1, 0x44);
    io_out(0xC0, 0xB0);
    io_out(0xC1, 0x32);
    EXPECT_EQ(snd_chips.msxaudio->channels[0].freq_word, 0x1244);
    EXPECT_EQ(snd_chips.msxaudio->channels[0].chan_keyed, 1);
    io_out(0xC0, 0x0F);
    EXPECT_EQ(io_in(0xC1), 0xFF) << "the bus answers while the chip is off";
    settings.msx_use_8950 = 1;
    EXPECT_EQ(io_in(0xC0), 0x88);
    EXPECT_EQ(io_in(0xC1), 0x00) << "first dummy read";
    EXPECT_EQ(io_in(0x04), 2);
    snd_reset_chips();
    EXPECT_EQ(snd_chips.msxaudio->channels[0].chan_keyed, 0);
    snd_close();
    EXPECT_EQ(msxaudio_table_refs(), 0);
}

// ---- through the whole program ----------------------------------------------------------------------

size_t first_nonzero(const std::vector<int16_t>& s, size_t from) {
    while (from < s.size() && s[from] == 0) ++from;
    return from;
}

// Start of the first run of at least `len` zero samples at or after `from`.
size_t first_silence(const std::vector<int16_t>& s, size_t from, size_t len) {
    size_t run = 0;
    for (size_t i = from; i < s.size(); ++i) {
        run = s[i] == 0 ? run + 1 : 0;
        if (run == len) return i + 1 - len;
    }
    return s.size();
}

struct MsxAudioProgram : testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2+.rom")) GTEST_SKIP() << "needs C-BIOS";
        ASSERT_TRUE(prepare_run_dir(dir.path, true));
        const std::string rom = POCKETMSX_TEST_ROM_DIR "/msxaudio_note.rom";
        ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
        // A settings file that changes the model rebuilds the machine without cartridge A, so
        // the test cartridge goes into slot B.
        std::filesystem::copy_file(rom, dir.file("cartb.rom"));
        std::filesystem::create_directories(dir.file("set"));
    }
    std::vector<int16_t> run(const std::string& settings_text) {
        write_file(dir.file("set/carta.set"), settings_text);
        // The first frame opens the main menu (the audio stands still in it); Y leaves it.
        const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--wav", dir.file("out.wav"),
                                                          "--press", "Y@1300", "--until", "6000"});
        EXPECT_EQ(r.status, 0) << r.err;
        const Wav w = read_wav(dir.file("out.wav"));
        EXPECT_TRUE(w.stereo_equal);
        return w.left;
    }
};

TEST_F(MsxAudioProgram, FmNoteThenRepeatingAdpcm) {
    const std::vector<int16_t> s = run("msx_version=2\nmsx_use_8950=1\n");
    ASSERT_GT(s.size(), size_t(4 * RATE));
    const size_t fm_on = first_nonzero(s, 0);
    const size_t fm_off = first_silence(s, fm_on, RATE / 20);
    const size_t adpcm_on = first_nonzero(s, fm_off);
    ASSERT_LT(adpcm_on + RATE / 2, s.size()) << "note at " << fm_on << ", gap at " << fm_off;

    // About 0.8 s of the note, then about 0.2 s of silence.
    EXPECT_NEAR(double(fm_off - fm_on) / RATE, 0.8, 0.08);
    EXPECT_NEAR(double(adpcm_on - fm_off) / RATE, 0.2, 0.05);

    // F-number 580, block 4, multiple 1: 580 * (3579545 / 72) / 2^16 = 440.0 Hz. Full-level
    // carrier through the final volume 89 / 128: 8192 * 89 / 128 = 5696.
    const Tone fm = measure_tone(s, fm_on + RATE / 10, fm_off - RATE / 20, RATE);
    EXPECT_NEAR(fm.freq, fm_frequency(580, 4, 1), fm_frequency(580, 4, 1) * 0.02);
    EXPECT_EQ(fm.peak, 5696);
    EXPECT_GT(fm.ac_rms, 3500.0);

    // Delta-N 511Ah, 63 nibbles a pass: 250.0 Hz, still playing at the end of the run.
    const double adpcm_expected = 0x511A * (CLOCK / 72.0) / 65536.0 / 63.0;
    const Tone pcm = measure_tone(s, adpcm_on + RATE / 20, s.size(), RATE);
    EXPECT_NEAR(pcm.freq, adpcm_expected, adpcm_expected * 0.03);
    EXPECT_GT(pcm.ac_rms, 2000.0);
    const Tone tail = measure_tone(s, s.size() - RATE / 10, s.size(), RATE);
    EXPECT_GT(tail.ac_rms, 2000.0) << "the repeat bit keeps the sample going";
}

TEST_F(MsxAudioProgram, ChipOffInTheSettingsGivesSilence) {
    const std::vector<int16_t> s = run("msx_version=2\nmsx_use_8950=0\n");
    ASSERT_GT(s.size(), size_t(4 * RATE)) << "the program runs; only the chip is not heard";
    for (int16_t v : s) ASSERT_EQ(v, 0);
}


// Timers measured by a cartridge against the VDP's frames (60 Hz): each flag at its rate
// when polled, and timer 1's interrupt taken by the Z80 in mode 2. Its report: three lines of
// a name and two hex digits.
TEST(MsxAudioTimerProgram, TimersRunAtTheirRatesAndInterruptTheCpu) {
    if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2+.rom")) GTEST_SKIP() << "needs C-BIOS";
    TempDir dir;
    ASSERT_TRUE(prepare_run_dir(dir.path, true));
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/msxaudio_timer.rom", dir.file("cartb.rom"));
    std::filesystem::create_directories(dir.file("set"));
    auto report = [&dir](const std::string& settings) {
        write_file(dir.file("set/carta.set"), settings);
        const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--press", "Y@1300", "--until", "7500"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<int> values;
        for (const char* name : {"T1 ", "T2 ", "IR "}) {
            const size_t at = r.out.find(name);
            values.push_back(at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 3, 2), nullptr, 16));
        }
        return values;
    };
    // The MSX2+'s European C-BIOS runs the video chip at 50 Hz. Frames counted over 12
    // overflows: 12 * 73728 clocks / 71364 a frame = 12.4 for timer 1, 12 * 294912 / 71364 =
    // 49.6 for timer 2. Interrupts in the 29 to 30 frames after the start: 28.1 to 29.0. A count
    // may fall one short by where the first frame edge lies.
    const std::vector<int> on = report("msx_version=2\nmsx_use_8950=1\n");
    EXPECT_GE(on[0], 12);
    EXPECT_LE(on[0], 13);
    EXPECT_GE(on[1], 48);
    EXPECT_LE(on[1], 50);
    EXPECT_GE(on[2], 27);
    EXPECT_LE(on[2], 29);
    // Without the chip on the bus its status reads 0FFh (every flag "set") and nothing
    // interrupts.
    EXPECT_EQ(report("msx_version=2\nmsx_use_8950=0\n"), (std::vector<int>{0, 0, 0}));
}

} // namespace
