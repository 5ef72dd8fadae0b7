// The Z80 register file. Its byte layout is also the CPU block of the snapshot file, so it is
// pinned here; the one instance lives in the machine record (machine/machine_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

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
