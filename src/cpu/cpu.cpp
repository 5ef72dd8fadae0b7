#include "cpu/cpu.h"

CpuState cpu;

void cpu_reset() {
    cpu.pending_vector = CPU_NO_IRQ;
    cpu.sp = 0xF000;
    cpu.cycles_left = cpu.cycles_per_period;
    cpu.pc = 0;
    cpu.af.w = cpu.bc.w = cpu.de.w = cpu.hl.w = 0;
    cpu.af_alt.w = cpu.bc_alt.w = cpu.de_alt.w = cpu.hl_alt.w = 0;
    cpu.ix.w = cpu.iy.w = 0;
    cpu.i = 0;
    cpu.int_state = 0;
}

// The instruction set is not built yet: each period is spent without executing anything, so the
// machine's timing and the front-end around it still run.
uint16_t cpu_run() {
    for (;;) {
        cpu.cycles_left = 0;
        const uint16_t v = machine_tick();
        cpu.cycles_left += cpu.cycles_per_period;
        if (v == CPU_QUIT || cpu.pending_vector == CPU_QUIT) return cpu.pc;
    }
}

uint16_t cpu_step() { return cpu.pc; }

void cpu_interrupt(uint16_t) {}
