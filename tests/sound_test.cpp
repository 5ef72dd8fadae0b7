// The sound hub (writes at their emulated time, the ring, the fades), the mix and the audio
// callback, and sound through the whole program. Chip entries, resets, renders and the audio
// lock are wrapped at link time so the tests see their order.
#include "audio_analysis.h"
#include "cpu/cpu.h"
#include "machine/io_ports.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"
#include "sound/snd_mixer.h"
#include "test_support.h"

#include "platform/oss_mixer.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// ---- link-time wrappers ------------------------------------------------------------------------

namespace {
bool tracing = false;
std::string trace;     // one letter per observed call while tracing
int lock_depth = 0;
} // namespace

extern "C" {
void __real__Z15plat_audio_lockv();
void __real__Z17plat_audio_unlockv();
void __real__Z13psg_store_regP7PsgChipih(PsgChip*, int, uint8_t);
void __real__Z8scc_pokeP7SccChipth(SccChip*, uint16_t, uint8_t);
void __real__Z15psg_reset_stateP7PsgChip(PsgChip*);
void __real__Z15scc_reset_stateP7SccChip(SccChip*);
int16_t __real__Z17psg_render_sampleP7PsgChip(PsgChip*);
int16_t __real__Z17scc_render_sampleP7SccChip(SccChip*);

void __wrap__Z15plat_audio_lockv() {
    ++lock_depth;
    __real__Z15plat_audio_lockv();
}
void __wrap__Z17plat_audio_unlockv() {
    --lock_depth;
    __real__Z17plat_audio_unlockv();
}
void __wrap__Z13psg_store_regP7PsgChipih(PsgChip* c, int reg, uint8_t v) {
    __real__Z13psg_store_regP7PsgChipih(c, reg, v);
}
void __wrap__Z8scc_pokeP7SccChipth(SccChip* c, uint16_t a, uint8_t v) {
    __real__Z8scc_pokeP7SccChipth(c, a, v);
}
void __wrap__Z15psg_reset_stateP7PsgChip(PsgChip* c) {
    if (tracing) trace += 'P';
    __real__Z15psg_reset_stateP7PsgChip(c);
}
void __wrap__Z15scc_reset_stateP7SccChip(SccChip* c) {
    if (tracing) trace += 'S';
    __real__Z15scc_reset_stateP7SccChip(c);
}
int16_t __wrap__Z17psg_render_sampleP7PsgChip(PsgChip* c) {
    if (tracing) trace += 'p';
    return __real__Z17psg_render_sampleP7PsgChip(c);
}
int16_t __wrap__Z17scc_render_sampleP7SccChip(SccChip* c) {
    if (tracing) trace += 's';
    return __real__Z17scc_render_sampleP7SccChip(c);
}
}

namespace {

std::vector<int32_t> mixer_sent;
void record_mixer(int32_t value) { mixer_sent.push_back(value); }

constexpr int16_t PSG_FULL = 3 * 255 * 16; // three channels at the loudest level

// The emulated time the tests give the hub, in chip cycles.
uint64_t fake_cycles = 0;
uint64_t fake_clock() { return fake_cycles; }
// The first cycle whose sample is `sample`.
uint64_t cycle_of_sample(uint64_t sample) {
    return (sample * SND_CHIP_CLOCK + SND_DEFAULT_RATE - 1) / SND_DEFAULT_RATE;
}

struct SoundFixture : testing::Test {
    void SetUp() override {
        headless_configure(HeadlessConfig{});
        settings.msx_snd_enable = 1;
        settings.kiv_sound_volume = 1;
        settings.msx_use_2413 = 0;
        settings.msx_use_8950 = 0;
        snd_mixer_level = 70;
        mixer_sent.clear();
        snd_mixer_sink = record_mixer;
        tracing = false;
        trace.clear();
        ASSERT_EQ(snd_open(SND_DEFAULT_RATE, 0), PLAT_AUDIO_RATE);
        ASSERT_NE(snd_chips.psg, nullptr);
        ASSERT_NE(snd_chips.scc, nullptr);
        fake_cycles = 0;
        snd_set_clock(fake_clock);
        snd_sync(); // sample 0 is cycle 0
    }
    void TearDown() override {
        snd_set_clock(nullptr);
        snd_close();
        snd_mixer_sink = plat_mixer_write_volume;
        tracing = false;
    }

    // All three PSG channels at constant full level: tone and noise off, volume 15.
    static void psg_full_dc() {
        snd_psg_write(7, 0x3F);
        for (uint8_t r = 8; r <= 10; ++r) snd_psg_write(r, 0x0F);
    }
    // Channel A playing period 0x100 at volume 15; SCC channel 1 a square wave at full volume.
    static void some_music() {
        snd_psg_write(0, 0x00);
        snd_psg_write(1, 0x01);
        snd_psg_write(7, 0x3E);
        snd_psg_write(8, 0x0F);
        for (int i = 0; i < 32; ++i) snd_scc_write(uint16_t(0x9800 + i), i < 16 ? 0x70 : 0x90);
        snd_scc_write(0x9880, 0xFD);
        snd_scc_write(0x9881, 0x00);
        snd_scc_write(0x988A, 0x0F);
        snd_scc_write(0x988F, 0x01);
    }
    static std::vector<int16_t> callback(int frames, int16_t fill = 0) {
        std::vector<int16_t> buf(size_t(frames) * 2, fill);
        snd_audio_callback(nullptr, buf.data(), frames);
        return buf;
    }
    // `frames` frames of the chips as they are now: the ring emptied, rendered afresh with the
    // latency the output keeps, and played.
    static std::vector<int16_t> play(int frames) {
        snd_ring_clear();
        snd_render_frames(SND_PRIME_FRAMES + frames);
        return callback(frames);
    }
};

// ---- opening, closing, pausing ---------------------------------------------------------------

TEST_F(SoundFixture, OpenCreatesResetChipsSendsTheLevelAndWaitsASecond) {
    // SetUp opened: one mixer write with 70 in both bytes, one virtual second spent.
    ASSERT_EQ(mixer_sent.size(), 1u);
    EXPECT_EQ(mixer_sent[0], 70 + 70 * 256);
    EXPECT_EQ(headless_stats().virtual_ms, 1000u);
    EXPECT_EQ(headless_stats().audio_frames, 0u); // paused while waiting
    EXPECT_EQ(snd_chips.psg->noise_lfsr, 0xFFFFu);
    EXPECT_EQ(snd_chips.psg->level_table, PSG_LEVELS_16);
    EXPECT_EQ(snd_chips.scc->enable, 0xFF);
    // Then the device runs: 100 ms of virtual time bring 8 whole buffers.
    plat_delay_ms(100);
    EXPECT_EQ(headless_stats().audio_frames, 8u * SND_BUFFER_FRAMES);
}

TEST_F(SoundFixture, DeviceIsStartedEvenWithSoundOff) {
    snd_close();
    headless_configure(HeadlessConfig{});
    settings.msx_snd_enable = 0;
    ASSERT_EQ(snd_open(SND_DEFAULT_RATE, 0), PLAT_AUDIO_RATE);
    plat_delay_ms(100);
    EXPECT_EQ(headless_stats().audio_frames, 8u * SND_BUFFER_FRAMES);
}

TEST_F(SoundFixture, ResumeWithSoundOffLeavesTheDevicePaused) {
    snd_pause();
    const uint64_t before = headless_stats().audio_frames;
    plat_delay_ms(200);
    EXPECT_EQ(headless_stats().audio_frames, before) << "a paused device produces nothing";

    settings.msx_snd_enable = 0; // the user turned sound off in the menu
    snd_resume();
    plat_delay_ms(200);
    EXPECT_EQ(headless_stats().audio_frames, before);

    settings.msx_snd_enable = 1;
    snd_resume();
    plat_delay_ms(200);
    EXPECT_GT(headless_stats().audio_frames, before);
}

TEST_F(SoundFixture, CloseDestroysTheChipsAfterTheDevice) {
    snd_close();
    EXPECT_EQ(snd_chips.psg, nullptr);
    EXPECT_EQ(snd_chips.scc, nullptr);
    const uint64_t before = headless_stats().audio_frames;
    plat_delay_ms(100);
    EXPECT_EQ(headless_stats().audio_frames, before) << "the callback must not run after close";
}

TEST_F(SoundFixture, NoRateCreatesNothingAndEverythingStaysSafe) {
    snd_close();
    headless_configure(HeadlessConfig{});
    EXPECT_EQ(snd_open(0, 0), 0);
    EXPECT_EQ(snd_open(-5, 0), 0);
    EXPECT_EQ(snd_chips.psg, nullptr);
    EXPECT_EQ(snd_chips.scc, nullptr);
    snd_reset_chips();
    snd_psg_write(7, 0xB8);
    EXPECT_EQ(snd_psg_read(7), 0xB8) << "programs still read back what they wrote";
    snd_scc_write(0x9800, 0x7F);
    snd_opll_write(0x10, 0x20);
    snd_msxaudio_write(0, 0x08);
    EXPECT_EQ(snd_msxaudio_read(0), 0xFF);
    for (int16_t s : callback(600)) ASSERT_EQ(s, 0);
}

// ---- register entries ------------------------------------------------------------------------

TEST_F(SoundFixture, WritesReachTheModelsAtOnce) {
    snd_psg_write(0, 0x34);
    snd_psg_write(1, 0x12);
    EXPECT_EQ(snd_chips.psg->tone_period[0], 0x234u);
    snd_psg_write(15, 0x5A); // stored, nothing else
    EXPECT_EQ(snd_psg_read(15), 0x5A);
    EXPECT_EQ(snd_psg_read(1), 0x12);

    // Through the I/O map too.
    io_out(0xA0, 9);
    io_out(0xA1, 0x0C);
    EXPECT_EQ(snd_chips.psg->vol_code[1], 0x18u);

    snd_scc_write(0x9800, 0x7F);
    snd_scc_write(0x988B, 0x0A);
    snd_scc_write(0xB8A0 + 8, 0x20);
    EXPECT_EQ(snd_chips.scc->samples[0][0], 0x7F);
    EXPECT_EQ(snd_chips.scc->level[1], 0x0A);
    EXPECT_EQ(snd_chips.scc->period[4], 0x20);

    // The models belong to the emulation thread: the callback only reads the ring.
    EXPECT_EQ(lock_depth, 0);
}

TEST_F(SoundFixture, FmWritesWithoutModelsAreHarmless) {
    // A chip set whose FM models could not be created.
    opll_destroy(snd_chips.opll);
    snd_chips.opll = nullptr;
    msxaudio_destroy(snd_chips.msxaudio);
    snd_chips.msxaudio = nullptr;
    settings.msx_use_2413 = 1;
    settings.msx_use_8950 = 1;
    for (int r = 0; r < 64; ++r) snd_opll_write(uint8_t(r), 0xFF);
    snd_msxaudio_write(0, 0x20);
    snd_msxaudio_write(1, 0x01);
    (void)snd_msxaudio_read(0);
    (void)snd_msxaudio_read(1);
    // With no FM models the mix is the PSG and SCC alone.
    psg_full_dc();
    snd_mixer_level = 100;
    for (int16_t s : play(64)) EXPECT_EQ(s, PSG_FULL);
}

TEST_F(SoundFixture, ResetOrderAndWhatItKeeps) {
    some_music();
    const uint32_t step = snd_chips.scc->pos_step[0];
    ASSERT_NE(step, 0u);
    snd_chips.psg->noise_lfsr = 0x123;
    tracing = true;
    snd_reset_chips();
    tracing = false;
    EXPECT_EQ(trace, "PS") << "PSG first, then SCC";
    EXPECT_EQ(snd_chips.scc->enable, 0xFF);
    EXPECT_EQ(snd_chips.scc->level[0], 0);
    EXPECT_EQ(snd_chips.scc->pos_step[0], step) << "channel steps survive a reset";
    EXPECT_EQ(snd_chips.psg->noise_lfsr, 0xFFFFu);
    EXPECT_EQ(snd_chips.psg->regs[7], 0);
    EXPECT_EQ(snd_chips.psg->tone_off[1], 1) << "the decoded mixer of register 7 stays in force";
    EXPECT_EQ(snd_chips.psg->noise_off[0], 1);
    EXPECT_EQ(snd_chips.psg->tone_off[0], 0);
    EXPECT_EQ(lock_depth, 0);
}

// ---- the callback --------------------------------------------------------------------------------

TEST_F(SoundFixture, SoundOffGivesZerosAndTheChipsStandStill) {
    some_music();
    (void)play(100); // let the chips run a little first
    settings.msx_snd_enable = 0;
    std::vector<uint8_t> psg_before(sizeof(PsgChip)), scc_before(sizeof(SccChip));
    std::memcpy(psg_before.data(), snd_chips.psg, sizeof(PsgChip));
    std::memcpy(scc_before.data(), snd_chips.scc, sizeof(SccChip));
    tracing = true;
    fake_cycles = cycle_of_sample(5000);
    snd_sync();
    snd_render_frames(700);
    for (int16_t s : callback(700, 0x1234)) ASSERT_EQ(s, 0);
    tracing = false;
    EXPECT_EQ(trace, "") << "no chip is rendered";
    EXPECT_EQ(std::memcmp(psg_before.data(), snd_chips.psg, sizeof(PsgChip)), 0);
    EXPECT_EQ(std::memcmp(scc_before.data(), snd_chips.scc, sizeof(SccChip)), 0);
}

TEST_F(SoundFixture, ChipsAreRenderedPsgThenSccEverySampleAndTheCallbackRendersNothing) {
    tracing = true;
    snd_render_frames(3);
    EXPECT_EQ(trace, "pspsps");
    trace.clear();
    (void)callback(SND_BUFFER_FRAMES);
    tracing = false;
    EXPECT_EQ(trace, "");
}

TEST_F(SoundFixture, LeftEqualsRightAndTheMusicIsThere) {
    some_music();
    const std::vector<int16_t> buf = play(4096);
    int nonzero = 0;
    for (size_t i = 0; i < buf.size(); i += 2) {
        ASSERT_EQ(buf[i], buf[i + 1]) << "frame " << i / 2;
        nonzero += buf[i] != 0;
    }
    EXPECT_GT(nonzero, 3000);
}

TEST_F(SoundFixture, LargeGainsSaturate) {
    psg_full_dc();
    snd_mixer_level = 100; // final volume 128: the mix passes unchanged
    settings.kiv_sound_volume = 1;
    for (int16_t s : play(16)) EXPECT_EQ(s, PSG_FULL);
    settings.kiv_sound_volume = 3; // 36720 does not fit: the top
    for (int16_t s : play(16)) EXPECT_EQ(s, 32767);
    snd_mixer_level = 70; // final volume 89: x * 89 / 128, toward zero
    for (int16_t s : play(16)) EXPECT_EQ(s, 32767 * 89 / 128);
    // The SCC's low half: five channels of -128 at volume 15, ten times over, stop at the bottom.
    snd_psg_write(8, 0);
    snd_psg_write(9, 0);
    snd_psg_write(10, 0);
    for (int i = 0; i < 32 * 4; ++i) snd_scc_write(uint16_t(0x9800 + i), 0x80);
    for (int c = 0; c < 5; ++c) snd_scc_write(uint16_t(0x988A + c), 0x0F);
    snd_scc_write(0x988F, 0x1F);
    snd_mixer_level = 100;
    settings.kiv_sound_volume = 10;
    for (int16_t s : play(16)) EXPECT_EQ(s, -32768);
}

TEST_F(SoundFixture, GainIsClampedToTheMenuRange) {
    psg_full_dc();
    snd_mixer_level = 100;
    settings.kiv_sound_volume = 0;
    for (int16_t s : play(8)) EXPECT_EQ(s, PSG_FULL);
    settings.kiv_sound_volume = -7;
    for (int16_t s : play(8)) EXPECT_EQ(s, PSG_FULL);
    settings.kiv_sound_volume = 2;
    for (int16_t s : play(8)) EXPECT_EQ(s, PSG_FULL * 2);
    settings.kiv_sound_volume = 1000; // as 10: saturated
    for (int16_t s : play(8)) EXPECT_EQ(s, 32767);
}

TEST_F(SoundFixture, MixerLevelZeroIsSilentWhileTheChipsRun) {
    some_music();
    snd_mixer_level = 0;
    const uint32_t acc = snd_chips.scc->pos_acc[0];
    for (int16_t s : play(1000)) EXPECT_EQ(s, 0);
    EXPECT_NE(snd_chips.scc->pos_acc[0], acc);
}

TEST_F(SoundFixture, BufferLongerThanTheMixBufferStaysInBoundsAndIsWhole) {
    some_music();
    constexpr int FRAMES = 2000;
    constexpr int16_t GUARD = 0x7A5A;
    std::vector<int16_t> buf(FRAMES * 2 + 64, GUARD);
    std::fill(buf.begin(), buf.begin() + FRAMES * 2, 0); // the device hands over silence
    snd_render_frames(SND_PRIME_FRAMES + FRAMES);
    snd_audio_callback(nullptr, buf.data(), FRAMES);
    for (size_t i = FRAMES * 2; i < buf.size(); ++i) ASSERT_EQ(buf[i], GUARD) << "overrun at " << i;

    // The same stream as the device would get in 512-frame buffers, from fresh chips.
    snd_close();
    headless_configure(HeadlessConfig{});
    ASSERT_EQ(snd_open(SND_DEFAULT_RATE, 0), PLAT_AUDIO_RATE);
    some_music();
    snd_render_frames(SND_PRIME_FRAMES + FRAMES);
    std::vector<int16_t> sliced;
    for (int done = 0; done < FRAMES; done += SND_BUFFER_FRAMES) {
        const std::vector<int16_t> part = callback(std::min(SND_BUFFER_FRAMES, FRAMES - done));
        sliced.insert(sliced.end(), part.begin(), part.end());
    }
    buf.resize(FRAMES * 2);
    EXPECT_EQ(buf, sliced);
}

// ---- writes at their emulated time ---------------------------------------------------------------

// One register write of the seeded runs below.
struct TimedWrite {
    uint64_t cycle;
    int chip; // 0 PSG, 1 SCC, 2 OPLL, 3 MSX-AUDIO
    uint16_t reg;
    uint8_t value;
};

void apply_to(const SndChipSet& c, const TimedWrite& w) {
    switch (w.chip) {
    case 0: psg_store_reg(c.psg, w.reg, w.value); break;
    case 1: scc_poke(c.scc, w.reg, w.value); break;
    case 2: opll_store_reg(c.opll, uint8_t(w.reg), w.value); break;
    default:
        msxaudio_port_write(c.msxaudio, 0, uint8_t(w.reg));
        msxaudio_port_write(c.msxaudio, 1, w.value);
        break;
    }
}

TEST_F(SoundFixture, EveryWriteTakesEffectAtItsOwnSample) {
    settings.msx_use_2413 = 1;
    settings.msx_use_8950 = 1;
    settings.kiv_sound_volume = 2;
    snd_mixer_level = 100; // the stream passes unchanged
    ASSERT_NE(snd_chips.opll, nullptr);
    ASSERT_NE(snd_chips.msxaudio, nullptr);
    constexpr int SAMPLES = 4000; // with the lead, below the mark where the output reads faster
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        snd_close();
        headless_configure(HeadlessConfig{});
        ASSERT_EQ(snd_open(SND_DEFAULT_RATE, 0), PLAT_AUDIO_RATE);
        fake_cycles = 0;
        snd_set_clock(fake_clock);
        snd_sync();

        // Writes at random cycles, bunched so that several often share a sample.
        std::mt19937 rng(seed);
        std::vector<TimedWrite> writes;
        uint64_t at = 0;
        while (true) {
            at += rng() % 3 ? rng() % 40 : rng() % 4000;
            if (at >= cycle_of_sample(SAMPLES)) break;
            const int chip = int(rng() % 4);
            uint16_t reg = 0;
            switch (chip) {
            case 0: reg = uint16_t(rng() % 14); break;
            case 1: reg = uint16_t(0x9800 + rng() % 0x90); break;
            case 2: reg = uint16_t(rng() % 0x39); break;
            default: reg = uint16_t(rng() % 2 ? 0x07 + rng() % 12 : 0x20 + rng() % 0xA9); break;
            }
            writes.push_back({at, chip, reg, uint8_t(rng())});
        }
        // Through the hub: the clock at each write's cycle.
        for (const TimedWrite& w : writes) {
            fake_cycles = w.cycle;
            switch (w.chip) {
            case 0: snd_psg_write(uint8_t(w.reg), w.value); break;
            case 1: snd_scc_write(w.reg, w.value); break;
            case 2: snd_opll_write(uint8_t(w.reg), w.value); break;
            default:
                snd_msxaudio_write(0, uint8_t(w.reg));
                snd_msxaudio_write(1, w.value);
                break;
            }
        }
        fake_cycles = cycle_of_sample(SAMPLES);
        snd_sync();
        ASSERT_EQ(snd_ring_fill(), SAMPLES);
        snd_render_frames(SND_PRIME_FRAMES); // the output starts with its lead rendered
        const std::vector<int16_t> out = callback(SAMPLES);

        // The reference: fresh chips set up as the hub's, one sample at a time, each write
        // applied just before the sample its cycle falls in.
        SndChipSet ref;
        ref.opll = opll_create();
        opll_reset_state(ref.opll);
        opll_load_tone_set(ref.opll, 0);
        ref.msxaudio = msxaudio_create(14, SND_CHIP_CLOCK, SND_DEFAULT_RATE, 256);
        msxaudio_reset_state(ref.msxaudio);
        ref.psg = psg_create();
        psg_reset_state(ref.psg);
        psg_select_volume_table(ref.psg, 2);
        ref.scc = scc_create();
        scc_reset_state(ref.scc);
        size_t next = 0;
        int mismatches = 0;
        for (int i = 0; i < SAMPLES; ++i) {
            while (next < writes.size() && writes[next].cycle * SND_DEFAULT_RATE / SND_CHIP_CLOCK <= uint64_t(i))
                apply_to(ref, writes[next++]);
            const int32_t sum = psg_render_sample(ref.psg) + scc_render_sample(ref.scc) +
                                opll_render_sample(ref.opll) + msxaudio_render_sample(ref.msxaudio);
            const int16_t want = int16_t(std::clamp(sum * 2, -32768, 32767));
            if (out[size_t(i) * 2] != want && ++mismatches <= 3) ADD_FAILURE() << "sample " << i;
        }
        EXPECT_EQ(mismatches, 0);
        opll_destroy(ref.opll);
        msxaudio_destroy(ref.msxaudio);
        psg_destroy(ref.psg);
        scc_destroy(ref.scc);
    }
}

TEST_F(SoundFixture, AStepBackOfTheClockRendersNothingAndWritesStillLand) {
    psg_full_dc();
    fake_cycles = cycle_of_sample(1000);
    snd_sync();
    ASSERT_EQ(snd_ring_fill(), 1000);
    fake_cycles = cycle_of_sample(10); // a loaded snapshot's clock, say
    snd_psg_write(8, 0);
    snd_sync();
    EXPECT_EQ(snd_ring_fill(), 1000);
    EXPECT_EQ(snd_chips.psg->regs[8], 0);
}

// ---- the output: latency, drift and running dry ---------------------------------------------------

TEST_F(SoundFixture, OutputStartsWithItsLeadAndHoldsTheLastSampleWhenDry) {
    psg_full_dc();
    snd_mixer_level = 100;
    snd_render_frames(SND_PRIME_FRAMES + 100);
    // Not yet a lead for a whole buffer: silence, nothing taken.
    for (int16_t s : callback(SND_BUFFER_FRAMES)) ASSERT_EQ(s, 0);
    EXPECT_EQ(snd_ring_fill(), SND_PRIME_FRAMES + 100);
    snd_render_frames(SND_BUFFER_FRAMES);
    for (int16_t s : callback(SND_BUFFER_FRAMES)) ASSERT_EQ(s, PSG_FULL);
    EXPECT_EQ(snd_ring_fill(), SND_PRIME_FRAMES + 100);
    // Emulation stalls: the ring runs dry and the level holds instead of dropping to 0.
    for (int b = 0; b < 6; ++b)
        for (int16_t s : callback(SND_BUFFER_FRAMES)) ASSERT_EQ(s, PSG_FULL);
    EXPECT_LE(snd_ring_fill(), 1) << "read slower near the end, the last sample waits for its neighbour";
}

TEST_F(SoundFixture, DriftIsTrimmedByTheReadingRateWithoutSteps) {
    some_music(); // a tone, so that a skipped or doubled sample would show
    snd_mixer_level = 100;
    // Emulation far ahead (a slow device clock): the output reads faster until near its lead.
    snd_render_frames(SND_RING_HIGH + 2000);
    const int before = snd_ring_fill();
    int taken = 0;
    for (int b = 0; b < 8; ++b) {
        const int f = snd_ring_fill();
        (void)callback(SND_BUFFER_FRAMES);
        taken += f - snd_ring_fill();
    }
    EXPECT_GT(taken, 8 * SND_BUFFER_FRAMES);
    EXPECT_LE(taken, 8 * SND_BUFFER_FRAMES + 8 * SND_BUFFER_FRAMES / 8);
    EXPECT_LT(snd_ring_fill(), before - 8 * SND_BUFFER_FRAMES);

    // A level is played unchanged while trimmed: interpolation between equal samples.
    snd_ring_clear();
    psg_full_dc();
    snd_scc_write(0x988F, 0x00);
    snd_render_frames(SND_RING_HIGH + 2000);
    for (int b = 0; b < 4; ++b)
        for (int16_t s : callback(SND_BUFFER_FRAMES)) ASSERT_EQ(s, PSG_FULL);
    // Emulation behind: below the low mark it reads slower, taking fewer than it gives.
    snd_ring_clear();
    snd_render_frames(SND_PRIME_FRAMES + SND_BUFFER_FRAMES);
    (void)callback(SND_BUFFER_FRAMES);
    while (snd_ring_fill() >= SND_RING_LOW) (void)callback(64);
    const int f = snd_ring_fill();
    for (int16_t s : callback(64)) ASSERT_EQ(s, PSG_FULL);
    EXPECT_LT(f - snd_ring_fill(), 64);
}

TEST_F(SoundFixture, MenuFadesOutAndInOverAFewMilliseconds) {
    psg_full_dc();
    snd_mixer_level = 100;
    fake_cycles = cycle_of_sample(2000);
    snd_sync();
    snd_pause();
    EXPECT_EQ(snd_ring_fill(), 2000 + SND_FADE_FRAMES) << "the fade is rendered ahead of the clock";
    snd_resume();
    fake_cycles = cycle_of_sample(4000);
    snd_sync();
    EXPECT_EQ(snd_ring_fill(), 4000 + SND_FADE_FRAMES) << "later writes keep their places";
    snd_render_frames(SND_PRIME_FRAMES);
    const std::vector<int16_t> out = callback(4000 + SND_FADE_FRAMES);
    std::vector<int16_t> left;
    for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    EXPECT_EQ(left[3999], PSG_FULL);
    EXPECT_EQ(left[2000 + SND_FADE_FRAMES - 1], PSG_FULL / SND_FADE_FRAMES) << "down to nearly nothing";
    EXPECT_EQ(left[2000 + SND_FADE_FRAMES], 0);
    EXPECT_EQ(left[2000 + 2 * SND_FADE_FRAMES], PSG_FULL) << "back at the level";
    int largest_step = 0;
    for (size_t i = 1; i < left.size(); ++i) largest_step = std::max(largest_step, std::abs(left[i] - left[i - 1]));
    EXPECT_LE(largest_step, PSG_FULL / SND_FADE_FRAMES + 2);
}

// ---- the OSS mixer level -----------------------------------------------------------------------

TEST(SoundMixer, RequestAndValues) {
    EXPECT_EQ(plat_oss_volume_request(), 0xC0044D00ul);
    EXPECT_EQ(snd_mixer_value(70), 70 + 70 * 256);
    EXPECT_EQ(snd_mixer_value(100), 25700);
    EXPECT_EQ(snd_mixer_value(101), 25700);
    EXPECT_EQ(snd_mixer_value(0), 0);
    EXPECT_EQ(snd_mixer_value(-3), 0);
}

TEST(SoundMixer, UpAndDownStepByTwoAndAlwaysSend) {
    mixer_sent.clear();
    snd_mixer_sink = record_mixer;
    snd_mixer_level = 97;
    snd_mixer_volume_up();
    EXPECT_EQ(snd_mixer_level, 99);
    snd_mixer_volume_up();
    EXPECT_EQ(snd_mixer_level, 100);
    snd_mixer_volume_up();
    EXPECT_EQ(snd_mixer_level, 100);
    snd_mixer_level = 1;
    snd_mixer_volume_down();
    EXPECT_EQ(snd_mixer_level, 0);
    snd_mixer_volume_down();
    EXPECT_EQ(snd_mixer_level, 0);
    EXPECT_EQ(mixer_sent, (std::vector<int32_t>{99 * 257, 25700, 25700, 0, 0}));
    snd_mixer_sink = plat_mixer_write_volume;
    snd_mixer_level = 70;
}

// ---- through the whole program ------------------------------------------------------------------

// The tone in [from_s, from_s + len_s) seconds of the program's audio.
Tone measure_seconds(const std::vector<int16_t>& s, double from_s, double len_s) {
    return measure_tone(s, size_t(from_s * PLAT_AUDIO_RATE), size_t((from_s + len_s) * PLAT_AUDIO_RATE),
                        PLAT_AUDIO_RATE);
}

struct ProgramFixture : testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
        ASSERT_TRUE(prepare_run_dir(dir.path));
        std::filesystem::create_directories(dir.file("set"));
        write_file(dir.file("set/carta.set"), "msx_version=1\n");
    }
    Wav run(const std::vector<std::string>& extra) {
        // The first frame opens the main menu (the audio stands still in it); Y leaves it.
        std::vector<std::string> args = {"--dir", dir.path, "--wav", dir.file("out.wav"), "--press", "Y@1200"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = run_program("pocketmsx-run", args);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_wav(dir.file("out.wav"));
    }
};

TEST_F(ProgramFixture, PsgSampleIsHeard) {
    const std::string rom = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_psg.rom";
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << "needs " << rom;
    std::filesystem::copy_file(rom, dir.file("carta.rom"));
    // Button X types "h", the sample's key that switches the tone of the selected channel.
    std::filesystem::create_directories(dir.file("kbd"));
    write_file(dir.file("kbd/carta.kbd"), "X=34\n");

    const Wav quiet = run({"--until", "8000"});
    ASSERT_FALSE(quiet.left.empty());
    EXPECT_TRUE(quiet.stereo_equal);
    // The audio starts after the one-second wait and stands still while the main menu is open
    // (until Y is released at 1300 ms, less the frames before it): about 6.7 s of buffers.
    EXPECT_NEAR(double(quiet.left.size()) / PLAT_AUDIO_RATE, 6.71, 0.06);
    size_t nonzero = 0;
    for (int16_t s : quiet.left) nonzero += s != 0;
    EXPECT_GT(nonzero, size_t(PLAT_AUDIO_RATE)) << "the sample sets all three channels to volume 15";

    // With the tone of channel A switched on (period 0x400): 3579545 / (32 * 1024) = 109.2 Hz.
    // X goes down once the sample shows (C-BIOS's logo lasts its frames at 50 Hz).
    const Wav tone = run({"--until", "8000", "--press", "X@4500"});
    const Tone t = measure_seconds(tone.left, 4.0, 2.0);
    EXPECT_GT(t.ac_rms, 1000.0);
    EXPECT_NEAR(t.freq, 109.2, 1.5);
}

TEST_F(ProgramFixture, SccCartridgePlaysItsTone) {
    ASSERT_TRUE(std::filesystem::exists(POCKETMSX_SCC_TONE_ROM)) << POCKETMSX_SCC_TONE_ROM;
    std::filesystem::copy_file(POCKETMSX_SCC_TONE_ROM, dir.file("carta.rom"));
    const Wav w = run({"--until", "5000"});
    ASSERT_FALSE(w.left.empty());
    EXPECT_TRUE(w.stereo_equal);
    // Square wave of +-0x70 at volume 15, gain 1, final volume 89: +-(105 * 16) * 89 / 128.
    const Tone t = measure_seconds(w.left, 3.0, 0.9);
    EXPECT_EQ(t.peak, 1168);
    EXPECT_NEAR(t.ac_rms, 1168.0, 5.0);
    EXPECT_NEAR(t.freq, 3579545.0 / (32 * 254), 1.5);
}

TEST_F(ProgramFixture, VolumeWritesAt8kHzAreHeardAt8kHz) {
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/psg_toggle.rom", dir.file("carta.rom"));
    // C-BIOS starts the cartridge about 2.7 s into the audio (its logo lasts its frames at 50 Hz).
    const Wav w = run({"--until", "5500"});
    ASSERT_GT(w.left.size(), size_t(4 * PLAT_AUDIO_RATE));
    // The timed loop's period is 455 cycles (wait states included): 7867 cycles a second (not
    // steps of a buffer).
    const std::vector<int16_t> span(w.left.begin() + PLAT_AUDIO_RATE * 3, w.left.begin() + PLAT_AUDIO_RATE * 4);
    EXPECT_NEAR(rising_edge_hz(span, PLAT_AUDIO_RATE), 3579545.0 / 455, 3579545.0 / 455 * 0.02);
    EXPECT_GT(power_at(span, 3579545.0 / 455, PLAT_AUDIO_RATE), 100 * power_at(span, 44100.0 / 512, PLAT_AUDIO_RATE));
}

TEST_F(ProgramFixture, LoudChannelsSaturateAtTheTopGainAndNeverFlipSign) {
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/psg_loud.rom", dir.file("carta.rom"));
    const Wav quiet = run({"--until", "5000"});
    write_file(dir.file("set/carta.set"), "msx_version=1\nkiv_sound_volume=10\n");
    const Wav loud = run({"--until", "5000"});
    ASSERT_EQ(quiet.left.size(), loud.left.size());
    ASSERT_GT(loud.left.size(), size_t(PLAT_AUDIO_RATE));
    // Level: 12240 at gain 1, final volume 89; at gain 10 the mix stops at 32767.
    const size_t from = loud.left.size() - PLAT_AUDIO_RATE / 2;
    EXPECT_EQ(quiet.left[from], PSG_FULL * 89 / 128);
    EXPECT_EQ(loud.left[from], 32767 * 89 / 128);
    for (size_t i = 0; i < loud.left.size(); ++i) {
        ASSERT_GE(loud.left[i], 0) << i;
        ASSERT_EQ(loud.left[i] > 0, quiet.left[i] > 0) << i;
    }
}

TEST_F(ProgramFixture, OpeningAndLeavingTheMenuFades) {
    std::filesystem::copy_file(POCKETMSX_TEST_ROM_DIR "/psg_loud.rom", dir.file("carta.rom"));
    // C-BIOS starts the cartridge about 2.7 s into the audio (its logo lasts its frames at 50 Hz);
    // the menu opens about a second later.
    const Wav w = run({"--until", "6500", "--press", "SELECT@5000", "--press", "Y@5600"});
    const int16_t level = PSG_FULL * 89 / 128;
    // From the level reached once the cartridge has set it up: no step of more than a fade's.
    size_t i = 0;
    while (i < w.left.size() && w.left[i] != level) ++i;
    ASSERT_LT(i, w.left.size());
    size_t low = 0;
    int largest_step = 0;
    for (size_t k = i + 1; k < w.left.size(); ++k) {
        largest_step = std::max(largest_step, std::abs(w.left[k] - w.left[k - 1]));
        if (w.left[k] == 0 && !low) low = k;
    }
    EXPECT_NE(low, 0u) << "the menu faded the sound out";
    EXPECT_EQ(w.left.back(), level) << "and back in";
    EXPECT_LE(largest_step, level / SND_FADE_FRAMES + 2);
}

TEST_F(ProgramFixture, SoundOffInTheSettingsGivesSilence) {
    ASSERT_TRUE(std::filesystem::exists(POCKETMSX_SCC_TONE_ROM));
    std::filesystem::copy_file(POCKETMSX_SCC_TONE_ROM, dir.file("carta.rom"));
    write_file(dir.file("set/carta.set"), "msx_version=1\nmsx_snd_enable=0\n");
    const Wav w = run({"--until", "4000"});
    // Leaving the start-up menu keeps the device paused while sound is off: nothing, or silence.
    for (int16_t s : w.left) ASSERT_EQ(s, 0);
}

} // namespace
