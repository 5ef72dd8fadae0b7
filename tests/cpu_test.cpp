// The CPU's behaviour beyond the instruction exerciser: budget arithmetic, the EI delay,
// interrupt acceptance, block instructions against the budget, prefixes and chosen flag results.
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
    int tstates;
};

TEST_F(CpuFixture, FlagResults) {
    const FlagCase cases[] = {
        {"SLL A", {0xCB, 0x37}, 0x80, 0x00, 0x01, 0x01, 8},
        {"BIT 7,A set", {0xCB, 0x7F}, 0x80, 0x00, 0x80, 0x90, 8},
        {"BIT 7,A clear", {0xCB, 0x7F}, 0x00, 0x01, 0x00, 0x55, 8},
        {"XOR A", {0xAF}, 0x37, 0xFF, 0x00, 0x44, 4},
        {"SCF", {0x37}, 0x00, 0xFF, 0x00, 0xED, 4},
        {"CCF", {0x3F}, 0x00, 0x01, 0x00, 0x10, 4},
        {"CPL", {0x2F}, 0x0F, 0x00, 0xF0, 0x12, 4},
        {"DAA 0x3C", {0x27}, 0x3C, 0x00, 0x42, 0x14, 4},
        {"DAA 0x9A", {0x27}, 0x9A, 0x00, 0x00, 0x55, 4},
        {"DAA 0x28", {0x27}, 0x28, 0x00, 0x28, 0x2C, 4},
        {"DAA 0x9A N C", {0x27}, 0x9A, 0x03, 0x34, 0x23, 4},
        {"CP 0x28", {0xFE, 0x28}, 0x30, 0x00, 0x30, 0x12, 7},
        {"NEG 0x80", {0xED, 0x44}, 0x80, 0x00, 0x80, 0x87, 8},
        {"ADD A,0x15", {0xC6, 0x15}, 0x27, 0xFF, 0x3C, 0x00, 7},
        {"INC A 0x7F", {0x3C}, 0x7F, 0x01, 0x80, 0x95, 4},
        {"DEC A 0x80", {0x3D}, 0x80, 0x00, 0x7F, 0x16, 4},
        {"RLCA keeps S Z P 3 5", {0x07}, 0x80, 0xFF, 0x01, 0xED, 4},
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
        EXPECT_EQ(t, c.tstates) << c.name;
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
    EXPECT_EQ(step(), 9);  // LD R,A changes nothing
    EXPECT_EQ(cpu.r, 0x10);
    EXPECT_EQ(cpu.af.b.h, 0x33);
    step();
    EXPECT_EQ(cpu.r, 0x11);
    EXPECT_EQ(cpu.af.b.h, uint8_t(0x11 - cpu.cycles_left));
    const uint8_t first = cpu.af.b.h;
    step();
    EXPECT_EQ(uint8_t(cpu.af.b.h - first), 10);
}

TEST_F(CpuFixture, JumpsAndLoopsCostTheirConditionalExtras) {
    load(0, {0x18, 0xFE});  // JR $
    EXPECT_EQ(step(), 12);
    EXPECT_EQ(cpu.pc, 0);
    SetUp();
    cpu.bc.b.h = 1;
    load(0, {0x10, 0xFE});  // DJNZ $ with B = 1 falls through
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(cpu.pc, 2);
    SetUp();
    cpu.bc.b.h = 2;
    load(0, {0x10, 0xFE});
    EXPECT_EQ(step(), 13);
    EXPECT_EQ(cpu.pc, 0);
    SetUp();
    cpu.pc = 0xFFFF;
    ram[0xFFFF] = 0x00;  // NOP at the top of memory
    step();
    EXPECT_EQ(cpu.pc, 0);
}

// Wait loops inside one budget (JR $, and polling a byte with OR A or AND A and a JR back to the
// load) end where executing every pass would end them, whatever the budget's phase: same pc,
// registers, flags and budget left as instruction-by-instruction stepping. A polled byte that
// leaves the loop is left to run normally.
TEST_F(CpuFixture, WaitLoopsEndWhereSteppingEndsThem) {
    struct Loop {
        const char* name;
        std::vector<uint8_t> code;  // at 0x0100
        uint8_t polled;             // at 0x8000
        uint8_t a, f;               // A and F on entry
    };
    const Loop loops[] = {
        {"JR $", {0x18, 0xFE}, 0, 0x12, 0xFF},
        {"LD A,(nn); OR A; JR Z", {0x3A, 0x00, 0x80, 0xB7, 0x28, 0xFA}, 0x00, 0x12, 0x00},
        {"LD A,(nn); AND A; JR NZ", {0x3A, 0x00, 0x80, 0xA7, 0x20, 0xFA}, 0x81, 0x00, 0x00},
        {"OR A; JR Z with the byte set", {0x3A, 0x00, 0x80, 0xB7, 0x28, 0xFA, 0x18, 0xFE}, 0x40, 0x00, 0x00},
        {"AND A; JR NZ with the byte clear", {0x3A, 0x00, 0x80, 0xA7, 0x20, 0xFA, 0x18, 0xFE}, 0x00, 0x00, 0x00},
    };
    for (const Loop& l : loops) {
        for (int budget = 1; budget <= 120; ++budget) {
            auto enter = [&] {
                SetUp();
                for (size_t i = 0; i < l.code.size(); ++i) ram[0x0100 + i] = l.code[i];
                ram[0x8000] = l.polled;
                cpu.pc = 0x0100;
                cpu.af.b.h = l.a;
                cpu.af.b.l = l.f;
            };
            enter();
            cpu.cycles_left = budget;
            while (cpu.cycles_left > 0) cpu_step();
            const CpuState stepped = cpu;

            enter();
            run_one_period(budget);
            EXPECT_EQ(cpu.pc, stepped.pc) << l.name << ", budget " << budget;
            EXPECT_EQ(cpu.af.w, stepped.af.w) << l.name << ", budget " << budget;
            EXPECT_EQ(cpu.cycles_left, stepped.cycles_left) << l.name << ", budget " << budget;
            EXPECT_TRUE(writes.empty());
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
    // EI leaves 96 parked; DI restores 96 - 4 = 92; eight JR $ (96) leave -4.
    EXPECT_EQ(left_at_tick, -4);
    EXPECT_EQ(state_at_tick & (INTF_IFF1 | INTF_IFF2 | INTF_EI_DELAY), 0);
}

TEST_F(CpuFixture, EiDelayOutlastsAFreePrefixedInstruction) {
    // EI; DD 04 (INC B, free under DD); OUT (0),A; OUT (1),A
    load(0, {0xFB, 0xDD, 0x04, 0xD3, 0x00, 0xD3, 0x01, 0x18, 0xFE});
    cpu.cycles_left = 200;
    tick = [] { return CPU_QUIT; };
    cpu_run();
    EXPECT_EQ(cpu.bc.b.h, 1);
    ASSERT_GE(out_iff1.size(), 2u);
    EXPECT_EQ(out_iff1[0], 0) << "the delay lasts through the first instruction that costs something";
    EXPECT_EQ(out_iff1[1], INTF_IFF1);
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
    // A 23-T-state EX (SP),IX started with 5 left leaves -18.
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
    EXPECT_EQ(left, -18);
    EXPECT_EQ(cpu.cycles_left, 82);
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
    EXPECT_EQ(cpu.bc.w, 0x1000 - 48);
    EXPECT_EQ(left, 1000 - 48 * 21);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.af.b.l, (0xFF & 0xE9) | 0x02);

    SetUp();
    cpu.bc.w = 1;
    cpu.af.b.l = 0xFF;
    load(0, {0xED, 0xB0});
    EXPECT_EQ(step(), 16);
    EXPECT_EQ(cpu.af.b.l, 0xFF & 0xE9);
    EXPECT_EQ(cpu.pc, 2);
}

TEST_F(CpuFixture, CpirAndCpdr) {
    cpu.hl.w = 0x1000;
    cpu.bc.w = 10;
    cpu.af.b.h = 0x42;
    load(0x1000, {0x01, 0x02, 0x42});
    load(0, {0xED, 0xB1});
    EXPECT_EQ(step(), 21 + 21 + 16);
    EXPECT_EQ(cpu.hl.w, 0x1003);
    EXPECT_EQ(cpu.bc.w, 7);
    EXPECT_EQ(cpu.af.b.l & 0x46, 0x46);  // Z, P/V, N

    SetUp();
    cpu.hl.w = 0x1009;
    cpu.bc.w = 10;
    cpu.af.b.h = 0x42;
    load(0, {0xED, 0xB9});
    run_one_period(50);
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
    EXPECT_EQ(step(), 16);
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
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(cpu.bc.b.h, 1);

    for (uint8_t op : {0x46, 0x47}) {
        SetUp();
        cpu.ix.w = 0x4000;
        ram[0x4005] = 0x01;
        load(0, {0xDD, 0xCB, 0x05, op});
        EXPECT_EQ(step(), 20);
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
    EXPECT_EQ(TSTATES_ED[0xB0], 0);
    EXPECT_EQ(TSTATES_ED[0xA0], 16);
    EXPECT_EQ(TSTATES_ED[0x70], 12);
    EXPECT_EQ(TSTATES_ED[0x71], 0);
    EXPECT_EQ(TSTATES_INDEX[0x01], 0);
    EXPECT_EQ(TSTATES_INDEX[0x09], 15);
    EXPECT_EQ(TSTATES_INDEX[0x76], 19);
    EXPECT_EQ(TSTATES_CB[0x46], 12);
    EXPECT_EQ(TSTATES_CB[0x36], 15);
    EXPECT_EQ(TSTATES_INDEX_CB[0x47], 20);
    EXPECT_EQ(TSTATES_INDEX_CB[0x36], 23);
    EXPECT_EQ(TSTATES_INDEX_CB[0x07], 0);
}

} // namespace
