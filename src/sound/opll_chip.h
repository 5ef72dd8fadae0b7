// The OPLL's records and shared tables, private to the model (and its tests). Everything is in a
// log domain: attenuation in 0.1875 dB steps inside the sine and linear tables, 0.375 dB steps in
// the envelope and level values, 0.75 dB per total-level step.
#pragma once

#include "sound/opll.h"

#include <cstddef>
#include <cstdint>

inline constexpr int OPLL_CHANNELS = 9;
inline constexpr int OPLL_SLOTS = 18;        // channel c: modulator 2c, carrier 2c + 1
inline constexpr int OPLL_INSTRUMENTS = 19;  // 0 user, 1..15 melody, 16..18 rhythm
inline constexpr int OPLL_PATCHES = OPLL_INSTRUMENTS * 2;
inline constexpr uint32_t OPLL_NATIVE_RATE = 49716; // clock / 72: the rate the tables are native to
inline constexpr uint32_t OPLL_EG_BOTTOM = 0x400000; // envelope accumulator at full attenuation

// Envelope states.
enum : uint32_t {
    OPLL_EG_IDLE = 0,
    OPLL_EG_ATTACK = 1,
    OPLL_EG_DECAY = 2,
    OPLL_EG_SUSTAIN_HOLD = 3,
    OPLL_EG_SUSTAIN_DECAY = 4,
    OPLL_EG_RELEASE = 5,
    OPLL_EG_FINISHED = 6,
};

// One operator's instrument parameters, in register order.
struct OpllPatch {
    uint8_t tl; // 0..63 (modulator only; a carrier takes the channel volume)
    uint8_t fb; // 0..7 (modulator only)
    uint8_t eg; // 1 = sustained
    uint8_t ml; // 0..15
    uint8_t ar, dr, sl, rr; // 0..15
    uint8_t kr; // 0/1
    uint8_t kl; // 0..3
    uint8_t am, pm; // 0/1
    uint8_t wf; // 1 = half-sine
};

struct OpllSlot {
    const OpllPatch* op_patch; // into the chip's patches, so register 0..7 writes show at once
    uint32_t is_carrier;       // TL from the channel volume instead of the patch
    int32_t fb_value;          // average of the last two outputs
    int32_t out_now, out_prev;
    const uint16_t* op_wave;   // OPLL_SINE_FULL or OPLL_SINE_HALF
    uint32_t ph_acc;           // 18 bits
    uint32_t ph_step;
    uint32_t ph_index;         // ph_acc >> 9
    uint32_t f_number;         // 9 bits
    uint32_t octave_block;     // 3 bits
    uint32_t chan_level;       // channel volume * 4, in TL units
    uint32_t sustain;          // the channel's sustain bit
    uint32_t base_atten;       // key-scaled total level, envelope steps
    uint32_t rate_key;
    uint32_t eg_state;
    uint32_t eg_acc;           // 22 bits; OPLL_EG_BOTTOM is the bottom
    uint32_t eg_step;
    uint32_t eg_atten;         // last total attenuation 0..255
};

struct OpllChannel {
    int32_t instrument;
    int32_t key_flag;
};

struct OpllChip {
    uint8_t regs[64];
    OpllSlot* slots;       // OPLL_SLOTS
    OpllChannel* channels; // OPLL_CHANNELS
    OpllPatch* patches;    // OPLL_PATCHES: instrument i has 2i (modulator) and 2i + 1 (carrier)
    uint8_t slot_keyed[OPLL_SLOTS]; // key state of each slot as the registers said before a key write
    uint32_t drums_on;
    uint32_t pm_phase, am_phase; // 16 bits each
    uint32_t pm_value, am_value;
    uint32_t noise_lfsr;         // 17 bits
    uint32_t white_out, sq_a_out, sq_b_out; // dB-step offsets
    uint32_t sq_a_phase, sq_b_phase;        // 17 and 15 bits
    uint32_t sq_a_step, sq_b_step;
    // Bit c: melody channel c was found where its samples change nothing and add 0 (both slots
    // idle or finished on a standing phase, no tremolo, outputs 0). Any write or reset clears it.
    uint32_t dormant;
    uint32_t rest_checks; // samples left in which to look for such channels
};

inline constexpr uint32_t OPLL_REST_CHECKS = 3;

// ---- shared tables, built by opll_build_tables ---------------------------------------------------

extern uint32_t OPLL_PM_CURVE[256];          // vibrato factor * 256, 253..258
extern uint32_t OPLL_AM_CURVE[256];          // tremolo in envelope steps, 0..12
extern uint32_t OPLL_PM_STEP, OPLL_AM_STEP;  // per-sample increments of the 16-bit LFO phases
extern int16_t OPLL_DB_TO_LIN[1024];         // dB steps (+512: negative half-wave) to amplitude
extern uint16_t OPLL_ATTACK_CURVE[128];      // attack accumulator >> 15 to envelope value
extern uint16_t OPLL_SINE_FULL[512];         // phase to dB steps (+512 on the negative half)
extern uint16_t OPLL_SINE_HALF[512];         // same, negative half silenced
extern uint16_t OPLL_LEVEL[16][8][64][4];    // [fnum >> 5][block][tl][kl], envelope steps
extern uint8_t OPLL_RATE_KEY[2][8][2];       // [fnum >> 8][block][kr]
extern uint32_t OPLL_PHASE_STEP[512][8][16]; // [fnum][block][ml]
extern uint32_t OPLL_ATTACK_STEP[16][16];    // [ar][rks]
extern uint32_t OPLL_DECAY_STEP[16][16];     // [rate][rks]
extern uint32_t OPLL_NOISE_STEP[512][8];     // [fnum][block]

inline constexpr uint8_t OPLL_MULTIPLE_X2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
inline constexpr uint8_t OPLL_KEY_LEVEL[16] = {0, 18, 24, 27, 30, 32, 33, 35, 36, 37, 38, 39, 39, 40, 41, 42};
inline constexpr uint32_t OPLL_SUSTAIN_LEVEL[16] = {
    0u << 18, 1u << 18, 2u << 18, 3u << 18, 4u << 18, 5u << 18, 6u << 18, 7u << 18,
    8u << 18, 9u << 18, 10u << 18, 11u << 18, 12u << 18, 13u << 18, 14u << 18, 1u << 22};

// The built-in instrument definitions of tone set 0, laid out as registers 0..7.
extern const uint8_t OPLL_TONE_SET_0[OPLL_INSTRUMENTS][8];

// Where the chip's blocks come from; a test may substitute its own to make creation fail.
// The defaults are zeroing calloc and free.
extern void* (*opll_mem_alloc)(size_t bytes);
extern void (*opll_mem_free)(void* block);
