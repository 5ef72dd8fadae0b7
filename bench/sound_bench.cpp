// Samples per second of the PSG and SCC models with every channel playing.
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

} // namespace
