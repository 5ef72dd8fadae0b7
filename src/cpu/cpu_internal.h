// Shared by the instruction groups of the Z80 core only: register shorthands, the memory and
// stack helpers and the flag arithmetic that several prefix levels use.
//
// Every routine keeps the program counter and the budget in the locals `pc` and `cl` and
// hands them back to `cpu` around each call-out (SYNC_OUT / SYNC_IN), so the machine always
// sees a current CpuState and may change it.
#pragma once

#include "cpu/cpu.h"
#include "cpu/cpu_tables.h"
#include "machine/memory_map.h"

#include <bit>
#include <cstdio>
#include <cstring>

#define rA cpu.af.b.h
#define rF cpu.af.b.l
#define rB cpu.bc.b.h
#define rC cpu.bc.b.l
#define rD cpu.de.b.h
#define rE cpu.de.b.l
#define rH cpu.hl.b.h
#define rL cpu.hl.b.l
#define rAF cpu.af.w
#define rBC cpu.bc.w
#define rDE cpu.de.w
#define rHL cpu.hl.w
#define rSP cpu.sp

#define CPU_LOCALS()                                                                               \
    uint16_t pc = cpu.pc;                                                                          \
    int32_t cl = cpu.cycles_left
#define SYNC_OUT() (cpu.pc = pc, cpu.cycles_left = cl)
#define SYNC_IN() (pc = cpu.pc, cl = cpu.cycles_left)
// A call-out with the state handed over and taken back.
#define CALLOUT(call)                                                                              \
    do {                                                                                           \
        SYNC_OUT();                                                                                \
        call;                                                                                      \
        SYNC_IN();                                                                                 \
    } while (0)

// Two bytes inside one 8 KB page and clear of the 0xFFFF rule read as one little-endian load.
inline uint16_t mem_read16(uint16_t address) {
    if constexpr (std::endian::native == std::endian::little) {
        if ((address & 0x1FFF) < 0x1FFE) [[likely]] {
            uint16_t v;
            std::memcpy(&v, mem.page_read[address >> 13] + (address & 0x1FFF), 2);
            return v;
        }
    }
    return uint16_t(mem_read(address) | mem_read(uint16_t(address + 1)) << 8);
}

#define FETCH8() mem_read(pc++)
#define FETCH16() (pc += 2, mem_read16(uint16_t(pc - 2)))
// Signed displacement fetch.
#define FETCHD() int8_t(mem_read(pc++))
// Address and value are evaluated before the state is handed over (they may fetch operands).
#define WR8(a, v)                                                                                  \
    do {                                                                                           \
        const uint16_t wr8_a = (a);                                                                \
        const uint8_t wr8_v = (v);                                                                 \
        SYNC_OUT();                                                                                \
        mem_write(wr8_a, wr8_v);                                                                   \
        SYNC_IN();                                                                                 \
    } while (0)
#define WR16(a, v)                                                                                 \
    do {                                                                                           \
        const uint16_t wr16_a = (a), wr16_v = (v);                                                 \
        SYNC_OUT();                                                                                \
        mem_write(wr16_a, uint8_t(wr16_v));                                                        \
        mem_write(uint16_t(wr16_a + 1), uint8_t(wr16_v >> 8));                                     \
        SYNC_IN();                                                                                 \
    } while (0)
#define PUSH16(v)                                                                                  \
    do {                                                                                           \
        const uint16_t push_v = (v);                                                               \
        SYNC_OUT();                                                                                \
        mem_write(--cpu.sp, uint8_t(push_v >> 8));                                                 \
        mem_write(--cpu.sp, uint8_t(push_v));                                                      \
        SYNC_IN();                                                                                 \
    } while (0)
#define POP16(dst)                                                                                 \
    do {                                                                                           \
        dst = mem_read16(cpu.sp);                                                                  \
        cpu.sp += 2;                                                                               \
    } while (0)

// An unprefixed opcode reached behind DD or FD: executed as written, its cost already charged
// from TSTATES_INDEX (the taken extras of conditional instructions it charges itself).
void cpu_exec_plain(uint8_t op);

// ---- 8-bit arithmetic; the flag rules leave bits 3 and 5 clear ----

inline void alu_add(uint8_t v) {
    const unsigned a = rA, r = a + v;
    rF = uint8_t(SZ_FLAGS[r & 0xFF] | ((a ^ v ^ r) & FLAG_H) | (((a ^ ~unsigned(v)) & (a ^ r) & 0x80) >> 5) |
                 (r >> 8));
    rA = uint8_t(r);
}

inline void alu_adc(uint8_t v) {
    const unsigned a = rA, r = a + v + (rF & FLAG_C);
    rF = uint8_t(SZ_FLAGS[r & 0xFF] | ((a ^ v ^ r) & FLAG_H) | (((a ^ ~unsigned(v)) & (a ^ r) & 0x80) >> 5) |
                 (r >> 8));
    rA = uint8_t(r);
}

inline uint8_t alu_sub_flags(unsigned a, unsigned v, unsigned r) {
    return uint8_t(SZ_FLAGS[r & 0xFF] | ((a ^ v ^ r) & FLAG_H) | (((a ^ v) & (a ^ r) & 0x80) >> 5) | FLAG_N |
                   ((r >> 8) & FLAG_C));
}

inline void alu_sub(uint8_t v) {
    const unsigned a = rA, r = a - v;
    rF = alu_sub_flags(a, v, r);
    rA = uint8_t(r);
}

inline void alu_sbc(uint8_t v) {
    const unsigned a = rA, r = a - v - (rF & FLAG_C);
    rF = alu_sub_flags(a, v, r);
    rA = uint8_t(r);
}

inline void alu_cp(uint8_t v) {
    const unsigned a = rA;
    rF = alu_sub_flags(a, v, a - v);
}

inline void alu_and(uint8_t v) {
    rA &= v;
    rF = SZP_FLAGS[rA] | FLAG_H;
}

inline void alu_xor(uint8_t v) {
    rA ^= v;
    rF = SZP_FLAGS[rA];
}

inline void alu_or(uint8_t v) {
    rA |= v;
    rF = SZP_FLAGS[rA];
}

inline uint8_t alu_inc(uint8_t v) {
    const uint8_t r = uint8_t(v + 1);
    rF = uint8_t(SZ_FLAGS[r] | (rF & FLAG_C) | (v == 0x7F ? FLAG_PV : 0) | ((v & 0x0F) == 0x0F ? FLAG_H : 0));
    return r;
}

inline uint8_t alu_dec(uint8_t v) {
    const uint8_t r = uint8_t(v - 1);
    rF = uint8_t(SZ_FLAGS[r] | (rF & FLAG_C) | FLAG_N | (v == 0x80 ? FLAG_PV : 0) |
                 ((v & 0x0F) == 0x00 ? FLAG_H : 0));
    return r;
}

// ADD HL,rr and its IX/IY forms: H from bit 11, C from bit 15, S, Z, P/V and bits 3, 5 kept.
inline uint16_t alu_add16(uint16_t a, uint16_t v) {
    const uint32_t r = uint32_t(a) + v;
    rF = uint8_t((rF & 0xEC) | (((a ^ v ^ r) >> 8) & FLAG_H) | (r >> 16));
    return uint16_t(r);
}

// ---- CB rotates and shifts: SZP of the result plus the new carry ----

inline uint8_t rot_rlc(uint8_t v) {
    const uint8_t r = uint8_t(v << 1 | v >> 7);
    rF = SZP_FLAGS[r] | (v >> 7);
    return r;
}
inline uint8_t rot_rrc(uint8_t v) {
    const uint8_t r = uint8_t(v >> 1 | v << 7);
    rF = SZP_FLAGS[r] | (v & 1);
    return r;
}
inline uint8_t rot_rl(uint8_t v) {
    const uint8_t r = uint8_t(v << 1 | (rF & FLAG_C));
    rF = SZP_FLAGS[r] | (v >> 7);
    return r;
}
inline uint8_t rot_rr(uint8_t v) {
    const uint8_t r = uint8_t(v >> 1 | (rF & FLAG_C) << 7);
    rF = SZP_FLAGS[r] | (v & 1);
    return r;
}
inline uint8_t rot_sla(uint8_t v) {
    const uint8_t r = uint8_t(v << 1);
    rF = SZP_FLAGS[r] | (v >> 7);
    return r;
}
inline uint8_t rot_sra(uint8_t v) {
    const uint8_t r = uint8_t((v >> 1) | (v & 0x80));
    rF = SZP_FLAGS[r] | (v & 1);
    return r;
}
inline uint8_t rot_sll(uint8_t v) {
    const uint8_t r = uint8_t(v << 1 | 1);
    rF = SZP_FLAGS[r] | (v >> 7);
    return r;
}
inline uint8_t rot_srl(uint8_t v) {
    const uint8_t r = uint8_t(v >> 1);
    rF = SZP_FLAGS[r] | (v & 1);
    return r;
}

// BIT b: Z and P/V when the bit is clear, S only for a set bit 7, H set, C kept.
inline void alu_bit(int b, uint8_t v) { rF = uint8_t(SZP_FLAGS[v & (1u << b)] | FLAG_H | (rF & FLAG_C)); }
