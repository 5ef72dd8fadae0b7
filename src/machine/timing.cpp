// Scanline timing: machine_tick advances the machine by half a scanline per call.
#include "cpu/cpu.h"
#include "machine/frontend_hooks.h"
#include "machine/msx.h"
#include "platform/platform.h"
#include "video/vdp.h"

namespace {
int half_lines = 0;
} // namespace

uint16_t machine_tick() {
    cpu.cycles_per_period = machine_cfg.cycles_per_line / 2;
    const int half_lines_per_frame = 2 * (machine_cfg.cycles_per_frame / machine_cfg.cycles_per_line);
    if (++half_lines < half_lines_per_frame) return CPU_NO_IRQ;
    half_lines = 0;
    frontend_hooks.input_frame();
    plat_emulated_frame(uint32_t(uint64_t(machine_cfg.cycles_per_frame) * 1000000 / 3579545));
    if (machine_quit_requested() || plat_quit_requested()) return CPU_QUIT;
    // Until the video chip's own timing exists, one VBlank interrupt per frame.
    vdp_raise_vblank();
    return 0xFF;
}
