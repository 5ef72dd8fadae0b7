// Cost of one rendered line per screen mode, over lines 1..190 (the top and bottom fills of
// lines 0 and 191 excluded) of VRAM filled with pseudo-random bytes; then the V9958's
// horizontal scroll on the paths it takes: whole columns, a shift within a column (the wider
// line), half a byte, the two pages, text, YJK off its groups.
#include "video/colours.h"
#include "video/render.h"
#include "video/vdp.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Each benchmark calls setup, which resets the global vdp and points it at bench_vram and
// render_target at bench_screen, then run, which times one renderer call per iteration. Register
// 25 changes and scroll come between the two, because setup clears whatever they wrote. The
// buffers and vdp are shared, so a benchmark that skipped setup would measure the state left by
// the one before it.
uint8_t bench_vram[0x20000];
alignas(4) uint16_t bench_screen[SCREEN_W * SCREEN_H];

void setup(int mode, uint8_t r7, uint8_t r18 = 0) {
    colours_build();
    vdp = VdpState{};
    // Xorshift from a fixed seed gives every benchmark the same bytes; the seed must not be zero,
    // since a zero state stays zero.
    uint32_t x = 0x12345678;
    for (auto& b : bench_vram) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    vdp.vram = bench_vram;
    vdp.vram_size = sizeof bench_vram;
    // Size minus one is a usable mask only while the size is a power of two: 0x20000 - 1 =
    // 0x1FFFF.
    vdp.vram_mask = sizeof bench_vram - 1;
    vdp.vram_pages = 8;
    // The products stay within a byte: i = 1 gives (16, 8, 239), i = 15 gives (240, 120, 15).
    for (int i = 1; i < 16; ++i) vdp.display_colour[i] = plat_map_rgb(uint8_t(i * 16), uint8_t(i * 8), uint8_t(255 - i * 16));
    vdp.colour0 = plat_map_rgb(0, 0, 0);
    vdp.name_mask = vdp.colour_mask = vdp.pattern_mask = vdp.sprite_attr_mask = 0x1FFFF;
    vdp.mode = uint8_t(mode);
    vdp.reg[1] = 0x40;
    vdp.reg[7] = r7;
    vdp.reg[8] = 0x02;  // sprites off: the sprite engine is measured on its own
    vdp.reg[18] = r18;
    // 0xF4 splits into foreground 15 and background 4.
    vdp.text_fg = r7 >> 4;
    vdp.text_bg = r7 & 15;
    vdp.blink_fg = 3;
    vdp.blink_bg = 9;
    vdp.name_base = 0;
    vdp.pattern_base = 0x0800;
    vdp.colour_base = 0x2000;
    render_target = {bench_screen, SCREEN_W};
}

void run(benchmark::State& state, void (*renderer)(int)) {
    renderer(0);
    int line = 1;
    for (auto _ : state) {
        renderer(line);
        if (++line == 191) line = 1;
        // Makes the compiler assume the pixels are read, so the stores can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Text1(benchmark::State& s) { setup(VDP_MODE_TEXT1, 0xF4); run(s, render_text1); }
void BM_Text2(benchmark::State& s) { setup(VDP_MODE_TEXT2, 0xF4); run(s, render_text2); }
void BM_Graphic1(benchmark::State& s) { setup(VDP_MODE_GRAPHIC1, 0x04); run(s, render_graphic1); }
void BM_Graphic2(benchmark::State& s) { setup(VDP_MODE_GRAPHIC2, 0x04); run(s, render_graphic2); }
void BM_Graphic3(benchmark::State& s) { setup(VDP_MODE_GRAPHIC3, 0x04); run(s, render_graphic3); }
void BM_Graphic4(benchmark::State& s) { setup(VDP_MODE_GRAPHIC4, 0x04); run(s, render_graphic4); }
// Differs from BM_Graphic4 only in register 18, so the gap between their results is the cost of
// the adjust.
void BM_Graphic4OddAdjust(benchmark::State& s) { setup(VDP_MODE_GRAPHIC4, 0x04, 0x0F); run(s, render_graphic4); }
void BM_Graphic5(benchmark::State& s) { setup(VDP_MODE_GRAPHIC5, 0x04); run(s, render_graphic5); }
void BM_Graphic6(benchmark::State& s) { setup(VDP_MODE_GRAPHIC6, 0x04); run(s, render_graphic6); }
void BM_Graphic7(benchmark::State& s) { setup(VDP_MODE_GRAPHIC7, 0x04); run(s, render_graphic7); }
void BM_Yjk(benchmark::State& s) { setup(VDP_MODE_GRAPHIC7, 0x04); vdp.reg[25] = 0x08; run(s, render_yjk); }
void BM_YjkAttr(benchmark::State& s) { setup(VDP_MODE_GRAPHIC7, 0x04); vdp.reg[25] = 0x18; run(s, render_yjk_attr); }

// The scroll registers as the chip leaves them (and the renderer table following them).
void scroll(uint8_t r25, uint8_t r26, uint8_t r27) {
    // ORed in, so the YJK bit (0x08) that BM_YjkScrolled sets beforehand survives.
    vdp.reg[25] = uint8_t(vdp.reg[25] | r25);
    vdp.reg[26] = r26;
    vdp.reg[27] = r27;
    render_follow_scroll();
}

void BM_Graphic1ScrolledColumns(benchmark::State& s) {
    setup(VDP_MODE_GRAPHIC1, 0x04);
    scroll(0, 3, 0);
    run(s, render_graphic1_scrolled);
}
void BM_Graphic1ScrolledPixels(benchmark::State& s) {
    setup(VDP_MODE_GRAPHIC1, 0x04);
    // 0x02 masks the left border column; the 5 in register 27 is the shift within a column.
    scroll(0x02, 3, 5);
    run(s, render_graphic1_scrolled);
}
void BM_Graphic4ScrolledOdd(benchmark::State& s) {
    setup(VDP_MODE_GRAPHIC4, 0x04);
    scroll(0x02, 3, 5);
    run(s, render_graphic4_scrolled);
}
void BM_Graphic7ScrolledPages(benchmark::State& s) {
    setup(VDP_MODE_GRAPHIC7, 0x04);
    // 0x01 selects two-page scrolling, and 0x23 is 32 + 3, three columns beyond one 32-column
    // page.
    scroll(0x01, 0x23, 5);
    run(s, render_graphic7_scrolled);
}
void BM_Text2Scrolled(benchmark::State& s) {
    setup(VDP_MODE_TEXT2, 0xF4);
    scroll(0, 3, 5);
    run(s, render_text2_scrolled);
}
void BM_YjkScrolled(benchmark::State& s) {
    setup(VDP_MODE_GRAPHIC7, 0x04);
    vdp.reg[25] = 0x08;
    // Four pixels share one chroma value in YJK, so a shift of 5 starts inside a group.
    scroll(0, 3, 5);
    run(s, render_yjk);
}

} // namespace

BENCHMARK(BM_Text1);
BENCHMARK(BM_Text2);
BENCHMARK(BM_Graphic1);
BENCHMARK(BM_Graphic2);
BENCHMARK(BM_Graphic3);
BENCHMARK(BM_Graphic4);
BENCHMARK(BM_Graphic4OddAdjust);
BENCHMARK(BM_Graphic5);
BENCHMARK(BM_Graphic6);
BENCHMARK(BM_Graphic7);
BENCHMARK(BM_Yjk);
BENCHMARK(BM_YjkAttr);
BENCHMARK(BM_Graphic1ScrolledColumns);
BENCHMARK(BM_Graphic1ScrolledPixels);
BENCHMARK(BM_Graphic4ScrolledOdd);
BENCHMARK(BM_Graphic7ScrolledPages);
BENCHMARK(BM_Text2Scrolled);
BENCHMARK(BM_YjkScrolled);
