// The MSX-AUDIO model's records and tables, shared by its source files and open to the tests.
// Everything outside the sound layer goes through sound/msxaudio.h.
#pragma once

#include "sound/msxaudio.h"

#include <array>
#include <cstdint>

// ---- units and fixed values ------------------------------------------------------------------

// Attenuations are counted in envelope steps of 96 / 4096 dB, 0..4095.
inline constexpr int MA_ATTEN_MAX = 4095;

// Envelope positions: attack runs 0..MA_ENV_DECAY, decay and release MA_ENV_DECAY..MA_ENV_OFF.
inline constexpr uint32_t MA_ENV_DECAY = 0x10000000; // attack end, decay start (0 dB)
inline constexpr uint32_t MA_ENV_OFF = 0x20000000;
inline constexpr uint32_t MA_ENV_END = 0x20000001;   // never reached: the off state's end

enum : uint8_t { MA_RELEASE = 0, MA_DECAY = 1, MA_ATTACK = 2 };

// Chip type bits. The system builds type 14: ADPCM unit, keyboard and I/O port, no waveform
// select.
inline constexpr int MA_TYPE_WAVESEL = 0x01;
inline constexpr int MA_TYPE_ADPCM = 0x02;
inline constexpr int MA_TYPE_KEYBOARD = 0x04;
inline constexpr int MA_TYPE_IO = 0x08;

inline constexpr int MA_CHANNELS = 9;
inline constexpr int MA_SLOTS = 2 * MA_CHANNELS;
inline constexpr int MA_RATE_ENTRIES = 76;  // rate index R * 4 + rate key, at most 75
inline constexpr uint32_t MA_RAM_MAX_KB = 256; // what 16-bit addresses in 4-byte units reach

// Status bits.
inline constexpr uint8_t MA_ST_IRQ = 0x80;
inline constexpr uint8_t MA_ST_TIMER1 = 0x40;
inline constexpr uint8_t MA_ST_TIMER2 = 0x20;
inline constexpr uint8_t MA_ST_EOS = 0x10;    // end of sample
inline constexpr uint8_t MA_ST_BUF_RDY = 0x08;
inline constexpr uint8_t MA_ST_PCM_BSY = 0x01; // read from the ADPCM unit, never stored
// The flags that can raise the interrupt bit.
inline constexpr uint8_t MA_ST_FLAGS = 0x78;

// Timer counts are kept in chip samples of 72 clocks: timer 1 steps every 4 (80 us), timer 2
// every 16 (320 us).
inline constexpr int32_t MA_CLOCKS_PER_UNIT = 72;

// Sustain levels in envelope positions: 3 dB a step, the last 93 dB.
inline constexpr std::array<uint32_t, 16> MA_SUSTAIN = [] {
    std::array<uint32_t, 16> t{};
    for (uint32_t k = 0; k < 15; ++k) t[k] = 0x10000000u + k * 0x800000u;
    t[15] = 0x10000000u + 31u * 0x800000u;
    return t;
}();

// Frequency multiple, doubled so that the setting 0 (one half) stays an integer.
inline constexpr std::array<uint8_t, 16> MA_MULTIPLE_X2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                           16, 18, 20, 20, 24, 24, 30, 30};

// Low five bits of an operator register 0x20..0x95 to slot 2 * channel + operator; -1: none.
inline constexpr std::array<int8_t, 32> MA_SLOT_OF_REG = {
    0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
    12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The delta-T ADPCM step tables.
inline constexpr std::array<int8_t, 16> MA_ADPCM_DELTA = {1,  3,  5,  7,  9,  11,  13,  15,
                                                          -1, -3, -5, -7, -9, -11, -13, -15};
inline constexpr std::array<uint8_t, 16> MA_ADPCM_SCALE = {57, 57, 57, 57, 77, 102, 128, 153,
                                                           57, 57, 57, 57, 77, 102, 128, 153};

// ---- tables every chip shares ------------------------------------------------------------------

// Built when the first chip is created, freed when the last one is destroyed.
struct MsxAudioTables {
    // Attenuation (plus 8192 for the negative half-wave) to a linear level of at most 2^26.
    std::array<int32_t, 16384> level_to_lin;
    // Phase position (2048 per period) to an attenuation offset into level_to_lin.
    std::array<uint16_t, 2048> sine;
    // Envelope position >> 16 to attenuation: attack shape, decay shape, then off.
    std::array<uint16_t, 8193> env_curve;
    // Amplitude modulation: 1 dB depth in the first half, 4.8 dB in the second.
    std::array<uint16_t, 1024> tremolo;
    // Phase step factor around 256: +-7 cents in the first half, +-14 cents in the second.
    std::array<uint16_t, 1024> vibrato;
    // Key-scale base in half envelope steps, by block and top four F-number bits.
    std::array<uint16_t, 128> key_level;
};

// The shared tables while a chip exists, else null; and how many chips hold them.
const MsxAudioTables* msxaudio_tables();
int msxaudio_table_refs();
// Builds the tables on the first call; false when memory is exhausted (nothing is held then).
bool msxaudio_tables_acquire();
void msxaudio_tables_release();

// ---- one chip ----------------------------------------------------------------------------------

struct MsxAudioSlot {
    uint32_t op_phase;     // the period spans 2^24
    uint32_t phase_step;   // channel step * multiple
    uint32_t env_pos;
    uint32_t env_end;      // where the current segment ends
    uint32_t env_speed;
    uint32_t speed_attack; // rate table entries at the current rate key
    uint32_t speed_decay;
    uint32_t speed_release;
    uint32_t sustain_end;
    int32_t tl_atten;      // total level * 32
    int32_t atten;         // tl_atten plus key scaling
    uint8_t attack_rate;   // register values 0..15
    uint8_t decay_rate;
    uint8_t release_rate;
    uint8_t ksl_shift;     // 31: no key scaling
    uint8_t ksr_shift;
    uint8_t rate_key;
    uint8_t multiple;
    uint8_t sustained;
    uint8_t tremolo_on;
    uint8_t vibrato_on;
    uint8_t env_mode;
};

struct MsxAudioChannel {
    uint32_t chan_step;       // phase step at multiple 1/2 (the doubled multiple scales it)
    uint32_t key_scale_base;  // half envelope steps
    int32_t mod_out[2];       // the modulator's last two outputs, newest first
    uint16_t freq_word;       // F-number bits 0..9, block bits 10..12
    uint8_t key_code;
    uint8_t feedback_shift;   // 0: no feedback
    uint8_t additive;
    uint8_t chan_keyed;
};

struct MsxAudioAdpcm {
    uint8_t* sample_ram;
    uint32_t ram_size;        // bytes; 0 without memory
    double rate_ratio;
    int32_t level_range;      // 2^26
    std::array<uint8_t, 12> regs; // images of registers 0x07..0x12
    uint8_t control;          // start and repeat bits of the last start command
    uint8_t addr_shift;       // address registers count 4-byte units
    uint8_t dummy_reads;      // 0..2
    uint8_t playing;
    uint8_t at_end;
    uint8_t sample_byte;      // the byte whose low nibble comes next
    uint32_t ram_start;       // byte addresses
    uint32_t ram_end;
    uint32_t cpu_write_ptr;
    uint32_t cpu_read_ptr;
    uint32_t play_pos;        // nibble address
    int32_t step_frac;        // 16-bit fraction of a nibble (negative right after a fast start)
    uint32_t nibble_step;
    uint32_t delta_n;
    int32_t adpcm_level;      // volume register * 8
    int32_t level_per_step;
    int32_t decoded;          // -32768..32767
    int32_t adpcm_scale;      // 127..24576
    int32_t mid_prev;
    int32_t out_level;
    int32_t out_slope;
};

struct MsxAudioChip {
    const MsxAudioTables* tables;
    int type;
    uint32_t clock;
    uint32_t rate;
    double rate_ratio;        // clock / rate / 72
    std::array<uint32_t, MA_RATE_ENTRIES> attack_speeds;
    std::array<uint32_t, MA_RATE_ENTRIES> decay_speeds;
    std::array<uint32_t, 1024> fnum_step;
    uint32_t tremolo_step;
    uint32_t vibrato_step;
    uint32_t tremolo_phase;
    uint32_t vibrato_phase;
    uint16_t tremolo_base;    // 0 or 512: the selected half of the table
    uint16_t vibrato_base;
    uint32_t noise;           // the rhythm section's bit source
    int timer1_count;         // period in units of 72 clocks: (256 - preset) * 4 or * 16
    int timer2_count;
    int32_t timer1_left;      // clocks to the next overflow while running
    int32_t timer2_left;
    uint8_t timer1_run;
    uint8_t timer2_run;
    uint8_t address;          // the latch of the even port
    uint8_t status_reg;
    uint8_t irq_mask;
    uint8_t mode;             // register 0x08: bit 7 CSM, bit 6 note select
    uint8_t rhythm;           // register 0xBD bits 0..5
    uint8_t io_direction;
    uint8_t io_latch;
    std::array<MsxAudioChannel, MA_CHANNELS> channels;
    std::array<MsxAudioSlot, MA_SLOTS> slots;
    MsxAudioAdpcm adpcm;
    // Bit c: melody channel c was found where its samples change nothing and add 0 (both slots
    // standing below audibility, modulator outputs 0). Every write that reaches a slot or a
    // channel clears it, and so does a reset.
    uint32_t dormant;
    uint32_t rest_checks; // samples left in which to look for such channels
};

inline constexpr uint32_t MA_REST_CHECKS = 3;

// One register write, as through the data port with `reg` latched.
void msxaudio_store_reg(MsxAudioChip* chip, uint8_t reg, uint8_t v);

// Sets the interrupt bit when a masked status bit is set, clears it otherwise.
void msxaudio_apply_irq(MsxAudioChip* chip);

// The ADPCM unit (msxaudio_adpcm.cpp).
void msxaudio_adpcm_reset(MsxAudioChip* chip);
void msxaudio_adpcm_write(MsxAudioChip* chip, uint8_t reg, uint8_t v); // reg 0x07..0x12
uint8_t msxaudio_adpcm_read(MsxAudioChip* chip);                       // data port at 0x0F
// One playing sample's contribution to the chip sum; 0 when stopped.
int32_t msxaudio_adpcm_sample(MsxAudioAdpcm& a);
