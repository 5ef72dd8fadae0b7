// The CPU's behaviour beyond the instruction exerciser: budget arithmetic, the EI delay,
// interrupt acceptance, block instructions against the budget, prefixes, the wait-loop
// shortcuts and chosen flag results. The same suite runs against every build of the core: the
// MSX's timing and the bare Z80's (CPU_M1_WAIT), each with the threaded and the switch dispatch.
#include "cpu/cpu.h"
#include "machine/memory_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

// The CPU's call-outs, served by a flat 64 KB of RAM, and the record it runs on.
constinit MachineState machine_state{};

namespace {

std::array<uint8_t, 0x10000> ram;
std::vector<std::pair<uint16_t, uint8_t>> writes;
std::vector<std::pair<uint8_t, uint8_t>> outs;
std::vector<uint8_t> out_iff1;  // INTF_IFF1 as seen by each OUT
uint8_t in_value = 0;
int traps = 0;
std::function<uint16_t()> tick;
int ticks = 0;

// Wait T-states per M1 cycle in the build under test: an instruction with n opcode fetches
// costs its bare Z80 T-states plus n * W.
constexpr int W = CPU_M1_WAIT;

} // namespace

void mem_write(uint16_t address, uint8_t value) {
    ram[address] = value;
    writes.emplace_back(address, value);
}
uint8_t io_in(uint8_t) { return in_value; }
void io_out(uint8_t port, uint8_t value) {
    outs.emplace_back(port, value);
    out_iff1.push_back(cpu.int_state & INTF_IFF1);
}
uint16_t machine_tick() {
    ++ticks;
    return tick ? tick() : CPU_QUIT;
}
void machine_trap() { ++traps; }

namespace {

struct CpuFixture : testing::Test {
    void SetUp() override {
        ram.fill(0);
        mem = MemoryMap{};
        for (int n = 0; n < 8; ++n) mem.page_read[n] = ram.data() + n * MEM_PAGE_SIZE;
        writes.clear();
        outs.clear();
        out_iff1.clear();
        traps = 0;
        ticks = 0;
        tick = nullptr;
        in_value = 0;
        std::memset(&cpu, 0, sizeof cpu);
        cpu.cycles_per_period = 1000;
        cpu_reset();
    }
    void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) ram[at++] = b;
    }
    // Executes one instruction and returns the T-states it cost.
    int step() {
        const int before = cpu.cycles_left;
        cpu_step();
        return before - cpu.cycles_left;
    }
    // Runs with a budget until the first tick, which ends the run.
    void run_one_period(int budget) {
        cpu.cycles_left = budget;
        cpu.cycles_per_period = 0;
        tick = [] { return CPU_QUIT; };
        cpu_run();
    }
};

TEST_F(CpuFixture, BuildChargesTheWaitItWasCompiledFor) { EXPECT_EQ(cpu_m1_wait, W); }

TEST_F(CpuFixture, ResetKeepsRAndCounters) {
    cpu.r = 0x55;
    cpu.pc = 0x1234;
    cpu.int_state = INTF_IFF1 | INTF_IM2 | INTF_HALTED;
    cpu.pending_vector = 0xFF;
    cpu.cycles_per_period = 114;
    cpu_reset();
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.sp, 0xF000);
    EXPECT_EQ(cpu.int_state, 0);
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);
    EXPECT_EQ(cpu.r, 0x55);
    EXPECT_EQ(cpu.cycles_left, 114);
    EXPECT_EQ(cpu.cycles_per_period, 114);
}

// One instruction from a given A and F; the A, F and T-states it leaves.
struct FlagCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, f;
    uint8_t want_a, want_f;
    int tstates;  // on a bare Z80
    int m1;       // opcode fetches
};

TEST_F(CpuFixture, FlagResults) {
    const FlagCase cases[] = {
        {"SLL A", {0xCB, 0x37}, 0x80, 0x00, 0x01, 0x01, 8, 2},
        {"BIT 7,A set", {0xCB, 0x7F}, 0x80, 0x00, 0x80, 0x90, 8, 2},
        {"BIT 7,A clear", {0xCB, 0x7F}, 0x00, 0x01, 0x00, 0x55, 8, 2},
        {"XOR A", {0xAF}, 0x37, 0xFF, 0x00, 0x44, 4, 1},
        {"SCF", {0x37}, 0x00, 0xFF, 0x00, 0xED, 4, 1},
        {"CCF", {0x3F}, 0x00, 0x01, 0x00, 0x10, 4, 1},
        {"CPL", {0x2F}, 0x0F, 0x00, 0xF0, 0x12, 4, 1},
        {"DAA 0x3C", {0x27}, 0x3C, 0x00, 0x42, 0x14, 4, 1},
        {"DAA 0x9A", {0x27}, 0x9A, 0x00, 0x00, 0x55, 4, 1},
        {"DAA 0x28", {0x27}, 0x28, 0x00, 0x28, 0x2C, 4, 1},
        {"DAA 0x9A N C", {0x27}, 0x9A, 0x03, 0x34, 0x23, 4, 1},
        {"CP 0x28", {0xFE, 0x28}, 0x30, 0x00, 0x30, 0x12, 7, 1},
        {"NEG 0x80", {0xED, 0x44}, 0x80, 0x00, 0x80, 0x87, 8, 2},
        {"ADD A,0x15", {0xC6, 0x15}, 0x27, 0xFF, 0x3C, 0x00, 7, 1},
        {"INC A 0x7F", {0x3C}, 0x7F, 0x01, 0x80, 0x95, 4, 1},
        {"DEC A 0x80", {0x3D}, 0x80, 0x00, 0x7F, 0x16, 4, 1},
        {"RLCA keeps S Z P 3 5", {0x07}, 0x80, 0xFF, 0x01, 0xED, 4, 1},
    };
    for (const FlagCase& c : cases) {
        SetUp();
        load(0, {});
        for (size_t i = 0; i < c.code.size(); ++i) ram[i] = c.code[i];
        cpu.af.b.h = c.a;
        cpu.af.b.l = c.f;
        const int t = step();
        EXPECT_EQ(cpu.af.b.h, c.want_a) << c.name;
        EXPECT_EQ(cpu.af.b.l, c.want_f) << c.name;
        EXPECT_EQ(t, c.tstates + c.m1 * W) << c.name;
        EXPECT_EQ(cpu.pc, c.code.size()) << c.name;
    }
}

TEST_F(CpuFixture, LdAIAndLdAR) {
    cpu.i = 0x80;
    cpu.int_state = INTF_IFF2;
    load(0, {0xED, 0x57});
    step();
    EXPECT_EQ(cpu.af.b.h, 0x80);
    EXPECT_EQ(cpu.af.b.l & 0x84, 0x84);  // S and P/V from IFF2

    SetUp();
    cpu.af.b.h = 0x33;
    cpu.r = 0x10;
    load(0, {0xED, 0x4F, 0xED, 0x5F, 0xED, 0x5F});
    cpu.cycles_left = 500;
    EXPECT_EQ(step(), 9 + 2 * W);  // LD R,A changes nothing
    EXPECT_EQ(cpu.r, 0x10);
    EXPECT_EQ(cpu.af.b.h, 0x33);
    step();
    EXPECT_EQ(cpu.r, 0x11);
    EXPECT_EQ(cpu.af.b.h, uint8_t(0x11 - cpu.cycles_left));
    const uint8_t first = cpu.af.b.h;
    step();
    EXPECT_EQ(uint8_t(cpu.af.b.h - first), 1 + 9 + 2 * W);  // r, and the second LD A,R's cost
}

TEST_F(CpuFixture, JumpsAndLoopsCostTheirConditionalExtras) {
    load(0, {0x18, 0xFE});  // JR $
    EXPECT_EQ(step(), 12 + W);
    EXPECT_EQ(cpu.pc, 0);
    SetUp();
    cpu.bc.b.h = 1;
    load(0, {0x10, 0xFE});  // DJNZ $ with B = 1 falls through
    EXPECT_EQ(step(), 8 + W);
    EXPECT_EQ(cpu.pc, 2);
    SetUp();
    cpu.bc.b.h = 2;
    load(0, {0x10, 0xFE});
    EXPECT_EQ(step(), 13 + W);
    EXPECT_EQ(cpu.pc, 0);
    SetUp();
    cpu.pc = 0xFFFF;
    ram[0xFFFF] = 0x00;  // NOP at the top of memory
    step();
    EXPECT_EQ(cpu.pc, 0);
}

// What every instruction costs: its bare Z80 T-states plus the wait of each opcode fetch (the
// prefixes' included; DD CB d op fetches only DD and CB as opcodes). A prefix before an
// instruction it does not change is one more fetch of 4 T-states. What no routine implements,
// and the machine's trap, stays free.
TEST_F(CpuFixture, EveryOpcodeFetchCostsTheWait) {
    struct Cost {
        const char* name;
        std::vector<uint8_t> code;
        int bare;  // T-states on a bare Z80
        int m1;    // opcode fetches
    };
    const Cost costs[] = {
        {"NOP", {0x00}, 4, 1},
        {"LD A,(nn)", {0x3A, 0x00, 0x80}, 13, 1},
        {"JR Z not taken", {0x28, 0x00}, 7, 1},
        {"JR NZ taken", {0x20, 0x00}, 12, 1},
        {"CALL nn", {0xCD, 0x00, 0x10}, 17, 1},
        {"RLC B", {0xCB, 0x00}, 8, 2},
        {"BIT 0,(HL)", {0xCB, 0x46}, 12, 2},
        {"LDI", {0xED, 0xA0}, 16, 2},
        {"IN A,(C)", {0xED, 0x78}, 12, 2},
        {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, 14, 2},
        {"LD A,(IX+d)", {0xDD, 0x7E, 0x05}, 19, 2},
        {"RLC (IX+d)", {0xDD, 0xCB, 0x05, 0x06}, 23, 2},
        {"DD before NOP", {0xDD, 0x00}, 4 + 4, 2},
        {"DD before JP nn", {0xDD, 0xC3, 0x00, 0x10}, 10 + 4, 2},
        {"FD before JR NZ taken", {0xFD, 0x20, 0x00}, 12 + 4, 2},
        {"FD before CALL nn", {0xFD, 0xCD, 0x00, 0x10}, 17 + 4, 2},
        {"FD before LD B,C", {0xFD, 0x41}, 4 + 4, 2},
        {"DD before DD: the first prefix alone", {0xDD, 0xDD, 0x21, 0x00, 0x00}, 4, 1},
        {"ED 00 not implemented", {0xED, 0x00}, 0, 0},
        {"DD ED not implemented", {0xDD, 0xED}, 0, 0},
        {"DD CB d 07 not implemented", {0xDD, 0xCB, 0x05, 0x07}, 0, 0},
        {"ED FE, the trap", {0xED, 0xFE}, 0, 0},
    };
    for (const Cost& c : costs) {
        SetUp();
        for (size_t i = 0; i < c.code.size(); ++i) ram[i] = c.code[i];
        EXPECT_EQ(step(), c.bare + c.m1 * W) << c.name;
    }
}

// DD or FD before a jump: a loop of nothing else still ends every budget, so the machine ticks
// and takes its interrupts.
TEST_F(CpuFixture, LoopsOfPrefixedJumpsEndEveryBudget) {
    struct Loop {
        const char* name;
        std::vector<uint8_t> code;  // at 0, jumping back to 0
        int pass;                   // T-states of one pass on a bare Z80
        int m1;
    };
    const Loop loops[] = {
        {"DD JR $-1", {0xDD, 0x18, 0xFD}, 12 + 4, 2},
        {"FD JP 0", {0xFD, 0xC3, 0x00, 0x00}, 10 + 4, 2},
        {"DD JR NZ,$-1", {0xDD, 0x20, 0xFD}, 12 + 4, 2},
        {"FD JP NZ,0", {0xFD, 0xC2, 0x00, 0x00}, 10 + 4, 2},
    };
    for (const Loop& l : loops) {
        SetUp();
        for (size_t i = 0; i < l.code.size(); ++i) ram[i] = l.code[i];
        load(0x38, {0x18, 0xFE});
        cpu.int_state = INTF_IFF1 | INTF_IFF2 | INTF_IM1;
        cpu.sp = 0x8000;
        cpu.cycles_per_period = 100;
        cpu.cycles_left = 100;
        std::vector<int32_t> left;
        tick = [&] {
            left.push_back(cpu.cycles_left);
            return left.size() == 2 ? uint16_t(0xFF) : left.size() == 3 ? CPU_QUIT : CPU_NO_IRQ;
        };
        cpu_run();
        ASSERT_EQ(left.size(), 3u) << l.name;
        // Each period runs the passes that start with budget left.
        const int pass = l.pass + l.m1 * W;
        const int first = 100 - (100 + pass - 1) / pass * pass;
        const int second = first + 100 - (first + 100 + pass - 1) / pass * pass;
        EXPECT_EQ(left[0], first) << l.name;
        EXPECT_EQ(left[1], second) << l.name;
        EXPECT_EQ(cpu.pc, 0x38) << l.name;  // the interrupt was taken in the loop
        EXPECT_EQ(ram[0x7FFE] | ram[0x7FFF] << 8, 0) << l.name;
    }
}

// cpu_run's period protocol carried out with cpu_step, which never takes the wait-loop
// shortcuts: the instruction-by-instruction reference the run loop must meet.
void run_stepped() {
    for (;;) {
        do cpu_step();
        while (cpu.cycles_left > 0);
        bool period_over = true;
        if (cpu.int_state & INTF_EI_DELAY) {
            cpu.int_state = uint8_t((cpu.int_state & ~INTF_EI_DELAY) | INTF_IFF1);
            cpu.cycles_left = cpu.cycles_saved - 1 + cpu.cycles_left;
            period_over = cpu.cycles_left <= 0;
        }
        if (period_over) {
            const uint16_t v = machine_tick();
            cpu.cycles_left += cpu.cycles_per_period;
            if (v == CPU_QUIT) return;
            if (v != CPU_NO_IRQ) {
                cpu_interrupt(v);
                continue;
            }
        }
        if (cpu.pending_vector == CPU_QUIT) return;
        if (cpu.pending_vector != CPU_NO_IRQ) cpu_interrupt(cpu.pending_vector);
    }
}

// The state that the run loop and the reference must share at every tick.
struct Seen {
    uint16_t pc, af, bc, hl, sp;
    uint8_t int_state;
    int32_t left;
    bool operator==(const Seen&) const = default;
};
Seen seen_now() {
    return {cpu.pc, cpu.af.w, cpu.bc.w, cpu.hl.w, cpu.sp, cpu.int_state, cpu.cycles_left};
}

// The wait loops the run loop cuts short (JR $; LD A,(nn), OR A or AND A, JR Z or NZ back to
// the load) and layouts that look alike but must run as written, over several periods in which
// the tick or an interrupt handler changes the polled byte: the shortcut and
// instruction-by-instruction execution give the same state at every tick, the same memory and
// the same writes, for every phase of the budget against the loop.
TEST_F(CpuFixture, WaitLoopShortcutsLandWhereSteppingDoes) {
    struct WaitCase {
        const char* name;
        uint16_t at;  // the code, where the run starts
        std::vector<uint8_t> code;
        std::function<void()> setup;
        std::function<uint16_t(int)> on_tick;  // at tick n (from 1): changes, and the request
    };
    const auto none = [](int) { return CPU_NO_IRQ; };
    const auto set_at = [](int n, uint16_t a, uint8_t v) {
        return [=](int k) {
            if (k == n) ram[a] = v;
            return CPU_NO_IRQ;
        };
    };
    // IM1 with interrupts on; `handler` at 0x0038; an interrupt at every second tick.
    const auto interrupts = [](std::vector<uint8_t> handler) {
        return [=] {
            for (size_t i = 0; i < handler.size(); ++i) ram[0x38 + i] = handler[i];
            cpu.int_state = INTF_IFF1 | INTF_IFF2 | INTF_IM1;
        };
    };
    const auto every_second = [](int k) { return k % 2 ? CPU_NO_IRQ : uint16_t(0xFF); };
    const auto expanded_page3 = [](uint8_t subslot) {
        return [=] {
            mem.page_slot[3] = 3;
            mem.subslot_reg = subslot;  // 0xFFFF reads its complement
        };
    };
    const std::vector<uint8_t> or_jr_z = {0x3A, 0x00, 0x80, 0xB7, 0x28, 0xFA, 0x18, 0xFE};
    const std::vector<uint8_t> and_jr_nz = {0x3A, 0x00, 0x80, 0xA7, 0x20, 0xFA, 0x18, 0xFE};
    const WaitCase cases[] = {
        // Shortcut layouts.
        {"JR $", 0x0100, {0x18, 0xFE}, [] { cpu.af.w = 0x12FF; }, none},
        {"EI; JR $ under interrupts", 0x0100, {0xFB, 0x18, 0xFE},
         interrupts({0xF5, 0x3A, 0x00, 0x80, 0x3C, 0x32, 0x00, 0x80, 0xF1, 0xFB, 0xC9}), every_second},
        {"OR A; JR Z until the tick sets the byte", 0x0100, or_jr_z, [] {}, set_at(6, 0x8000, 0x40)},
        {"AND A; JR NZ until the tick clears the byte", 0x0100, and_jr_nz, [] { ram[0x8000] = 0x81; },
         set_at(5, 0x8000, 0x00)},
        {"OR A; JR Z with the byte set from the start", 0x0100, or_jr_z, [] { ram[0x8000] = 0x40; }, none},
        {"AND A; JR NZ with the byte clear from the start", 0x0100, and_jr_nz, [] {}, none},
        {"an interrupt handler counts the byte down", 0x0100, and_jr_nz,
         [&] {
             ram[0x8000] = 3;
             interrupts({0xF5, 0xE5, 0x21, 0x00, 0x80, 0x35, 0xE1, 0xF1, 0xFB, 0xC9})();
         },
         every_second},
        {"a handler that changes F and HL counts it down", 0x0100, and_jr_nz,
         [&] {
             ram[0x8000] = 3;
             interrupts({0x21, 0x00, 0x80, 0x35, 0xFB, 0xC9})();
         },
         every_second},
        {"polled 0xFFFF, plain RAM", 0x0100, {0x3A, 0xFF, 0xFF, 0xB7, 0x28, 0xFA, 0x18, 0xFE}, [] {},
         set_at(5, 0xFFFF, 0x03)},
        {"polled 0xFFFF, the sub-slot register", 0x0100, {0x3A, 0xFF, 0xFF, 0xB7, 0x28, 0xFA, 0x18, 0xFE},
         expanded_page3(0xFF),
         [](int k) {
             if (k == 5) mem.subslot_reg = 0x7F;
             return CPU_NO_IRQ;
         }},
        {"the load's address read across 0xFFFF", 0xFFFE, or_jr_z, [] {}, set_at(5, 0x8000, 0x01)},
        {"the load's address low byte at 0xFFFF from the sub-slot register", 0xFFFE, or_jr_z,
         expanded_page3(0xFF),
         [](int k) {
             if (k == 4) mem.subslot_reg = 0xFE;  // polls 0x8001 from here on
             if (k == 7) ram[0x8001] = 0x02;
             return CPU_NO_IRQ;
         }},
        // Look-alikes, run as written.
        {"INC A in place of OR A", 0x0100, {0x3A, 0x00, 0x80, 0x3C, 0x28, 0xFA, 0x18, 0xFE},
         [] { ram[0x8000] = 0xFF; }, set_at(5, 0x8000, 0x00)},
        {"CP B in place of OR A", 0x0100, {0x3A, 0x00, 0x80, 0xB8, 0x28, 0xFA, 0x18, 0xFE}, [] {},
         set_at(5, 0x8000, 0x01)},
        {"JR Z to a NOP before the load", 0x0100, {0x00, 0x3A, 0x00, 0x80, 0xB7, 0x28, 0xF9, 0x18, 0xFE}, [] {},
         set_at(5, 0x8000, 0x01)},
        {"JR Z into the load's operand", 0x0100, {0x3A, 0x00, 0x80, 0xB7, 0x28, 0xFB, 0x18, 0xFE}, [] {},
         set_at(5, 0x8000, 0x01)},
        {"JR NZ,$", 0x0100, {0x20, 0xFE}, [] {}, none},
        {"DD JR $-1", 0x0100, {0xDD, 0x18, 0xFD}, [] {}, none},
        {"DJNZ $", 0x0100, {0x10, 0xFE, 0x18, 0xFE}, [] { cpu.bc.b.h = 0xFF; }, none},
    };
    struct Outcome {
        std::vector<Seen> ticks;
        std::array<uint8_t, 0x10000> memory;
        std::vector<std::pair<uint16_t, uint8_t>> written;
    };
    for (const WaitCase& c : cases) {
        for (int period : {114, 229, 1000}) {
            for (int start = 1; start <= 36; ++start) {
                auto run = [&](bool stepped) {
                    SetUp();
                    uint16_t at = c.at;
                    for (uint8_t b : c.code) ram[at++] = b;
                    c.setup();
                    cpu.pc = c.at;
                    cpu.cycles_per_period = period;
                    cpu.cycles_left = start;
                    Outcome o;
                    tick = [&] {
                        o.ticks.push_back(seen_now());
                        const int n = int(o.ticks.size());
                        return n > 12 ? CPU_QUIT : c.on_tick(n);
                    };
                    stepped ? run_stepped() : (void)cpu_run();
                    o.ticks.push_back(seen_now());
                    o.memory = ram;
                    o.written = writes;
                    return o;
                };
                const Outcome want = run(true);
                const Outcome got = run(false);
                const auto where = [&] {
                    return testing::Message() << c.name << ", period " << period << ", first budget " << start;
                };
                ASSERT_EQ(got.ticks.size(), want.ticks.size()) << where();
                for (size_t k = 0; k < want.ticks.size(); ++k) {
                    const Seen &g = got.ticks[k], &w = want.ticks[k];
                    EXPECT_TRUE(g == w) << where() << ", tick " << k + 1 << ": pc " << std::hex << g.pc << "/" << w.pc
                                        << " af " << g.af << "/" << w.af << " hl " << g.hl << "/" << w.hl << std::dec
                                        << " left " << g.left << "/" << w.left;
                }
                EXPECT_TRUE(got.memory == want.memory) << where();
                EXPECT_TRUE(got.written == want.written) << where();
            }
        }
    }
}

TEST_F(CpuFixture, StackAccessOrder) {
    cpu.sp = 0x8000;
    cpu.bc.w = 0x1234;
    load(0, {0xC5});  // PUSH BC
    step();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::pair<uint16_t, uint8_t>{0x7FFF, 0x12}));
    EXPECT_EQ(writes[1], (std::pair<uint16_t, uint8_t>{0x7FFE, 0x34}));
    writes.clear();
    cpu.hl.w = 0xABCD;
    load(1, {0xE3});  // EX (SP),HL
    step();
    EXPECT_EQ(cpu.hl.w, 0x1234);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::pair<uint16_t, uint8_t>{0x7FFE, 0xCD}));
    EXPECT_EQ(writes[1], (std::pair<uint16_t, uint8_t>{0x7FFF, 0xAB}));
}

TEST_F(CpuFixture, EiThenDiRestoresTheParkedBudget) {
    load(0, {0xFB, 0xF3, 0x18, 0xFE});  // EI; DI; JR $
    int left_at_tick = 0;
    uint8_t state_at_tick = 0;
    cpu.cycles_left = 100;
    tick = [&] {
        left_at_tick = cpu.cycles_left;
        state_at_tick = cpu.int_state;
        return CPU_QUIT;
    };
    cpu_run();
    // EI leaves 100 - (4 + W) parked; DI, on the budget of 1, restores the parked budget minus
    // 1 and its own 4 + W: 92 - 2W. JR $ passes of 12 + W then end it: bare, eight of 12 leave
    // -4; with the wait, 90 takes seven of 13 and leaves -1.
    EXPECT_EQ(left_at_tick, W ? -1 : -4);
    EXPECT_EQ(state_at_tick & (INTF_IFF1 | INTF_IFF2 | INTF_EI_DELAY), 0);
}

TEST_F(CpuFixture, EiDelayOutlastsAFreeInstruction) {
    // EI; ED 00 (not implemented: free); OUT (0),A; OUT (1),A
    load(0, {0xFB, 0xED, 0x00, 0xD3, 0x00, 0xD3, 0x01, 0x18, 0xFE});
    cpu.cycles_left = 200;
    tick = [] { return CPU_QUIT; };
    cpu_run();
    ASSERT_GE(out_iff1.size(), 2u);
    EXPECT_EQ(out_iff1[0], 0) << "the delay lasts through the first instruction that costs something";
    EXPECT_EQ(out_iff1[1], INTF_IFF1);

    // A prefix before an instruction it does not change costs its fetch: DD 04 ends the delay.
    SetUp();
    load(0, {0xFB, 0xDD, 0x04, 0xD3, 0x00, 0x18, 0xFE});
    cpu.cycles_left = 200;
    tick = [] { return CPU_QUIT; };
    cpu_run();
    EXPECT_EQ(cpu.bc.b.h, 1);
    ASSERT_GE(out_iff1.size(), 1u);
    EXPECT_EQ(out_iff1[0], INTF_IFF1);
}

TEST_F(CpuFixture, EiRetAcceptsThePendingInterruptBeforeThePeriodEnds) {
    cpu.int_state = INTF_IM1;
    cpu.sp = 0x8000;
    ram[0x8000] = 0x00;
    ram[0x8001] = 0x20;  // RET goes to 0x2000
    load(0, {0xFB, 0xC9});
    load(0x38, {0x18, 0xFE});
    cpu.pending_vector = 0xFF;
    run_one_period(500);
    EXPECT_EQ(ticks, 1);
    // Accepted before any tick: RET left SP at 0x8002 and the pushed return address is 0x2000.
    EXPECT_EQ(cpu.sp, 0x8000);
    EXPECT_EQ(ram[0x8001], 0x20);
    EXPECT_EQ(ram[0x8000], 0x00);
    EXPECT_EQ(cpu.pc, 0x38);
}

TEST_F(CpuFixture, HaltWaitsForTheInterrupt) {
    cpu.int_state = INTF_IFF1 | INTF_IFF2 | INTF_IM1;
    cpu.sp = 0x8000;
    load(0x100, {0x76});
    load(0x38, {0x18, 0xFE});
    cpu.pc = 0x100;
    cpu.cycles_left = 50;
    cpu.cycles_per_period = 114;
    std::vector<uint16_t> pcs;
    tick = [&] {
        pcs.push_back(cpu.pc);
        if (pcs.size() == 3) return uint16_t(0xFF);
        if (pcs.size() == 4) return CPU_QUIT;
        return CPU_NO_IRQ;
    };
    cpu_run();
    ASSERT_EQ(pcs.size(), 4u);
    EXPECT_EQ(pcs[0], 0x100);
    EXPECT_EQ(pcs[2], 0x100);
    EXPECT_EQ(ram[0x7FFF], 0x01);
    EXPECT_EQ(ram[0x7FFE], 0x01);  // the byte after the HALT
    EXPECT_EQ(cpu.int_state & INTF_HALTED, 0);
}

TEST_F(CpuFixture, HaltWithInterruptsOffEndsOnlyOnQuit) {
    load(0, {0x76});
    int n = 0;
    tick = [&] { return ++n == 5 ? CPU_QUIT : uint16_t(0xFF); };
    cpu_run();
    EXPECT_EQ(n, 5);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_TRUE(cpu.int_state & INTF_HALTED);
}

TEST_F(CpuFixture, InterruptModes) {
    struct Case {
        const char* name;
        uint8_t mode_bits;
        uint16_t vector;
        uint16_t want_pc;
    };
    const Case cases[] = {
        {"IM1", INTF_IM1, 0xFF, 0x0038},
        {"IM0 RST 38", 0, 0xFF, 0x0038},
        {"IM0 RST 10", 0, 0xD7, 0x0010},
        {"IM0 not an RST", 0, 0x12, 0x4321},
        // IM2 with I = 0xFF: low byte at 0xFFFF through the sub-slot rule, high byte at 0x0000.
        {"IM2 through FFFF", INTF_IM2, 0xFF, 0x5A5F},
    };
    for (const Case& c : cases) {
        SetUp();
        mem.page_slot[3] = 3;
        mem.subslot_reg = 0xA0;  // 0xFFFF reads 0x5F
        ram[0x0000] = 0x5A;
        cpu.i = 0xFF;
        cpu.sp = 0x8000;
        cpu.pc = 0x4321;
        cpu.int_state = INTF_IFF1 | INTF_IFF2 | c.mode_bits;
        cpu_interrupt(c.vector);
        EXPECT_EQ(cpu.pc, c.want_pc) << c.name;
        EXPECT_EQ(cpu.sp, 0x7FFE) << c.name;
        EXPECT_EQ(ram[0x7FFF], 0x43) << c.name;
        EXPECT_EQ(cpu.int_state & (INTF_IFF1 | INTF_IFF2), 0) << c.name;
    }
}

TEST_F(CpuFixture, MaskedInterruptChangesNothingButNmiIsTaken) {
    cpu.int_state = INTF_HALTED | INTF_IM1;
    cpu.pc = 0x200;
    cpu.sp = 0x8000;
    cpu_interrupt(0xFF);
    EXPECT_EQ(cpu.pc, 0x200);
    EXPECT_EQ(cpu.sp, 0x8000);
    EXPECT_TRUE(cpu.int_state & INTF_HALTED);

    cpu_interrupt(CPU_NMI);
    EXPECT_EQ(cpu.pc, 0x0066);
    EXPECT_EQ(ram[0x7FFE], 0x01);  // stepped over the HALT
    EXPECT_EQ(cpu.int_state & (INTF_IFF1 | INTF_IFF2 | INTF_HALTED), 0);

    SetUp();
    cpu.int_state = INTF_IFF1;
    cpu.sp = 0x8000;
    cpu_interrupt(CPU_NMI);
    EXPECT_EQ(cpu.int_state & (INTF_IFF1 | INTF_IFF2), INTF_IFF2);  // IFF2 holds the old IFF1
}

TEST_F(CpuFixture, ClearOnAcceptAndQuitInPendingVector) {
    cpu.int_state = INTF_IFF1 | INTF_IM1;
    cpu.clear_on_accept = 1;
    cpu.pending_vector = 0xFF;
    cpu.sp = 0x8000;
    cpu_interrupt(0xFF);
    EXPECT_EQ(cpu.pending_vector, CPU_NO_IRQ);

    SetUp();
    load(0, {0x18, 0xFE});
    cpu.pending_vector = CPU_QUIT;
    cpu.cycles_left = 20;
    tick = [] { return CPU_NO_IRQ; };
    cpu_run();
    EXPECT_EQ(ticks, 1);
}

TEST_F(CpuFixture, BudgetOvershootCarriesIntoTheNextPeriod) {
    // EX (SP),IX (23 T-states and two fetches) started with 5 left leaves -18 - 2W.
    load(0, {0xDD, 0xE3, 0x18, 0xFE});
    cpu.sp = 0x8000;
    int left = 0;
    cpu.cycles_left = 5;
    cpu.cycles_per_period = 100;
    tick = [&] {
        left = cpu.cycles_left;
        return CPU_QUIT;
    };
    cpu_run();
    EXPECT_EQ(left, -18 - 2 * W);
    EXPECT_EQ(cpu.cycles_left, 100 - 18 - 2 * W);
}

TEST_F(CpuFixture, LdirAgainstTheBudget) {
    cpu.hl.w = 0x1000;
    cpu.de.w = 0x3000;
    cpu.bc.w = 0x1000;
    cpu.af.b.l = 0xFF;
    load(0, {0xED, 0xB0});
    int left = 0;
    tick = [&] {
        left = cpu.cycles_left;
        return CPU_QUIT;
    };
    cpu.cycles_left = 1000;
    cpu_run();
    // Iterations of 21 + 2W (both bytes fetched again) while budget is left: bare, 47 leave 13
    // and the 48th -8; with the wait, 43 of 23 leave 11 and the 44th -12.
    const int iterations = W ? 44 : 48;
    EXPECT_EQ(cpu.bc.w, 0x1000 - iterations);
    EXPECT_EQ(left, 1000 - iterations * (21 + 2 * W));
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.af.b.l, (0xFF & 0xE9) | 0x02);

    SetUp();
    cpu.bc.w = 1;
    cpu.af.b.l = 0xFF;
    load(0, {0xED, 0xB0});
    EXPECT_EQ(step(), 16 + 2 * W);
    EXPECT_EQ(cpu.af.b.l, 0xFF & 0xE9);
    EXPECT_EQ(cpu.pc, 2);
}

TEST_F(CpuFixture, CpirAndCpdr) {
    cpu.hl.w = 0x1000;
    cpu.bc.w = 10;
    cpu.af.b.h = 0x42;
    load(0x1000, {0x01, 0x02, 0x42});
    load(0, {0xED, 0xB1});
    EXPECT_EQ(step(), 21 + 21 + 16 + 3 * 2 * W);
    EXPECT_EQ(cpu.hl.w, 0x1003);
    EXPECT_EQ(cpu.bc.w, 7);
    EXPECT_EQ(cpu.af.b.l & 0x46, 0x46);  // Z, P/V, N

    SetUp();
    cpu.hl.w = 0x1009;
    cpu.bc.w = 10;
    cpu.af.b.h = 0x42;
    load(0, {0xED, 0xB9});
    run_one_period(50);  // three iterations: 2 x 21 leave 8 (2 x 23 leave 4) and the third ends it
    EXPECT_EQ(cpu.bc.w, 7);
    EXPECT_EQ(cpu.hl.w, 0x1006);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.af.b.l & 0x04, 0x04);
}

TEST_F(CpuFixture, OtirFlags) {
    cpu.hl.w = 0x101F;  // L becomes 0x20 after the step: 0xF0 + 0x20 = 0x110
    cpu.bc.w = 0x0177;
    load(0x101F, {0xF0});
    load(0, {0xED, 0xB3});
    EXPECT_EQ(step(), 16 + 2 * W);
    EXPECT_EQ(cpu.af.b.l, 0x53);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0], (std::pair<uint8_t, uint8_t>{0x77, 0xF0}));
}

TEST_F(CpuFixture, PrefixesAndUnrecognisedForms) {
    load(0, {0xED, 0xED, 0x44});  // the first ED is dropped
    cpu.af.b.h = 1;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(cpu.pc, 1);
    step();
    EXPECT_EQ(cpu.af.b.h, 0xFF);

    SetUp();
    load(0, {0xDD, 0xFD, 0x21, 0x34, 0x12});
    step();
    step();
    EXPECT_EQ(cpu.iy.w, 0x1234);
    EXPECT_EQ(cpu.ix.w, 0);

    SetUp();
    load(0, {0xFD, 0x04});
    EXPECT_EQ(step(), 4 + 4 + 2 * W);  // INC B and the prefix's fetch
    EXPECT_EQ(cpu.bc.b.h, 1);

    for (uint8_t op : {0x46, 0x47}) {
        SetUp();
        cpu.ix.w = 0x4000;
        ram[0x4005] = 0x01;
        load(0, {0xDD, 0xCB, 0x05, op});
        EXPECT_EQ(step(), 20 + 2 * W);  // DD and CB are fetches; d and op are reads
        EXPECT_EQ(cpu.af.b.l & 0x40, 0) << int(op);  // bit 0 is set: Z clear
    }

    SetUp();
    cpu.ix.w = 0x4000;
    ram[0x4005] = 0x81;
    load(0, {0xDD, 0xCB, 0x05, 0x07});
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(cpu.pc, 4);
    EXPECT_EQ(ram[0x4005], 0x81);
    EXPECT_TRUE(writes.empty());

    SetUp();
    load(0, {0xED, 0xFE});
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(traps, 1);
    EXPECT_EQ(cpu.pc, 2);
}

TEST_F(CpuFixture, FdEdIsAlwaysReported) {
    load(0x0200, {0xFD, 0xED});
    cpu.pc = 0x200;
    testing::internal::CaptureStdout();
    EXPECT_EQ(step(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Unrecognized instruction: FD ED at PC=0200\n");
    EXPECT_EQ(cpu.pc, 0x202);

    // DD ED and unknown ED forms are silent unless reporting is on.
    SetUp();
    load(0, {0xDD, 0xED, 0xED, 0x00});
    testing::internal::CaptureStdout();
    step();
    step();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    SetUp();
    cpu.report_unrecognized = 1;
    load(0, {0xED, 0x77});
    testing::internal::CaptureStdout();
    step();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Z80 0] Unrecognized instruction: ED 77 at PC=0000\n");
}

} // namespace

#include "cpu/cpu_tables.h"

namespace {

TEST(CpuTables, SpotValues) {
    EXPECT_EQ(SZP_FLAGS[0x00], 0x44);
    EXPECT_EQ(SZP_FLAGS[0x80], 0x80);
    EXPECT_EQ(SZP_FLAGS[0xFF], 0x84);
    EXPECT_EQ(SZ_FLAGS[0x7F], 0x00);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(SZ_FLAGS[v] & 0x3F, 0) << v;          // never H, P/V, N, C, bits 3 and 5
        EXPECT_EQ(SZP_FLAGS[v] & 0x3B, 0) << v;
    }
    EXPECT_EQ(DAA_AF[0x03C], 0x4214);
    EXPECT_EQ(DAA_AF[0x09A], 0x0055);
    EXPECT_EQ(DAA_AF[0x028], 0x282C);
    EXPECT_EQ(DAA_AF[0x59A], 0x3423);
    for (uint8_t prefix : {0xCB, 0xDD, 0xED, 0xFD}) EXPECT_EQ(TSTATES_BASE[prefix], 0) << int(prefix);
    EXPECT_EQ(TSTATES_BASE[0x00], 4 + W);
    EXPECT_EQ(TSTATES_ED[0xB0], 0);
    EXPECT_EQ(TSTATES_ED[0xA0], 16 + 2 * W);
    EXPECT_EQ(TSTATES_ED[0x70], 12 + 2 * W);
    EXPECT_EQ(TSTATES_ED[0x71], 0);
    EXPECT_EQ(TSTATES_INDEX[0x01], 10 + 4 + 2 * W);
    EXPECT_EQ(TSTATES_INDEX[0x09], 15 + 2 * W);
    EXPECT_EQ(TSTATES_INDEX[0x76], 19 + 2 * W);
    EXPECT_EQ(TSTATES_CB[0x46], 12 + 2 * W);
    EXPECT_EQ(TSTATES_CB[0x36], 15 + 2 * W);
    EXPECT_EQ(TSTATES_INDEX_CB[0x47], 20 + 2 * W);
    EXPECT_EQ(TSTATES_INDEX_CB[0x36], 23 + 2 * W);
    EXPECT_EQ(TSTATES_INDEX_CB[0x07], 0);
}

} // namespace
