// Constant tables of the Z80 core: byte flags (S, Z, parity), the decimal adjust and the
// T-state cost of every opcode per prefix level. Every lookup is one indexed load; being
// constexpr, a lookup with a constant index folds into the code.
#pragma once

#include <array>
#include <cstdint>

// Wait states per M1 cycle. Every MSX holds the Z80 for one more T-state in each opcode fetch
// (prefix bytes included); the CP/M host of the exerciser runs a bare Z80. The cost tables
// include the wait, so the CPU objects are compiled once per timing (src/CMakeLists.txt) and
// an instruction's cost stays one constant.
#ifndef CPU_M1_WAIT
#error "CPU_M1_WAIT (0 for a bare Z80, 1 for the MSX) must be defined for the Z80 core"
#endif
inline constexpr int M1_WAIT = CPU_M1_WAIT;
static_assert(M1_WAIT == 0 || M1_WAIT == 1);

inline constexpr uint8_t FLAG_S = 0x80;
inline constexpr uint8_t FLAG_Z = 0x40;
inline constexpr uint8_t FLAG_5 = 0x20;
inline constexpr uint8_t FLAG_H = 0x10;
inline constexpr uint8_t FLAG_3 = 0x08;
inline constexpr uint8_t FLAG_PV = 0x04;
inline constexpr uint8_t FLAG_N = 0x02;
inline constexpr uint8_t FLAG_C = 0x01;

using ByteTable = std::array<uint8_t, 256>;

// Generators, evaluated at compile time.
namespace cpu_tables_detail {

constexpr ByteTable make_sz() {
    ByteTable t{};
    for (int v = 0; v < 256; ++v) t[v] = uint8_t((v & 0x80 ? FLAG_S : 0) | (v == 0 ? FLAG_Z : 0));
    return t;
}

constexpr ByteTable make_szp() {
    ByteTable t = make_sz();
    for (int v = 0; v < 256; ++v) {
        int ones = 0;
        for (int b = 0; b < 8; ++b) ones += (v >> b) & 1;
        if ((ones & 1) == 0) t[v] |= FLAG_PV;
    }
    return t;
}

constexpr std::array<uint16_t, 2048> make_daa() {
    const ByteTable szp = make_szp();
    std::array<uint16_t, 2048> t{};
    for (int index = 0; index < 2048; ++index) {
        const int a = index & 0xFF;
        const bool c = index & 0x100, h = index & 0x200, n = index & 0x400;
        int correction = 0;
        bool new_c = false;
        if (h || (a & 0x0F) > 9) correction = 0x06;
        if (c || a > 0x99) {
            correction += 0x60;
            new_c = true;
        }
        const int result = (n ? a - correction : a + correction) & 0xFF;
        const bool new_h = n ? (h && (a & 0x0F) < 6) : (a & 0x0F) > 9;
        const int f = szp[result] | (result & (FLAG_5 | FLAG_3)) | (new_h ? FLAG_H : 0) |
                      (n ? FLAG_N : 0) | (new_c ? FLAG_C : 0);
        t[index] = uint16_t(result << 8 | f);
    }
    return t;
}

constexpr ByteTable make_cb() {
    ByteTable t{};
    for (int op = 0; op < 256; ++op) {
        if ((op & 7) != 6) t[op] = 8;
        else t[op] = (op >= 0x40 && op < 0x80) ? 12 : 15;
    }
    return t;
}

constexpr ByteTable make_ed() {
    constexpr uint8_t rows[6][16] = {
        {12, 12, 15, 20, 8, 14, 8, 9, 12, 12, 15, 20, 0, 14, 0, 9},  // 4x
        {12, 12, 15, 20, 0, 0, 8, 9, 12, 12, 15, 20, 0, 0, 8, 9},    // 5x
        {12, 12, 15, 20, 0, 0, 0, 18, 12, 12, 15, 20, 0, 0, 0, 18},  // 6x
        {12, 0, 15, 20, 0, 0, 0, 0, 12, 12, 15, 20, 0, 0, 0, 0},     // 7x
        {16, 16, 16, 16, 0, 0, 0, 0, 16, 16, 16, 16, 0, 0, 0, 0},    // Ax
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},            // Bx: charged per iteration
    };
    constexpr int row_of[6] = {0x4, 0x5, 0x6, 0x7, 0xA, 0xB};
    ByteTable t{};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 16; ++c) t[row_of[r] << 4 | c] = rows[r][c];
    return t;
}

// The bare Z80's costs (no wait states), the wait added below.
inline constexpr ByteTable TSTATES_BASE_BARE = {
    4,  10, 7,  6,  4,  4,  7,  4,  4,  11, 7,  6,  4,  4,  7,  4,   // 0x
    8,  10, 7,  6,  4,  4,  7,  4,  12, 11, 7,  6,  4,  4,  7,  4,   // 1x
    7,  10, 16, 6,  4,  4,  7,  4,  7,  11, 16, 6,  4,  4,  7,  4,   // 2x
    7,  10, 13, 6,  11, 11, 10, 4,  7,  11, 13, 6,  4,  4,  7,  4,   // 3x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 4x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 5x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 6x
    7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4,   // 7x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 8x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 9x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // Ax
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // Bx
    5,  10, 10, 10, 10, 11, 7,  11, 5,  10, 10, 0,  10, 17, 7,  11,  // Cx
    5,  10, 10, 11, 10, 11, 7,  11, 5,  4,  10, 11, 10, 0,  7,  11,  // Dx
    5,  10, 10, 19, 10, 11, 7,  11, 5,  4,  10, 4,  10, 0,  7,  11,  // Ex
    5,  10, 10, 4,  10, 11, 7,  11, 5,  6,  10, 4,  10, 0,  7,  11,  // Fx
};

// The instructions DD and FD change; 0 where the prefix leaves the opcode as it is (see
// make_index below) and for DD CB, DD ED and a doubled prefix.
inline constexpr ByteTable TSTATES_INDEX_CHANGED = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  15, 0,  0,  0,  0,  0,  0,   // 0x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  15, 0,  0,  0,  0,  0,  0,   // 1x
    0,  14, 20, 10, 9,  9,  9,  0,  0,  15, 20, 10, 9,  9,  9,  0,   // 2x
    0,  0,  0,  0,  23, 23, 19, 0,  0,  15, 0,  0,  0,  0,  0,  0,   // 3x
    0,  0,  0,  0,  9,  9,  19, 0,  0,  0,  0,  0,  9,  9,  19, 0,   // 4x
    0,  0,  0,  0,  9,  9,  19, 0,  0,  0,  0,  0,  9,  9,  19, 0,   // 5x
    9,  9,  9,  9,  9,  9,  19, 9,  9,  9,  9,  9,  9,  9,  19, 9,   // 6x
    19, 19, 19, 19, 19, 19, 19, 19, 0,  0,  0,  0,  9,  9,  19, 0,   // 7x
    0,  0,  0,  0,  9,  9,  19, 0,  0,  0,  0,  0,  9,  9,  19, 0,   // 8x
    0,  0,  0,  0,  9,  9,  19, 0,  0,  0,  0,  0,  9,  9,  19, 0,   // 9x
    0,  0,  0,  0,  9,  9,  19, 0,  0,  0,  0,  0,  9,  9,  19, 0,   // Ax
    0,  0,  0,  0,  9,  9,  19, 0,  0,  0,  0,  0,  9,  9,  19, 0,   // Bx
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // Cx
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // Dx
    0,  14, 0,  23, 0,  15, 0,  0,  0,  8,  0,  0,  0,  0,  0,  0,   // Ex
    0,  0,  0,  0,  0,  0,  0,  0,  0,  10, 0,  0,  0,  0,  0,  0,   // Fx
};

constexpr ByteTable make_index_cb() {
    ByteTable t{};
    for (int op = 0; op < 256; ++op) {
        if (op >= 0x40 && op < 0x80) t[op] = 20;
        else if ((op & 7) == 6) t[op] = 23;
    }
    return t;
}

// The wait of `fetches` M1 cycles added to every entry that has a cost (the others are not
// implemented or charged elsewhere).
constexpr ByteTable with_wait(ByteTable t, int fetches) {
    for (uint8_t& v : t)
        if (v) v = uint8_t(v + fetches * M1_WAIT);
    return t;
}

// Behind DD or FD, an opcode the prefix does not change runs as the plain instruction and the
// prefix is one more fetch: the plain cost plus 4, and the wait of both M1 cycles. Of a doubled
// prefix the first is such a fetch alone (the second starts the instruction). DD CB charges
// its whole cost from its own table; DD ED is not implemented.
constexpr ByteTable make_index() {
    ByteTable t = with_wait(TSTATES_INDEX_CHANGED, 2);
    for (int op = 0; op < 256; ++op) {
        if (TSTATES_INDEX_CHANGED[op] || op == 0xCB || op == 0xED) continue;
        t[op] = uint8_t(op == 0xDD || op == 0xFD ? 4 + M1_WAIT : TSTATES_BASE_BARE[op] + 4 + 2 * M1_WAIT);
    }
    return t;
}

} // namespace cpu_tables_detail

// S and Z of a byte; never bits 3 and 5.
inline constexpr ByteTable SZ_FLAGS = cpu_tables_detail::make_sz();
// SZ_FLAGS plus P/V for even parity.
inline constexpr ByteTable SZP_FLAGS = cpu_tables_detail::make_szp();
// Indexed by A | C << 8 | H << 9 | N << 10 (flags before DAA); A in the high byte, F in the low.
inline constexpr std::array<uint16_t, 2048> DAA_AF = cpu_tables_detail::make_daa();
// T-states per opcode, the M1 waits of the whole instruction included. Prefix bytes cost 0 at
// the level that reaches them (the next level charges the whole instruction); conditional
// instructions list their not-taken cost; repeating block instructions and everything not
// implemented list 0.
inline constexpr ByteTable TSTATES_BASE = cpu_tables_detail::with_wait(cpu_tables_detail::TSTATES_BASE_BARE, 1);
inline constexpr ByteTable TSTATES_CB = cpu_tables_detail::with_wait(cpu_tables_detail::make_cb(), 2);
inline constexpr ByteTable TSTATES_ED = cpu_tables_detail::with_wait(cpu_tables_detail::make_ed(), 2);
inline constexpr ByteTable TSTATES_INDEX = cpu_tables_detail::make_index();
inline constexpr ByteTable TSTATES_INDEX_CB = cpu_tables_detail::with_wait(cpu_tables_detail::make_index_cb(), 2);
// A repeating block instruction fetches both its bytes again for every iteration: each costs
// TSTATES_BLOCK_REPEAT, the one that finishes TSTATES_BLOCK_LAST.
inline constexpr int32_t TSTATES_BLOCK_REPEAT = 21 + 2 * M1_WAIT;
inline constexpr int32_t TSTATES_BLOCK_LAST = 16 + 2 * M1_WAIT;
