// DD and FD prefixes: HL replaced by IX or IY, (HL) by (IX+d), H and L by the index halves,
// and the DD CB / FD CB bit group. Opcodes the prefix does not change run as plain opcodes,
// charged their index-table cost: the plain cost and one more fetch for the prefix.
#include "cpu/cpu_internal.h"

namespace {

// Eight consecutive case labels for one body. The last has no colon, so a use reads like an
// ordinary label: CASES8(0x40): covers 0x40 to 0x47.
#define CASES8(b)                                                                                  \
    case b:                                                                                        \
    case b + 1:                                                                                    \
    case b + 2:                                                                                    \
    case b + 3:                                                                                    \
    case b + 4:                                                                                    \
    case b + 5:                                                                                    \
    case b + 6:                                                                                    \
    case b + 7

// DD CB d op / FD CB d op. `at` is the address of the DD or FD byte, for the message.
template <bool IS_FD>
void exec_index_cb(RegPair& x, uint16_t at, uint16_t& pc, int32_t& cl) {
    // In this group the displacement comes before the opcode, so it must be fetched first. It is
    // signed and the address wraps at 16 bits: an index of 0x8000 with d = 0xFE gives 0x7FFE.
    const uint8_t d = FETCH8();
    const uint16_t a = uint16_t(x.w + int8_t(d));
    const uint8_t op = FETCH8();
    cl -= TSTATES_INDEX_CB[op];
    uint8_t v;
    switch (op) {
        // Rotates, RES and SET are decoded for register field 6, the memory operand. They leave
        // the new byte in `v` and break to the one store after the switch.
        case 0x06: v = rot_rlc(mem_read(a)); break;
        case 0x0E: v = rot_rrc(mem_read(a)); break;
        case 0x16: v = rot_rl(mem_read(a)); break;
        case 0x1E: v = rot_rr(mem_read(a)); break;
        case 0x26: v = rot_sla(mem_read(a)); break;
        case 0x2E: v = rot_sra(mem_read(a)); break;
        case 0x36: v = rot_sll(mem_read(a)); break;
        case 0x3E: v = rot_srl(mem_read(a)); break;
        // Every BIT encoding tests the memory operand, whatever its register field says.
        CASES8(0x40): alu_bit(0, mem_read(a)); return;
        // BIT returns instead of breaking: it has nothing to write back, and `v` holds no value on
        // this path.
        CASES8(0x48): alu_bit(1, mem_read(a)); return;
        CASES8(0x50): alu_bit(2, mem_read(a)); return;
        CASES8(0x58): alu_bit(3, mem_read(a)); return;
        CASES8(0x60): alu_bit(4, mem_read(a)); return;
        CASES8(0x68): alu_bit(5, mem_read(a)); return;
        CASES8(0x70): alu_bit(6, mem_read(a)); return;
        CASES8(0x78): alu_bit(7, mem_read(a)); return;
        // RES b has opcode 0x86 + 8 * b and keeps all bits but b. 0x9E is b = 3, hence the mask
        // 0xF7.
        case 0x86: v = mem_read(a) & 0xFE; break;
        case 0x8E: v = mem_read(a) & 0xFD; break;
        case 0x96: v = mem_read(a) & 0xFB; break;
        case 0x9E: v = mem_read(a) & 0xF7; break;
        case 0xA6: v = mem_read(a) & 0xEF; break;
        case 0xAE: v = mem_read(a) & 0xDF; break;
        case 0xB6: v = mem_read(a) & 0xBF; break;
        case 0xBE: v = mem_read(a) & 0x7F; break;
        // SET b has opcode 0xC6 + 8 * b: 0xD6 is b = 2, hence 0x04.
        case 0xC6: v = mem_read(a) | 0x01; break;
        case 0xCE: v = mem_read(a) | 0x02; break;
        case 0xD6: v = mem_read(a) | 0x04; break;
        case 0xDE: v = mem_read(a) | 0x08; break;
        case 0xE6: v = mem_read(a) | 0x10; break;
        case 0xEE: v = mem_read(a) | 0x20; break;
        case 0xF6: v = mem_read(a) | 0x40; break;
        case 0xFE: v = mem_read(a) | 0x80; break;
        default:
            // Other register fields end here. All four bytes have been fetched and the cost
            // charged, but memory and registers stay as they were; the return keeps the unset `v`
            // from being stored.
            if (cpu.report_unrecognized)
                std::printf(IS_FD ? "[Z80 %lX] Unrecognized instruction: FD CB %02X %02X at PC=%04X\n"
                                  : "[Z80 %lX] Unrecognized instruction: DD CB %02X %02X at PC=%04X\n",
                            (unsigned long)cpu.cpu_tag, unsigned(d), unsigned(op), unsigned(at));
            return;
    }
    WR8(a, v);
}

#undef CASES8

// One body serves both prefixes, with the index pair chosen at compile time. It is entered with
// `pc` past the DD or FD byte, handles the opcodes whose meaning the prefix alters, and hands the
// rest to cpu_exec_plain.
template <bool IS_FD>
void exec_index() {
    // A reference into `cpu`, so changes to the index register take effect at once and need no
    // copying back.
    RegPair& x = IS_FD ? cpu.iy : cpu.ix;
    CPU_LOCALS();
    const uint8_t op = FETCH8();
    // Charged here for all opcodes, including those passed on to cpu_exec_plain, which charges no
    // table cost for the opcode itself.
    cl -= TSTATES_INDEX[op];

#define rXH x.b.h
#define rXL x.b.l
// Fetches the displacement byte as a side effect, so it may be expanded just once per instruction.
// The macros and cases below therefore keep the address in `a`, above all where they read and then
// write it.
#define XD() uint16_t(x.w + FETCHD())
// These three macros are whole blocks, which is why their uses carry no semicolon before the
// break.
#define LD_R_XD(dst)                                                                               \
    {                                                                                              \
        const uint16_t a = XD();                                                                   \
        dst = mem_read(a);                                                                         \
    }
#define LD_XD_R(src)                                                                               \
    {                                                                                              \
        const uint16_t a = XD();                                                                   \
        WR8(a, src);                                                                               \
    }
#define ALU_XD(fn)                                                                                 \
    {                                                                                              \
        const uint16_t a = XD();                                                                   \
        fn(mem_read(a));                                                                           \
    }

    switch (op) {
        case 0x09: x.w = alu_add16(x.w, rBC); break;
        case 0x19: x.w = alu_add16(x.w, rDE); break;
        // ADD IX,IX doubles the index register: the prefix replaces HL on both sides, so HL takes
        // no part in the sum.
        case 0x29: x.w = alu_add16(x.w, x.w); break;
        case 0x39: x.w = alu_add16(x.w, rSP); break;
        case 0x21: x.w = FETCH16(); break;
        case 0x22: WR16(FETCH16(), x.w); break;
        case 0x2A: x.w = mem_read16(FETCH16()); break;
        // The 16-bit INC and DEC leave the flags alone and wrap, 0xFFFF to 0, whereas the 8-bit
        // forms on the halves go through the ALU helpers.
        case 0x23: ++x.w; break;
        case 0x2B: --x.w; break;
        case 0x24: rXH = alu_inc(rXH); break;
        case 0x25: rXH = alu_dec(rXH); break;
        case 0x26: rXH = FETCH8(); break;
        case 0x2C: rXL = alu_inc(rXL); break;
        case 0x2D: rXL = alu_dec(rXL); break;
        case 0x2E: rXL = FETCH8(); break;
        case 0x34: {
            // The operand is read and written back through one address; a second XD() would take
            // the following opcode byte for a displacement.
            const uint16_t a = XD();
            const uint8_t v = alu_inc(mem_read(a));
            WR8(a, v);
        } break;
        case 0x35: {
            const uint16_t a = XD();
            const uint8_t v = alu_dec(mem_read(a));
            WR8(a, v);
        } break;
        case 0x36: {  // LD (IX+d),n: the displacement comes first
            const uint16_t a = XD();
            const uint8_t n = FETCH8();
            WR8(a, n);
        } break;

        // From here to 0x7E are the loads that name H, L or (HL). Loads between the other
        // registers, such as LD B,C, are missing on purpose and fall to the default.
        case 0x44: rB = rXH; break;
        case 0x45: rB = rXL; break;
        case 0x46: LD_R_XD(rB) break;
        case 0x4C: rC = rXH; break;
        case 0x4D: rC = rXL; break;
        case 0x4E: LD_R_XD(rC) break;
        case 0x54: rD = rXH; break;
        case 0x55: rD = rXL; break;
        case 0x56: LD_R_XD(rD) break;
        case 0x5C: rE = rXH; break;
        case 0x5D: rE = rXL; break;
        case 0x5E: LD_R_XD(rE) break;
        case 0x60: rXH = rB; break;
        case 0x61: rXH = rC; break;
        case 0x62: rXH = rD; break;
        case 0x63: rXH = rE; break;
        case 0x64: break;
        case 0x65: rXH = rXL; break;
        // With a memory operand the register is the real H, not the index half, because the prefix
        // replaces just (HL) here. The same holds for L in 0x6E and for the stores 0x74 and 0x75.
        case 0x66: LD_R_XD(rH) break;
        case 0x67: rXH = rA; break;
        case 0x68: rXL = rB; break;
        case 0x69: rXL = rC; break;
        case 0x6A: rXL = rD; break;
        case 0x6B: rXL = rE; break;
        case 0x6C: rXL = rXH; break;
        case 0x6D: break;
        case 0x6E: LD_R_XD(rL) break;
        case 0x6F: rXL = rA; break;
        case 0x70: LD_XD_R(rB) break;
        case 0x71: LD_XD_R(rC) break;
        case 0x72: LD_XD_R(rD) break;
        case 0x73: LD_XD_R(rE) break;
        case 0x74: LD_XD_R(rH) break;
        case 0x75: LD_XD_R(rL) break;
        case 0x77: LD_XD_R(rA) break;
        case 0x7C: rA = rXH; break;
        case 0x7D: rA = rXL; break;
        case 0x7E: LD_R_XD(rA) break;

        // Arithmetic follows the same split: H and L become the index halves, and (HL) becomes the
        // displaced address. For DD 86 05 with IX = 0x4000, the byte at 0x4005 is added to A.
        case 0x84: alu_add(rXH); break;
        case 0x85: alu_add(rXL); break;
        case 0x86: ALU_XD(alu_add) break;
        case 0x8C: alu_adc(rXH); break;
        case 0x8D: alu_adc(rXL); break;
        case 0x8E: ALU_XD(alu_adc) break;
        case 0x94: alu_sub(rXH); break;
        case 0x95: alu_sub(rXL); break;
        case 0x96: ALU_XD(alu_sub) break;
        case 0x9C: alu_sbc(rXH); break;
        case 0x9D: alu_sbc(rXL); break;
        case 0x9E: ALU_XD(alu_sbc) break;
        case 0xA4: alu_and(rXH); break;
        case 0xA5: alu_and(rXL); break;
        case 0xA6: ALU_XD(alu_and) break;
        case 0xAC: alu_xor(rXH); break;
        case 0xAD: alu_xor(rXL); break;
        case 0xAE: ALU_XD(alu_xor) break;
        case 0xB4: alu_or(rXH); break;
        case 0xB5: alu_or(rXL); break;
        case 0xB6: ALU_XD(alu_or) break;
        case 0xBC: alu_cp(rXH); break;
        case 0xBD: alu_cp(rXL); break;
        case 0xBE: ALU_XD(alu_cp) break;

        // `pc` is now past the prefix and the CB byte, so pc - 2 is the address of the prefix.
        // `pc` and `cl` go by reference because two more bytes are fetched and a second cost is
        // charged on them.
        case 0xCB: exec_index_cb<IS_FD>(x, uint16_t(pc - 2), pc, cl); break;

        case 0xE1: POP16(x.w); break;
        case 0xE3: {  // EX (SP),IX
            // Exchanges through memory with SP unchanged. The stacked bytes are saved before being
            // overwritten, and the index register is assigned last because both its halves are
            // still to be written. The high byte's address wraps from 0xFFFF to 0.
            const uint16_t s = rSP;
            const uint8_t lo = mem_read(s);
            WR8(s, rXL);
            const uint8_t hi = mem_read(uint16_t(s + 1));
            WR8(uint16_t(s + 1), rXH);
            x.w = uint16_t(lo | hi << 8);
        } break;
        case 0xE5: PUSH16(x.w); break;
        // Jumps to the value of the index register itself; despite the usual JP (IX) spelling, no
        // memory is read and no displacement is fetched.
        case 0xE9: pc = x.w; break;
        case 0xF9: rSP = x.w; break;

        case 0xDD:
        // In a run of prefixes the last one decides: DD FD 21 loads IY, since the FD byte is
        // fetched again as a prefix of its own.
        case 0xFD: --pc; break;  // doubled prefix: the first is a fetch alone, the second starts the instruction
        case 0xED:
            if (IS_FD)
                std::printf("Unrecognized instruction: FD %02X at PC=%04X\n", 0xEDu, unsigned(uint16_t(pc - 2)));
            else if (cpu.report_unrecognized)
                std::printf("[Z80 %lX] Unrecognized instruction: DD %02X at PC=%04X\n", (unsigned long)cpu.cpu_tag,
                            0xEDu, unsigned(uint16_t(pc - 2)));
            break;

        // cpu_exec_plain works on its own copies of `pc` and the budget, taken from `cpu`. Ours
        // must be stored before the call and reloaded after it; otherwise it would fetch operands
        // from a stale `pc`, and the SYNC_OUT below would overwrite its jumps. DD 78, for
        // instance, runs here as LD A,B.
        default: CALLOUT(cpu_exec_plain(op)); break;
    }
    SYNC_OUT();

#undef rXH
#undef rXL
#undef XD
#undef LD_R_XD
#undef LD_XD_R
#undef ALU_XD
}

} // namespace

void cpu_exec_dd() { exec_index<false>(); }
void cpu_exec_fd() { exec_index<true>(); }
