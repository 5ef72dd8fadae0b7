// The Z80: its register file, the time-sliced run loop and the call-outs through which it
// reaches the rest of the machine (memory reads are inline page-pointer loads, see
// machine/memory_map.h; everything else is a plain call defined by whoever links the CPU).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t CPU_NO_IRQ = 0xFFFF;
inline constexpr uint16_t CPU_QUIT = 0xFFFE;
inline constexpr uint16_t CPU_NMI = 0xFFFD;

inline constexpr uint8_t INTF_IFF1 = 0x01;
inline constexpr uint8_t INTF_IM1 = 0x02;
inline constexpr uint8_t INTF_IM2 = 0x04;
inline constexpr uint8_t INTF_IFF2 = 0x08;
inline constexpr uint8_t INTF_EI_DELAY = 0x20;
inline constexpr uint8_t INTF_HALTED = 0x80;

// A register pair as a 16-bit value and as its two bytes (low byte first, as in the file).
union RegPair {
    uint16_t w;
    struct {
        uint8_t l;
        uint8_t h;
    } b;
};
static_assert(sizeof(RegPair) == 2);

// The register file; its byte layout is also the CPU block of the snapshot file.
struct CpuState {
    RegPair af;       // F low, A high
    RegPair bc;
    RegPair de;
    RegPair hl;
    RegPair ix;
    RegPair iy;
    uint16_t pc;
    uint16_t sp;
    RegPair af_alt;
    RegPair bc_alt;
    RegPair de_alt;
    RegPair hl_alt;
    uint8_t int_state;
    uint8_t i;
    uint8_t r;
    uint8_t reserved0;
    int32_t cycles_per_period;
    int32_t cycles_left;
    int32_t cycles_saved;
    uint16_t pending_vector;
    uint8_t clear_on_accept;
    uint8_t report_unrecognized;
    uint32_t reserved1;
    uint32_t cpu_tag;
};

static_assert(sizeof(CpuState) == 52);
static_assert(offsetof(CpuState, af) == 0);
static_assert(offsetof(CpuState, bc) == 2);
static_assert(offsetof(CpuState, de) == 4);
static_assert(offsetof(CpuState, hl) == 6);
static_assert(offsetof(CpuState, ix) == 8);
static_assert(offsetof(CpuState, iy) == 10);
static_assert(offsetof(CpuState, pc) == 12);
static_assert(offsetof(CpuState, sp) == 14);
static_assert(offsetof(CpuState, af_alt) == 16);
static_assert(offsetof(CpuState, bc_alt) == 18);
static_assert(offsetof(CpuState, de_alt) == 20);
static_assert(offsetof(CpuState, hl_alt) == 22);
static_assert(offsetof(CpuState, int_state) == 24);
static_assert(offsetof(CpuState, i) == 25);
static_assert(offsetof(CpuState, r) == 26);
static_assert(offsetof(CpuState, cycles_per_period) == 28);
static_assert(offsetof(CpuState, cycles_left) == 32);
static_assert(offsetof(CpuState, cycles_saved) == 36);
static_assert(offsetof(CpuState, pending_vector) == 40);
static_assert(offsetof(CpuState, clear_on_accept) == 42);
static_assert(offsetof(CpuState, report_unrecognized) == 43);
static_assert(offsetof(CpuState, cpu_tag) == 48);

extern CpuState cpu;

void cpu_reset();
uint16_t cpu_run();
uint16_t cpu_step();
void cpu_interrupt(uint16_t vector);

// The prefix levels, reached from opcodes CB, ED, DD and FD: each fetches its second byte at
// `pc`, charges its own T-state table and executes one whole instruction on `cpu`.
void cpu_exec_cb();
void cpu_exec_ed();
void cpu_exec_dd();
void cpu_exec_fd();

// Call-outs, defined by whoever links the CPU (the machine, the CP/M host, a test).
void mem_write(uint16_t address, uint8_t value);
uint8_t io_in(uint8_t port);
void io_out(uint8_t port, uint8_t value);
uint16_t machine_tick();
void machine_trap();
