// The sound hub, the audio callback with its mixing and volume, and sound through the whole
// program. Chip entries, resets, renders and the audio lock are wrapped at link time so the
// tests see their order.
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
#include <string>
#include <vector>

// ---- link-time wrappers ------------------------------------------------------------------------

namespace {
bool tracing = false;
std::string trace;     // one letter per observed call while tracing
int lock_depth = 0;
int writes_unlocked = 0; // chip writes seen while the audio lock was not held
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
    if (lock_depth <= 0) ++writes_unlocked;
    __real__Z13psg_store_regP7PsgChipih(c, reg, v);
}
void __wrap__Z8scc_pokeP7SccChipth(SccChip* c, uint16_t a, uint8_t v) {
    if (lock_depth <= 0) ++writes_unlocked;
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
        writes_unlocked = 0;
        ASSERT_EQ(snd_open(SND_DEFAULT_RATE, 0), PLAT_AUDIO_RATE);
        ASSERT_NE(snd_chips.psg, nullptr);
        ASSERT_NE(snd_chips.scc, nullptr);
    }
    void TearDown() override {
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

TEST_F(SoundFixture, WritesReachTheModelsUnderTheAudioLock) {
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

    EXPECT_EQ(writes_unlocked, 0);
    EXPECT_EQ(lock_depth, 0) << "every lock is released";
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
    for (int16_t s : callback(64)) EXPECT_EQ(s, PSG_FULL);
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
    (void)callback(100); // let the chips run a little first
    settings.msx_snd_enable = 0;
    std::vector<uint8_t> psg_before(sizeof(PsgChip)), scc_before(sizeof(SccChip));
    std::memcpy(psg_before.data(), snd_chips.psg, sizeof(PsgChip));
    std::memcpy(scc_before.data(), snd_chips.scc, sizeof(SccChip));
    tracing = true;
    for (int16_t s : callback(700, 0x1234)) ASSERT_EQ(s, 0);
    tracing = false;
    EXPECT_EQ(trace, "") << "no chip is rendered";
    EXPECT_EQ(std::memcmp(psg_before.data(), snd_chips.psg, sizeof(PsgChip)), 0);
    EXPECT_EQ(std::memcmp(scc_before.data(), snd_chips.scc, sizeof(SccChip)), 0);
}

TEST_F(SoundFixture, ChipsAreRenderedPsgThenSccEveryFrame) {
    tracing = true;
    (void)callback(3);
    tracing = false;
    EXPECT_EQ(trace, "pspsps");
}

TEST_F(SoundFixture, LeftEqualsRightAndTheMusicIsThere) {
    some_music();
    const std::vector<int16_t> buf = callback(4096);
    int nonzero = 0;
    for (size_t i = 0; i < buf.size(); i += 2) {
        ASSERT_EQ(buf[i], buf[i + 1]) << "frame " << i / 2;
        nonzero += buf[i] != 0;
    }
    EXPECT_GT(nonzero, 3000);
}

TEST_F(SoundFixture, LargeGainsWrapAroundInsteadOfClipping) {
    psg_full_dc();
    snd_mixer_level = 100; // final volume 128: the mix passes unchanged
    settings.kiv_sound_volume = 1;
    for (int16_t s : callback(16)) EXPECT_EQ(s, PSG_FULL);
    settings.kiv_sound_volume = 3; // 36720 does not fit: wraps to 36720 - 65536
    for (int16_t s : callback(16)) EXPECT_EQ(s, -28816);
    snd_mixer_level = 70; // final volume 89: x * 89 / 128, toward zero
    for (int16_t s : callback(16)) EXPECT_EQ(s, -28816 * 89 / 128);
}

TEST_F(SoundFixture, GainIsClampedToTheMenuRange) {
    psg_full_dc();
    snd_mixer_level = 100;
    settings.kiv_sound_volume = 0;
    for (int16_t s : callback(8)) EXPECT_EQ(s, PSG_FULL);
    settings.kiv_sound_volume = -7;
    for (int16_t s : callback(8)) EXPECT_EQ(s, PSG_FULL);
    settings.kiv_sound_volume = 1000;
    for (int16_t s : callback(8)) EXPECT_EQ(s, int16_t(uint16_t(PSG_FULL * 10)));
}

TEST_F(SoundFixture, MixerLevelZeroIsSilentWhileTheChipsRun) {
    some_music();
    snd_mixer_level = 0;
    const uint32_t acc = snd_chips.scc->pos_acc[0];
    for (int16_t s : callback(1000)) EXPECT_EQ(s, 0);
    EXPECT_NE(snd_chips.scc->pos_acc[0], acc);
}

TEST_F(SoundFixture, BufferLongerThanTheMixBufferStaysInBoundsAndIsWhole) {
    some_music();
    constexpr int FRAMES = 2000;
    constexpr int16_t GUARD = 0x7A5A;
    std::vector<int16_t> buf(FRAMES * 2 + 64, GUARD);
    std::fill(buf.begin(), buf.begin() + FRAMES * 2, 0); // the device hands over silence
    snd_audio_callback(nullptr, buf.data(), FRAMES);
    for (size_t i = FRAMES * 2; i < buf.size(); ++i) ASSERT_EQ(buf[i], GUARD) << "overrun at " << i;

    // The same stream as the device would get in 512-frame buffers, from fresh chips.
    snd_close();
    headless_configure(HeadlessConfig{});
    ASSERT_EQ(snd_open(SND_DEFAULT_RATE, 0), PLAT_AUDIO_RATE);
    some_music();
    std::vector<int16_t> sliced;
    for (int done = 0; done < FRAMES; done += SND_BUFFER_FRAMES) {
        const std::vector<int16_t> part = callback(std::min(SND_BUFFER_FRAMES, FRAMES - done));
        sliced.insert(sliced.end(), part.begin(), part.end());
    }
    buf.resize(FRAMES * 2);
    EXPECT_EQ(buf, sliced);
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
    const Wav tone = run({"--until", "8000", "--press", "X@4000"});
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

TEST_F(ProgramFixture, SoundOffInTheSettingsGivesSilence) {
    ASSERT_TRUE(std::filesystem::exists(POCKETMSX_SCC_TONE_ROM));
    std::filesystem::copy_file(POCKETMSX_SCC_TONE_ROM, dir.file("carta.rom"));
    write_file(dir.file("set/carta.set"), "msx_version=1\nmsx_snd_enable=0\n");
    const Wav w = run({"--until", "4000"});
    // Leaving the start-up menu keeps the device paused while sound is off: nothing, or silence.
    for (int16_t s : w.left) ASSERT_EQ(s, 0);
}

} // namespace
