// ED prefix: 16-bit arithmetic with carry, port I/O through C, interrupt control, I and R,
// RLD/RRD, the block instructions and the machine's trap opcode ED FE.
#include "cpu/cpu_internal.h"

namespace {

// ADC HL,rr / SBC HL,rr: S and Z from all 16 bits, H from bit 11, bits 3 and 5 clear.
inline void adc16(uint16_t v) {
    // The sum is made in 32 bits so that the carry out lands in bit 16: the largest case, 0xFFFF +
    // 0xFFFF + 1, is 0x1FFFF, and r >> 16 is directly the new C flag.
    const uint32_t a = rHL, r = a + v + (rF & FLAG_C);
    // a ^ v ^ r has a one wherever a carry came in, so bit 12 shifted down by 8 is H. Overflow
    // needs operands of equal sign and a result of the other; bit 15 shifted by 13 falls on P/V.
    // HL = 0x7FFF plus 1 gives 0x8000 with S, H and P/V set, F = 0x94.
    rF = uint8_t(((r >> 8) & FLAG_S) | ((r & 0xFFFF) ? 0 : FLAG_Z) | (((a ^ v ^ r) >> 8) & FLAG_H) |
                 (((a ^ ~uint32_t(v)) & (a ^ r) & 0x8000) >> 13) | (r >> 16));
    rHL = uint16_t(r);
}

inline void sbc16(uint16_t v) {
    // A borrow wraps the 32-bit value and sets all the upper bits, so C has to be masked out of r
    // >> 16 here, unlike in adc16. HL = 0 minus 1 leaves HL = 0xFFFF and F = 0x93: S, H, N and C.
    const uint32_t a = rHL, r = a - v - (rF & FLAG_C);
    rF = uint8_t(((r >> 8) & FLAG_S) | ((r & 0xFFFF) ? 0 : FLAG_Z) | (((a ^ v ^ r) >> 8) & FLAG_H) |
                 (((a ^ v) & (a ^ r) & 0x8000) >> 13) | FLAG_N | ((r >> 16) & FLAG_C));
    rHL = uint16_t(r);
}

// The block instructions. The repeating forms loop here against the budget, each iteration
// fetching both bytes again (TSTATES_BLOCK_REPEAT, TSTATES_BLOCK_LAST for the one that
// finishes); when the budget runs out first, pc goes back to the ED byte so the instruction
// resumes after the tick.

template <int DIR, bool REPEAT>
void block_ld(uint16_t& pc, int32_t& cl) {
    for (;;) {
        // One byte is read and written before the next is read, so overlapping copies spread data.
        // With HL = 0x8000, DE = 0x8001 and BC = 3, the byte at 0x8000 fills 0x8001 to 0x8003.
        const uint8_t v = mem_read(rHL);
        WR8(rDE, v);
        rHL = uint16_t(rHL + DIR);
        rDE = uint16_t(rDE + DIR);
        // The count drops before it is tested, so BC = 0 at the start wraps to 0xFFFF and means
        // 65536 bytes.
        --rBC;
        if (!REPEAT) {
            // 0xE9 keeps S, Z, C and bits 3 and 5 and clears H, P/V and N; P/V then tells whether
            // BC still counts.
            rF = uint8_t((rF & 0xE9) | (rBC ? FLAG_PV : 0));
            return;
        }
        // The repeat cost is charged first and swapped for the final one below if this pass turns
        // out to be the last.
        cl -= TSTATES_BLOCK_REPEAT;
        if (rBC == 0) {
            cl += TSTATES_BLOCK_REPEAT - TSTATES_BLOCK_LAST;
            rF &= 0xE9;
            return;
        }
        // Tested after BC, so a finished copy is not rewound even with the budget gone. HL, DE and
        // BC already hold the progress; stepping back over the two opcode bytes is all a resume
        // needs.
        if (cl <= 0) {
            pc = uint16_t(pc - 2);
            rF = uint8_t((rF & 0xE9) | FLAG_N);
            return;
        }
    }
}

template <int DIR, bool REPEAT>
void block_cp(uint16_t& pc, int32_t& cl) {
    for (;;) {
        // A is compared, not changed. The unsigned difference may wrap, so its low byte is what
        // decides S, Z and the match.
        const unsigned a = rA, v = mem_read(rHL), r = a - v;
        rHL = uint16_t(rHL + DIR);
        --rBC;
        rF = uint8_t((rF & FLAG_C) | FLAG_N | SZ_FLAGS[r & 0xFF] | ((a ^ v ^ r) & FLAG_H) |
                     (rBC ? FLAG_PV : 0));
        if (!REPEAT) return;
        cl -= TSTATES_BLOCK_REPEAT;
        // Ends on a count of zero or on a match, and the flags tell them apart. Searching 0x40,
        // 0x41 for A = 0x41 with BC = 5 stops with BC = 3, HL one past the match, and both Z and
        // P/V set.
        if (rBC == 0 || (r & 0xFF) == 0) {
            cl += TSTATES_BLOCK_REPEAT - TSTATES_BLOCK_LAST;
            return;
        }
        if (cl <= 0) {
            pc = uint16_t(pc - 2);
            return;
        }
    }
}

template <int DIR, bool REPEAT>
void block_in(uint16_t& pc, int32_t& cl) {
    for (;;) {
        uint8_t v;
        // The port is read before HL and B move, so the handler sees the values from the start of
        // the pass.
        CALLOUT(v = io_in(rC));
        WR8(rHL, v);
        rHL = uint16_t(rHL + DIR);
        --rB;
        if (!REPEAT) {
            // N is set, with Z added once B reaches zero; the other flags are cleared. B = 0 at
            // entry wraps to 255 and gives 256 passes in the repeating form.
            rF = rB ? 0x02 : 0x42;
            return;
        }
        cl -= TSTATES_BLOCK_REPEAT;
        if (rB == 0) {
            cl += TSTATES_BLOCK_REPEAT - TSTATES_BLOCK_LAST;
            rF = 0x42;
            return;
        }
        if (cl <= 0) {
            pc = uint16_t(pc - 2);
            rF = 0x02;
            return;
        }
    }
}

template <int DIR, bool REPEAT>
void block_out(uint16_t& pc, int32_t& cl) {
    for (;;) {
        const uint8_t v = mem_read(rHL);
        rHL = uint16_t(rHL + DIR);
        CALLOUT(io_out(rC, v));
        --rB;
        // Uses L after HL has moved, so the step above must come first. A byte of 0xF0 with the
        // new L = 0x10 sums to 0x100 and sets k, which adds H and C to the flags (0x13 instead of
        // 0x02).
        const bool k = v + rL > 0xFF;
        if (!REPEAT) {
            rF = uint8_t((k ? 0x13 : 0x02) | (rB ? 0 : 0x40));
            return;
        }
        cl -= TSTATES_BLOCK_REPEAT;
        if (rB == 0) {
            cl += TSTATES_BLOCK_REPEAT - TSTATES_BLOCK_LAST;
            rF = k ? 0x53 : 0x42;
            return;
        }
        if (cl <= 0) {
            pc = uint16_t(pc - 2);
            rF = k ? 0x13 : 0x02;
            return;
        }
    }
}

} // namespace

// The byte goes through `v` so that the flags come from what was read, and IN C,(C) can overwrite
// the port number once the read is over. Carry is kept.
#define ED_IN(op, dst)                                                                             \
    case op: {                                                                                     \
        uint8_t v;                                                                                 \
        CALLOUT(v = io_in(rC));                                                                    \
        dst = v;                                                                                   \
        rF = uint8_t(SZP_FLAGS[v] | (rF & FLAG_C));                                                \
    } break;
#define ED_OUT(op, src)                                                                            \
    case op: CALLOUT(io_out(rC, src)); break;

void cpu_exec_ed() {
    CPU_LOCALS();
    const uint8_t op = FETCH8();
    cl -= TSTATES_ED[op];
    switch (op) {
        ED_IN(0x40, rB)
        ED_IN(0x48, rC)
        ED_IN(0x50, rD)
        ED_IN(0x58, rE)
        ED_IN(0x60, rH)
        ED_IN(0x68, rL)
        ED_IN(0x78, rA)
        case 0x70: {  // IN (C): flags only
            uint8_t v;
            CALLOUT(v = io_in(rC));
            rF = uint8_t(SZP_FLAGS[v] | (rF & FLAG_C));
        } break;
        ED_OUT(0x41, rB)
        ED_OUT(0x49, rC)
        ED_OUT(0x51, rD)
        ED_OUT(0x59, rE)
        ED_OUT(0x61, rH)
        ED_OUT(0x69, rL)
        ED_OUT(0x79, rA)

        case 0x42: sbc16(rBC); break;
        case 0x52: sbc16(rDE); break;
        // The operand is passed by value, so HL minus itself leaves just the carry: 0x0000 with C
        // clear, 0xFFFF with C set.
        case 0x62: sbc16(rHL); break;
        case 0x72: sbc16(rSP); break;
        case 0x4A: adc16(rBC); break;
        case 0x5A: adc16(rDE); break;
        case 0x6A: adc16(rHL); break;
        case 0x7A: adc16(rSP); break;

        case 0x43: WR16(FETCH16(), rBC); break;
        case 0x53: WR16(FETCH16(), rDE); break;
        case 0x63: WR16(FETCH16(), rHL); break;
        case 0x73: WR16(FETCH16(), rSP); break;
        case 0x4B: rBC = mem_read16(FETCH16()); break;
        case 0x5B: rDE = mem_read16(FETCH16()); break;
        case 0x6B: rHL = mem_read16(FETCH16()); break;
        case 0x7B: rSP = mem_read16(FETCH16()); break;

        case 0x44: {  // NEG
            // The old value is needed for the flags: C is set unless it was 0, and P/V only for
            // 0x80, which negates to itself.
            const uint8_t old = rA;
            rA = uint8_t(-old);
            rF = uint8_t(SZ_FLAGS[rA] | ((old ^ rA) & FLAG_H) | FLAG_N | (old ? FLAG_C : 0) |
                         (old == 0x80 ? FLAG_PV : 0));
        } break;
        case 0x45:  // RETN
            // Undoes the NMI entry in cpu_interrupt, which saved IFF1 in IFF2 and cleared IFF1.
            cpu.int_state = uint8_t((cpu.int_state & ~INTF_IFF1) | ((cpu.int_state & INTF_IFF2) ? INTF_IFF1 : 0));
            POP16(pc);
            break;
        case 0x4D: POP16(pc); break;  // RETI: no device listens for it
        // IM 0 is the state with neither mode bit set. The other two clear both bits before
        // setting theirs, since cpu_interrupt tests IM2 first and a leftover bit would win.
        case 0x46: cpu.int_state &= uint8_t(~(INTF_IM1 | INTF_IM2)); break;
        case 0x56: cpu.int_state = uint8_t((cpu.int_state & ~(INTF_IM1 | INTF_IM2)) | INTF_IM1); break;
        case 0x5E: cpu.int_state = uint8_t((cpu.int_state & ~(INTF_IM1 | INTF_IM2)) | INTF_IM2); break;
        case 0x47: cpu.i = rA; break;
        case 0x4F: break;  // LD R,A: R is derived from the budget, nothing to store
        case 0x57:  // LD A,I
            rA = cpu.i;
            rF = uint8_t(SZ_FLAGS[rA] | (rF & FLAG_C) | ((cpu.int_state & INTF_IFF2) ? FLAG_PV : 0));
            break;
        case 0x5F:  // LD A,R: a free-running counter tied to the budget
            cpu.r = uint8_t(cpu.r + 1);
            // `cl` falls as time passes, so subtracting it makes the value rise; the increment
            // above keeps two reads at an equal budget from returning the same number.
            rA = uint8_t(cpu.r - cl);
            rF = uint8_t(SZ_FLAGS[rA] | (rF & FLAG_C) | ((cpu.int_state & INTF_IFF2) ? FLAG_PV : 0));
            break;
        case 0x67: {  // RRD
            const uint16_t a = rHL;
            const uint8_t m = mem_read(a);
            // Memory is written while A still holds its old low digit. A = 0x12 and (HL) = 0x34
            // become A = 0x14 and (HL) = 0x23.
            WR8(a, uint8_t(rA << 4 | m >> 4));
            rA = uint8_t((rA & 0xF0) | (m & 0x0F));
            rF = uint8_t(SZP_FLAGS[rA] | (rF & FLAG_C));
        } break;
        case 0x6F: {  // RLD
            const uint16_t a = rHL;
            const uint8_t m = mem_read(a);
            // The digits move the other way: A = 0x12 and (HL) = 0x34 become A = 0x13 and (HL) =
            // 0x42.
            WR8(a, uint8_t(m << 4 | (rA & 0x0F)));
            rA = uint8_t((rA & 0xF0) | (m >> 4));
            rF = uint8_t(SZP_FLAGS[rA] | (rF & FLAG_C));
        } break;

        // In these opcodes bit 3 selects the downward direction and bit 4 the repeating form,
        // which become the template arguments.
        case 0xA0: block_ld<1, false>(pc, cl); break;
        case 0xA8: block_ld<-1, false>(pc, cl); break;
        case 0xB0: block_ld<1, true>(pc, cl); break;
        case 0xB8: block_ld<-1, true>(pc, cl); break;
        case 0xA1: block_cp<1, false>(pc, cl); break;
        case 0xA9: block_cp<-1, false>(pc, cl); break;
        case 0xB1: block_cp<1, true>(pc, cl); break;
        case 0xB9: block_cp<-1, true>(pc, cl); break;
        case 0xA2: block_in<1, false>(pc, cl); break;
        case 0xAA: block_in<-1, false>(pc, cl); break;
        case 0xB2: block_in<1, true>(pc, cl); break;
        case 0xBA: block_in<-1, true>(pc, cl); break;
        case 0xA3: block_out<1, false>(pc, cl); break;
        case 0xAB: block_out<-1, false>(pc, cl); break;
        case 0xB3: block_out<1, true>(pc, cl); break;
        case 0xBB: block_out<-1, true>(pc, cl); break;

        case 0xED: --pc; break;  // doubled prefix: the second ED starts the instruction
        case 0xFE: CALLOUT(machine_trap()); break;

        default:
            // Whether or not it is reported, an unknown code acts as a two-byte instruction that
            // costs its table entry and changes no register.
            if (cpu.report_unrecognized)
                std::printf("[Z80 %lX] Unrecognized instruction: ED %02X at PC=%04X\n", (unsigned long)cpu.cpu_tag,
                            unsigned(op), unsigned(uint16_t(pc - 2)));
            break;
    }
    SYNC_OUT();
}
