// CB prefix: rotates and shifts (SLL included), BIT, RES and SET on registers and (HL).
#include "cpu/cpu_internal.h"

// Eight encodings of one operation: B, C, D, E, H, L, (HL), A.
#define CB_ROT(base, fn)                                                                           \
    case base + 0: rB = fn(rB); break;                                                             \
    case base + 1: rC = fn(rC); break;                                                             \
    case base + 2: rD = fn(rD); break;                                                             \
    case base + 3: rE = fn(rE); break;                                                             \
    case base + 4: rH = fn(rH); break;                                                             \
    case base + 5: rL = fn(rL); break;                                                             \
    case base + 6: {                                                                               \
        const uint16_t a = rHL;                                                                    \
        const uint8_t v = fn(mem_read(a));                                                         \
        WR8(a, v);                                                                                 \
    } break;                                                                                       \
    case base + 7: rA = fn(rA); break;

// Builds the eight cases of BIT b. The outcome can leave alu_bit through the flags alone: no case
// assigns its operand, and the (HL) form reads memory without a write. `base` must be 0x40 + 8 * b
// for the opcode to match the bit. BIT 3,(HL), for example, has base 0x58 and operand 6, so it is
// opcode 0x5E.
#define CB_BIT(base, b)                                                                            \
    case base + 0: alu_bit(b, rB); break;                                                          \
    case base + 1: alu_bit(b, rC); break;                                                          \
    case base + 2: alu_bit(b, rD); break;                                                          \
    case base + 3: alu_bit(b, rE); break;                                                          \
    case base + 4: alu_bit(b, rH); break;                                                          \
    case base + 5: alu_bit(b, rL); break;                                                          \
    case base + 6: alu_bit(b, mem_read(rHL)); break;                                               \
    case base + 7: alu_bit(b, rA); break;

// Clears bit b by masking and leaves rF alone, as RES changes no flags on the Z80. The complement
// is taken on a 32-bit unsigned, so the cast cuts the mask back to a byte: b = 3 gives 0xF7, and
// an operand of 0xFF becomes 0xF7. The (HL) case copies the address first, then reads and writes
// back through that one copy.
#define CB_RES(base, b)                                                                            \
    case base + 0: rB &= uint8_t(~(1u << b)); break;                                               \
    case base + 1: rC &= uint8_t(~(1u << b)); break;                                               \
    case base + 2: rD &= uint8_t(~(1u << b)); break;                                               \
    case base + 3: rE &= uint8_t(~(1u << b)); break;                                               \
    case base + 4: rH &= uint8_t(~(1u << b)); break;                                               \
    case base + 5: rL &= uint8_t(~(1u << b)); break;                                               \
    case base + 6: {                                                                               \
        const uint16_t a = rHL;                                                                    \
        WR8(a, uint8_t(mem_read(a) & ~(1u << b)));                                                 \
    } break;                                                                                       \
    case base + 7: rA &= uint8_t(~(1u << b)); break;

// The counterpart of CB_RES, also without touching rF: b = 7 gives the mask 0x80, so an operand of
// 0x01 becomes 0x81. The (HL) case stores the byte even when the bit was already set, so the
// memory write happens whatever the old value was.
#define CB_SET(base, b)                                                                            \
    case base + 0: rB |= uint8_t(1u << b); break;                                                  \
    case base + 1: rC |= uint8_t(1u << b); break;                                                  \
    case base + 2: rD |= uint8_t(1u << b); break;                                                  \
    case base + 3: rE |= uint8_t(1u << b); break;                                                  \
    case base + 4: rH |= uint8_t(1u << b); break;                                                  \
    case base + 5: rL |= uint8_t(1u << b); break;                                                  \
    case base + 6: {                                                                               \
        const uint16_t a = rHL;                                                                    \
        WR8(a, uint8_t(mem_read(a) | (1u << b)));                                                  \
    } break;                                                                                       \
    case base + 7: rA |= uint8_t(1u << b); break;

// Runs one CB instruction with `pc` already past the prefix. The second byte splits into fields:
// bits 7-6 pick rotate, BIT, RES or SET, bits 5-3 the bit number or the kind of rotate, bits 2-0
// the operand. 0xDE is therefore SET 3,(HL): 0xC0 + 3 * 8 + 6.
void cpu_exec_cb() {
    CPU_LOCALS();
    const uint8_t op = FETCH8();
    // The cost is looked up by the second byte, so forms that go through (HL) can be priced apart
    // from the register forms.
    cl -= TSTATES_CB[op];
    switch (op) {
        // The 32 groups of eight cover all 256 values, which is why the switch has no default.
        // Bases must stay multiples of 8; two groups that overlap would give duplicate case labels
        // and fail to compile.
        CB_ROT(0x00, rot_rlc)
        CB_ROT(0x08, rot_rrc)
        CB_ROT(0x10, rot_rl)
        CB_ROT(0x18, rot_rr)
        CB_ROT(0x20, rot_sla)
        CB_ROT(0x28, rot_sra)
        CB_ROT(0x30, rot_sll)
        CB_ROT(0x38, rot_srl)
        CB_BIT(0x40, 0)
        CB_BIT(0x48, 1)
        CB_BIT(0x50, 2)
        CB_BIT(0x58, 3)
        CB_BIT(0x60, 4)
        CB_BIT(0x68, 5)
        CB_BIT(0x70, 6)
        CB_BIT(0x78, 7)
        CB_RES(0x80, 0)
        CB_RES(0x88, 1)
        CB_RES(0x90, 2)
        CB_RES(0x98, 3)
        CB_RES(0xA0, 4)
        CB_RES(0xA8, 5)
        CB_RES(0xB0, 6)
        CB_RES(0xB8, 7)
        CB_SET(0xC0, 0)
        CB_SET(0xC8, 1)
        CB_SET(0xD0, 2)
        CB_SET(0xD8, 3)
        CB_SET(0xE0, 4)
        CB_SET(0xE8, 5)
        CB_SET(0xF0, 6)
        CB_SET(0xF8, 7)
    }
    // `pc` and the budget were worked on as locals; they must be stored back in `cpu` before the
    // caller goes on to the next instruction.
    SYNC_OUT();
}
