/*
 * Turns memory-mapped writes into per-channel phase steps and levels, and mixes the looping
 * waveforms into one sample per call. A poke is decoded by address into a waveform, frequency,
 * level, enable or deformation write; scc_refresh then splits the enabled channels into moving
 * ones and a constant sum, which rendering starts from. Code that changes these fields elsewhere
 * must refresh too, or the split goes stale. The clock rate is shared and enters only when a
 * frequency is written, so it has to be set before the first poke.
 */
#include "sound/scc.h"

#include "machine/state_io.h"

#include <cstdlib>

namespace {
uint32_t scc_clock;
uint32_t scc_rate;
uint32_t scc_unit_step; // clock * 2^22 / rate: phase step of period 0, divided by (p + 1)

constexpr uint32_t SCC_WRAP = 1u << 27; // one full waveform of 32 positions

void scc_write_wave(SccChip* chip, int c, int pos, uint8_t value) {
    if (chip->spin_mask[c]) return; // a rotating channel ignores waveform writes
    chip->samples[c][pos] = static_cast<int8_t>(value);
}

// Each byte takes effect at once, with the other half of the stored period unchanged. The
// deformation bits narrow only the divisor: period 0x123 gives 0x23, a division by 36, with the
// low-only bit, but 1 with the high-only bit, which is 8 or less and stops the channel. With both
// bits set the divisor period is 0.
void scc_write_freq(SccChip* chip, int c, bool high, uint8_t value) {
    uint16_t& per = chip->period[c];
    if (high)
        per = static_cast<uint16_t>((per & 0x0FF) | ((value & 0x0F) << 8));
    else
        per = static_cast<uint16_t>((per & 0xF00) | value);
    if (chip->reset_phase_on_freq) chip->pos_acc[c] = 0;
    uint32_t p = per;
    if (chip->freq_lo_only) p &= 0xFF;
    if (chip->freq_hi_only) p >>= 8;
    // The step is fixed here; later deformation changes do not recompute it.
    chip->pos_step[c] = p <= 8 ? 0 : scc_unit_step / (p + 1);
}

void scc_write_deform(SccChip* chip, uint8_t value) {
    chip->freq_hi_only = value & 1;
    chip->freq_lo_only = (value >> 1) & 1;
    chip->reset_phase_on_freq = (value >> 5) & 1;
    const uint8_t all = (value & 0x40) ? 0x1F : 0;
    // Clearing a mask does not straighten the waveform at once: spin_offset keeps its value until
    // the channel's next wrap masks it to 0.
    for (uint8_t& m : chip->spin_mask) m = all;
    if (value & 0x80) chip->spin_mask[3] = chip->spin_mask[4] = 0x1F;
}

// After a write or a reset: which channels move, and what the others add.
void scc_refresh(SccChip* chip) {
    int32_t fixed = 0;
    uint8_t moving = 0;
    for (int c = 0; c < SCC_CHANNELS; ++c) {
        if (!(chip->enable & (1u << c))) continue; // disabled: neither sounds nor advances
        if (chip->pos_step[c] != 0) {
            moving = static_cast<uint8_t>(moving | (1u << c));
            continue;
        }
        // Without a step the position never wraps, so the rotation stands still as well.
        const unsigned pos = (chip->spin_offset[c] + (chip->pos_acc[c] >> 22)) & 31;
        // Shifted per channel, exactly as in scc_render_sample, so a channel adds the same
        // whichever path plays it. The shift rounds down: -128 at level 15 gives -120, 127 gives
        // 119.
        fixed += (chip->samples[c][pos] * chip->level[c]) >> 4;
    }
    chip->moving = moving;
    chip->fixed_sum = fixed;
}

// The register block after the waveforms: 0x00-0x09 frequencies, 0x0A-0x0E levels, 0x0F enable.
void scc_write_control(SccChip* chip, unsigned offset, uint8_t value) {
    if (offset < 10)
        scc_write_freq(chip, static_cast<int>(offset >> 1), offset & 1, value);
    else if (offset < 15)
        chip->level[offset - 10] = value & 0x0F;
    else
        chip->enable = value & 0x1F;
}
} // namespace

void scc_set_clock_rate(uint32_t clock, uint32_t rate) {
    scc_clock = clock;
    scc_rate = rate;
    // Steps already stored in chips keep the old rate until their frequency is written again.
    // clock / rate must stay below 320, so that the shortest playing period, 9, steps less than
    // one waveform per sample.
    if (rate != 0)
        scc_unit_step = static_cast<uint32_t>(static_cast<double>(clock) * 4194304.0 /
                                              static_cast<double>(rate));
}

SccChip* scc_create() { return static_cast<SccChip*>(std::calloc(1, sizeof(SccChip))); }

void scc_destroy(SccChip* chip) { std::free(chip); }

void scc_reset_state(SccChip* chip) {
    if (!chip) return;
    // Only bits 0..4 are tested, so this enables all five channels; they stay silent until a level
    // is written.
    chip->enable = 0xFF;
    chip->freq_hi_only = 0;
    chip->freq_lo_only = 0;
    chip->reset_phase_on_freq = 0;
    // pos_step stays: a playing channel keeps its speed until its frequency is written again.
    for (int c = 0; c < SCC_CHANNELS; ++c) {
        chip->pos_acc[c] = 0;
        chip->period[c] = 0;
        chip->level[c] = 0;
        chip->spin_offset[c] = 0;
        chip->spin_mask[c] = 0;
        for (int i = 0; i < 5; ++i) chip->samples[c][i] = 0;
    }
    scc_refresh(chip);
}

void scc_poke(SccChip* chip, uint16_t address, uint8_t value) {
    const unsigned lo = address & 0xFF;
    const int pos = static_cast<int>(address & 0x1F);
    const int c = static_cast<int>((address & 0xE0) >> 5);
    if ((address >> 8) == 0x98) {
        // The limit keeps c at 3 or less here, and at 4 or less in the 0xB8 branch, inside the
        // channel arrays. For example 0x9865 is position 5 of channel 3, copied to channel 4.
        if (lo < 0x80) {
            scc_write_wave(chip, c, pos, value);
            if (c == 3) scc_write_wave(chip, 4, pos, value); // channels 3 and 4 share here
        } else if (lo < 0x90) {
            scc_write_control(chip, lo & 0x0F, value);
        } else if (lo >= 0xC0 && lo < 0xFF) {
            scc_write_deform(chip, value);
        } else {
            return;
        }
    } else if ((address >> 8) == 0xB8) {
        if (lo < 0xA0) {
            scc_write_wave(chip, c, pos, value);
            if (c == 3) scc_write_wave(chip, 4, pos, value); // 0xB880-0xB89F reach channel 4 alone
        } else if (lo < 0xB0) {
            scc_write_control(chip, lo & 0x0F, value);
        } else if (lo >= 0xC0 && lo < 0xDF) {
            scc_write_deform(chip, value);
        } else {
            return;
        }
    } else {
        return;
    }
    // Needed after waveform writes too, because a channel without a step has its current sample
    // baked into fixed_sum.
    scc_refresh(chip);
}

uint8_t scc_read(const SccChip* chip, uint8_t offset) {
    if (offset < 0x80) return static_cast<uint8_t>(chip->samples[offset >> 5][offset & 0x1F]);
    if (offset >= 0xA0 && offset < 0xE0) return static_cast<uint8_t>(chip->samples[4][offset & 0x1F]);
    return 0xFF;
}

int16_t scc_render_sample(SccChip* chip) {
    int sum = chip->fixed_sum;
    const unsigned moving = chip->moving;
    if (moving == 0) return static_cast<int16_t>(static_cast<int16_t>(sum) * 16);
    for (int c = 0; c < SCC_CHANNELS; ++c) {
        if (!(moving & (1u << c))) continue; // its share is in fixed_sum
        uint32_t acc = chip->pos_acc[c] + chip->pos_step[c];
        // Position and step are both below 2^27, so the sum passes the end at most once and
        // testing one bit is enough.
        if (acc & SCC_WRAP) {
            acc &= SCC_WRAP - 1;
            // A rotating channel's start moves back one position per wrap; others stay at 0.
            chip->spin_offset[c] = static_cast<uint8_t>(chip->spin_mask[c] & (chip->spin_offset[c] + 31));
        }
        chip->pos_acc[c] = acc;
        const unsigned pos = (chip->spin_offset[c] + (acc >> 22)) & 31;
        sum += (chip->samples[c][pos] * chip->level[c]) >> 4;
    }
    return static_cast<int16_t>(static_cast<int16_t>(sum) * 16);
}

// The order and widths here must match scc_load_state. moving and fixed_sum are left out because
// they follow from the rest.
void scc_save_state(const SccChip* chip, std::vector<uint8_t>& out) {
    StateOut w{out};
    w.raw(chip->samples, sizeof chip->samples);
    for (int c = 0; c < SCC_CHANNELS; ++c) {
        w.u32(chip->pos_acc[c]);
        w.u32(chip->pos_step[c]);
        w.u16(chip->period[c]);
        w.u8(chip->level[c]);
        w.u8(chip->spin_offset[c]);
        w.u8(chip->spin_mask[c]);
    }
    w.u8(chip->enable);
    w.u8(chip->freq_hi_only);
    w.u8(chip->freq_lo_only);
    w.u8(chip->reset_phase_on_freq);
}

bool scc_load_state(SccChip* chip, const uint8_t* data, size_t size) {
    if (!chip) return false;
    // Fields are read into a copy, so a rejected record leaves the playing chip untouched.
    SccChip c = *chip;
    StateIn r{data, size};
    r.raw(c.samples, sizeof c.samples);
    for (int k = 0; k < SCC_CHANNELS; ++k) {
        c.pos_acc[k] = r.u32_max(SCC_WRAP - 1);
        c.pos_step[k] = r.u32_max(SCC_WRAP - 1); // at most one lap per sample
        c.period[k] = uint16_t(r.u16());
        c.level[k] = r.u8_max(15);
        c.spin_offset[k] = r.u8_max(31);
        c.spin_mask[k] = r.u8_max(0x1F);
        // The range check alone would let through masks such as 3, which no deformation write
        // produces.
        if (c.period[k] > 0xFFF || (c.spin_mask[k] != 0 && c.spin_mask[k] != 0x1F)) r.ok = false;
    }
    // Takes the whole byte because a reset stores 0xFF, although a register write keeps five bits.
    c.enable = r.u8();
    c.freq_hi_only = r.u8_max(1);
    c.freq_lo_only = r.u8_max(1);
    c.reset_phase_on_freq = r.u8_max(1);
    if (!r.done()) return false;
    *chip = c;
    // The copy still carries the previous moving and fixed_sum, so they are rebuilt from the
    // restored fields.
    scc_refresh(chip);
    return true;
}
