// Known values of the tables, checked at compile time, and the timing this build charges.
#include "cpu/cpu.h"
#include "cpu/cpu_tables.h"

// Checks sample entries of the flag, decimal adjust and T-state tables at compile time, so a
// mismatch stops the build, and gives other code the M1 wait these tables were built with as
// cpu_m1_wait.
constexpr int W = M1_WAIT;
static_assert(SZP_FLAGS[0x00] == 0x44 && SZP_FLAGS[0x80] == 0x80 && SZP_FLAGS[0xFF] == 0x84);
static_assert(SZ_FLAGS[0x7F] == 0 && SZ_FLAGS[0x80] == 0x80 && SZ_FLAGS[0x00] == 0x40);
// Index 0x03C is A = 3C with C, H and N clear: 3C + 06 = 42, and F = 14 is H plus even parity.
static_assert(DAA_AF[0x03C] == 0x4214 && DAA_AF[0x09A] == 0x0055 && DAA_AF[0x028] == 0x282C);
// C and N are set here, so 9A - 66 = 34.
static_assert(DAA_AF[0x59A] == 0x3423);
static_assert(TSTATES_BASE[0xCB] == 0 && TSTATES_BASE[0xDD] == 0 && TSTATES_BASE[0xED] == 0 &&
              TSTATES_BASE[0xFD] == 0 && TSTATES_BASE[0x00] == 4 + W && TSTATES_BASE[0xE3] == 19 + W);
static_assert(TSTATES_ED[0xB0] == 0 && TSTATES_ED[0xA0] == 16 + 2 * W && TSTATES_ED[0x70] == 12 + 2 * W &&
              TSTATES_ED[0x71] == 0 && TSTATES_ED[0xFE] == 0);
static_assert(TSTATES_INDEX[0x01] == 14 + 2 * W && TSTATES_INDEX[0x09] == 15 + 2 * W &&
              TSTATES_INDEX[0x18] == 16 + 2 * W && TSTATES_INDEX[0xDD] == 4 + W && TSTATES_INDEX[0xCB] == 0 &&
              TSTATES_INDEX[0xED] == 0 && TSTATES_INDEX[0x76] == 19 + 2 * W);
static_assert(TSTATES_CB[0x46] == 12 + 2 * W && TSTATES_CB[0x36] == 15 + 2 * W && TSTATES_CB[0x37] == 8 + 2 * W);
static_assert(TSTATES_INDEX_CB[0x47] == 20 + 2 * W && TSTATES_INDEX_CB[0x36] == 23 + 2 * W &&
              TSTATES_INDEX_CB[0x07] == 0);

const int cpu_m1_wait = M1_WAIT;
