// Samples per second of each sound chip model (PSG, SCC, OPLL, MSX-AUDIO) with every channel playing.
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t CLOCK = 3579545;
constexpr uint32_t RATE = 44100;
constexpr int BLOCK = 512; // one audio buffer

void BM_PsgRender(benchmark::State& state) {
    psg_set_clock_rate(CLOCK, RATE);
    PsgChip* chip = psg_create();
    psg_reset_state(chip);
    psg_select_volume_table(chip, 2);
    psg_store_reg(chip, 7, 0x30); // three tones, noise on channel A
    psg_store_reg(chip, 6, 5);
    const uint8_t periods[6] = {0xFE, 0x00, 0x7F, 0x01, 0x3B, 0x00};
    for (int r = 0; r < 6; ++r) psg_store_reg(chip, r, periods[r]);
    psg_store_reg(chip, 8, 0x0F);
    psg_store_reg(chip, 9, 0x0C);
    psg_store_reg(chip, 10, 0x10); // envelope on channel C
    psg_store_reg(chip, 11, 0x40);
    psg_store_reg(chip, 13, 14);
    for (auto _ : state) {
        int acc = 0;
        for (int i = 0; i < BLOCK; ++i) acc += psg_render_sample(chip);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
    psg_destroy(chip);
}
BENCHMARK(BM_PsgRender);

void BM_SccRender(benchmark::State& state) {
    scc_set_clock_rate(CLOCK, RATE);
    SccChip* chip = scc_create();
    scc_reset_state(chip);
    for (int c = 0; c < SCC_CHANNELS; ++c) {
        for (int i = 0; i < 32; ++i)
            scc_poke(chip, static_cast<uint16_t>(0xB800 + c * 32 + i), static_cast<uint8_t>(i * 8 - 128));
        const uint16_t period = static_cast<uint16_t>(100 + 77 * c);
        scc_poke(chip, static_cast<uint16_t>(0x9880 + 2 * c), static_cast<uint8_t>(period & 0xFF));
        scc_poke(chip, static_cast<uint16_t>(0x9881 + 2 * c), static_cast<uint8_t>(period >> 8));
        scc_poke(chip, static_cast<uint16_t>(0x988A + c), 15);
    }
    scc_poke(chip, 0x988F, 0x1F);
    scc_poke(chip, 0x98C0, static_cast<uint8_t>(state.range(0) ? 0x40 : 0x00));
    for (auto _ : state) {
        int acc = 0;
        for (int i = 0; i < BLOCK; ++i) acc += scc_render_sample(chip);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
    scc_destroy(chip);
}
BENCHMARK(BM_SccRender)->ArgName("rotating")->Arg(0)->Arg(1);

// The OPLL alone: all nine channels keyed on different instruments and pitches, or six of them
// with the five rhythm voices. The instruments are the sustained ones, so no channel falls
// silent (and stops costing) while the benchmark runs.
void BM_OpllRender(benchmark::State& state) {
    opll_build_tables(CLOCK, RATE);
    OpllChip* chip = opll_create();
    opll_load_tone_set(chip, 0);
    const int sustained[9] = {1, 4, 5, 7, 8, 9, 10, 11, 12};
    for (int c = 0; c < 9; ++c) {
        const int fnum = 180 + 37 * c;
        opll_store_reg(chip, 0x30 + c, static_cast<uint8_t>(sustained[c] << 4));
        opll_store_reg(chip, 0x10 + c, static_cast<uint8_t>(fnum & 0xFF));
        opll_store_reg(chip, 0x20 + c, static_cast<uint8_t>(0x30 | (4 << 1) | (fnum >> 8)));
    }
    if (state.range(0)) opll_store_reg(chip, 0x0E, 0x3F);
    for (auto _ : state) {
        int acc = 0;
        for (int i = 0; i < BLOCK; ++i) acc += opll_render_sample(chip);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
    opll_destroy(chip);
}
BENCHMARK(BM_OpllRender)->ArgName("rhythm")->Arg(0)->Arg(1);

// The MSX-AUDIO alone: nine FM channels keyed with held notes at different pitches, and the
// ADPCM unit repeating a sample from its memory (filled through the data port).
void BM_MsxAudioRender(benchmark::State& state) {
    MsxAudioChip* chip = msxaudio_create(14, CLOCK, RATE, 256);
    auto reg = [chip](uint8_t r, uint8_t v) {
        msxaudio_port_write(chip, 0, r);
        msxaudio_port_write(chip, 1, v);
    };
    const uint8_t op_offset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    for (int c = 0; c < 9; ++c) {
        for (int op = 0; op < 2; ++op) {
            const auto o = static_cast<uint8_t>(op_offset[c] + 3 * op);
            reg(static_cast<uint8_t>(0x20 + o), static_cast<uint8_t>(0xE1)); // tremolo, vibrato, held
            reg(static_cast<uint8_t>(0x40 + o), static_cast<uint8_t>(op ? 0x00 : 0x10));
            reg(static_cast<uint8_t>(0x60 + o), 0xF2);
            reg(static_cast<uint8_t>(0x80 + o), 0x24);
        }
        reg(static_cast<uint8_t>(0xC0 + c), 0x0A); // feedback 5, FM
        const int fnum = 300 + 41 * c;
        reg(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum & 0xFF));
        reg(static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(0x20 | (4 << 2) | (fnum >> 8)));
    }
    reg(0x07, 0x60);
    reg(0x09, 0x00);
    reg(0x0A, 0x00);
    reg(0x0B, 0xFF); // 1 KB
    reg(0x0C, 0x00);
    msxaudio_port_write(chip, 0, 0x0F);
    for (int i = 0; i < 1024; ++i) msxaudio_port_write(chip, 1, static_cast<uint8_t>(i * 37 + (i >> 3)));
    reg(0x07, 0x01);
    reg(0x10, 0x00); // delta-N 0x8000: about 24.9 kHz of nibbles
    reg(0x11, 0x80);
    reg(0x12, 0xC0);
    reg(0x07, 0x90); // start, repeat
    for (auto _ : state) {
        int acc = 0;
        for (int i = 0; i < BLOCK; ++i) acc += msxaudio_render_sample(chip);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
    msxaudio_destroy(chip);
}
BENCHMARK(BM_MsxAudioRender);

} // namespace
