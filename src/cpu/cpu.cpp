// The run loop: budget accounting, the EI delay, interrupt acceptance, and the unprefixed
// decoder (ops_base.inc), which appears three times: in cpu_run, in cpu_step and behind a
// DD or FD prefix that does not change the opcode.
#include "cpu/cpu_internal.h"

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

void cpu_interrupt(uint16_t vector) {
    if (!(cpu.int_state & INTF_IFF1) && vector != CPU_NMI) return;
    if (cpu.int_state & INTF_HALTED) {
        ++cpu.pc;
        cpu.int_state &= uint8_t(~INTF_HALTED);
    }
    const uint16_t ret = cpu.pc;
    mem_write(--cpu.sp, uint8_t(ret >> 8));
    mem_write(--cpu.sp, uint8_t(ret));
    if (cpu.clear_on_accept && vector == cpu.pending_vector) cpu.pending_vector = CPU_NO_IRQ;

    uint8_t st = cpu.int_state;
    if (vector == CPU_NMI) {
        st = uint8_t((st & ~INTF_IFF2) | ((st & INTF_IFF1) ? INTF_IFF2 : 0));
        cpu.int_state = uint8_t(st & ~(INTF_IFF1 | INTF_EI_DELAY));
        cpu.pc = 0x0066;
        return;
    }
    cpu.int_state = uint8_t(st & ~(INTF_IFF1 | INTF_IFF2 | INTF_EI_DELAY));
    if (st & INTF_IM2) {
        const uint16_t t = uint16_t(cpu.i << 8 | (vector & 0xFF));
        cpu.pc = uint16_t(mem_read(t) | mem_read(uint16_t(t + 1)) << 8);
    } else if (st & INTF_IM1) {
        cpu.pc = 0x0038;
    } else if ((vector & ~0x38) == 0xC7) {
        cpu.pc = vector & 0x38;  // IM0 executes the RST opcode on the bus
    }
}

// Two wait loops take most of the budget in idle software: JR $ (C-BIOS waiting for an
// interrupt) and LD A,(nn); OR A (or AND A); JR Z/NZ back to the LD (a flag that an interrupt
// handler sets). Inside one budget nothing but the CPU runs and neither loop writes or calls
// out, so every further pass reads the same bytes and leaves the same registers. Once the
// loop's jump is taken with budget left, the run loop works out where the budget ends (the
// same counter, registers and pc as executing each instruction) and lands there at once.
// cpu_step and the DD/FD fallback run them one instruction at a time.
namespace {

// The costs of a pass come from the tables, M1 waits included. A JR taken costs 5 more than
// its table entry, the not-taken cost.
constexpr int32_t JR_TAKEN = TSTATES_BASE[0x20] + 5;
static_assert(TSTATES_BASE[0x18] == JR_TAKEN && TSTATES_BASE[0x28] + 5 == JR_TAKEN);
static_assert(TSTATES_BASE[0xB7] == TSTATES_BASE[0xA7]);

// After a JR $ with its cost charged: the passes go on while budget is left, the last one
// started ends the budget.
inline void spin_self(int32_t& cl) {
    constexpr int32_t PASS = JR_TAKEN;
    if (cl > 0) cl = (cl - 1) % PASS + 1 - PASS;
}

// After a JR Z (zero true) or JR NZ was taken back to `pc`, its cost charged. A jump that used
// up the budget, or any other code at `pc`, is left to the loop as it is.
inline void spin_poll(uint16_t& pc, int32_t& cl, bool zero) {
    constexpr int32_t LD = TSTATES_BASE[0x3A], TEST = TSTATES_BASE[0xB7], PASS = LD + TEST + JR_TAKEN;
    if (cl <= 0 || mem_read(pc) != 0x3A) return;
    const uint8_t test = mem_read(uint16_t(pc + 3));
    if (test != 0xB7 && test != 0xA7) return;
    const uint8_t v = mem_read(mem_read16(uint16_t(pc + 1)));
    if ((v == 0) != zero) return;  // the next pass leaves the loop
    const uint8_t f = test == 0xB7 ? SZP_FLAGS[v] : uint8_t(SZP_FLAGS[v] | FLAG_H);
    int32_t c = cl;
    if (c > PASS) {  // whole passes, the last one left over
        c = (c - 1) % PASS + 1;
        rF = f;
    }
    rA = v;
    if (c <= LD) {  // ends after the LD
        pc = uint16_t(pc + 3);
        cl = c - LD;
        return;
    }
    rF = f;
    if (c <= LD + TEST) {  // after the OR or AND
        pc = uint16_t(pc + 4);
        cl = c - LD - TEST;
    } else {  // after the jump
        cl = c - PASS;
    }
}

} // namespace

// cpu_run dispatches by computed goto where the compiler has it: every opcode ends with its
// own budget test and indirect jump, which the host's branch predictor tracks per opcode. The
// switch form below is the portable fallback (also chosen by defining CPU_NO_THREADED) and
// serves cpu_step and cpu_exec_plain.
#if defined(__GNUC__) && !defined(CPU_NO_THREADED)
#define CPU_THREADED 1
#else
#define CPU_THREADED 0
#endif

uint16_t cpu_run() {
    CPU_LOCALS();
#define SPIN_SELF() spin_self(cl)
#define SPIN_POLL(zero) spin_poll(pc, cl, zero)
#if CPU_THREADED
#define ROW(h)                                                                                     \
    L(h##0), L(h##1), L(h##2), L(h##3), L(h##4), L(h##5), L(h##6), L(h##7), L(h##8), L(h##9),      \
        L(h##A), L(h##B), L(h##C), L(h##D), L(h##E), L(h##F)
#define L(n) &&op_##n
    static const void* const dispatch[256] = {ROW(0x0), ROW(0x1), ROW(0x2), ROW(0x3), ROW(0x4), ROW(0x5),
                                              ROW(0x6), ROW(0x7), ROW(0x8), ROW(0x9), ROW(0xA), ROW(0xB),
                                              ROW(0xC), ROW(0xD), ROW(0xE), ROW(0xF)};
#undef L
#undef ROW
    uint8_t op;
#define DISPATCH()                                                                                 \
    do {                                                                                           \
        op = FETCH8();                                                                             \
        goto* dispatch[op];                                                                        \
    } while (0)
// Each entry charges its own table cost first, a constant here.
#define OP(n)                                                                                      \
    op_##n:                                                                                        \
    cl -= TSTATES_BASE[n];
#define NEXT                                                                                       \
    if (cl > 0) [[likely]]                                                                         \
        DISPATCH();                                                                                \
    goto budget_end;

    for (;;) {
        DISPATCH();
#include "cpu/ops_base.inc"
#undef OP
#undef NEXT
#undef DISPATCH
    budget_end:
#else
    for (;;) {
        do {
            const uint8_t op = FETCH8();
            cl -= TSTATES_BASE[op];
            switch (op) {
#define OP(n) case n:
#define NEXT break;
#include "cpu/ops_base.inc"
#undef OP
#undef NEXT
            }
        } while (cl > 0);
#endif

        // End of the budget. A finished EI delay gives back the parked budget first.
        bool tick = true;
        if (cpu.int_state & INTF_EI_DELAY) {
            cpu.int_state = uint8_t((cpu.int_state & ~INTF_EI_DELAY) | INTF_IFF1);
            cl = cpu.cycles_saved - 1 + cl;
            tick = cl <= 0;
        }
        if (tick) {
            SYNC_OUT();
            const uint16_t v = machine_tick();
            SYNC_IN();
            cl += cpu.cycles_per_period;
            if (v == CPU_QUIT) break;
            if (v != CPU_NO_IRQ) {
                CALLOUT(cpu_interrupt(v));
                continue;
            }
        }
        const uint16_t pending = cpu.pending_vector;
        if (pending == CPU_QUIT) break;
        if (pending != CPU_NO_IRQ) CALLOUT(cpu_interrupt(pending));
    }
    SYNC_OUT();
    return pc;
}
#undef SPIN_SELF
#undef SPIN_POLL

#define OP(n) case n:
#define NEXT break;
#define SPIN_SELF() ((void)0)
#define SPIN_POLL(zero) ((void)0)

uint16_t cpu_step() {
    CPU_LOCALS();
    const uint8_t op = FETCH8();
    cl -= TSTATES_BASE[op];
    switch (op) {
#include "cpu/ops_base.inc"
    }
    SYNC_OUT();
    return pc;
}

void cpu_exec_plain(uint8_t op) {
    CPU_LOCALS();
    switch (op) {
#include "cpu/ops_base.inc"
    }
    SYNC_OUT();
}

#undef OP
#undef NEXT
#undef SPIN_SELF
#undef SPIN_POLL
