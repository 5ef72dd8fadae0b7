// The Z80: its register file, the time-sliced run loop and the call-outs through which it
// reaches the rest of the machine (memory reads are inline page-pointer loads, see
// machine/memory_map.h; everything else is a plain call defined by whoever links the CPU).
#pragma once

#include "cpu/cpu_state.h"
#include "machine/machine_state.h"  // the instance `cpu`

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

// Wait T-states this build of the core adds to every M1 cycle: 1 in the MSX, 0 in the bare
// Z80 of the CP/M host (see cpu_tables.h).
extern const int cpu_m1_wait;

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
