// The MSX-AUDIO (Y8950) model: chip life cycle, the register file, the envelope machine and the
// FM channels with the rhythm section. The ADPCM unit lives in msxaudio_adpcm.cpp, the shared
// tables in msxaudio_tables.cpp.
#include "sound/msxaudio.h"

#include "sound/msxaudio_state.h"

#include "machine/state_io.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace {

// The rhythm noise comes from a generator of the chip's own, so every run gives the same bits.
constexpr uint32_t NOISE_SEED = 0x2545F491u;

// A write reached the slots or channels: every channel counts as playing until it is found at
// rest again.
void wake_channels(MsxAudioChip* chip) {
    // Clearing the mask makes voices_sample run every melodic channel again, and rest_checks is
    // the number of following samples in which find_dormant looks for silent ones. Any write that
    // can change a slot's level, speed or key has to come through here, or a dormant channel would
    // stay skipped and silent.
    chip->dormant = 0;
    chip->rest_checks = MA_REST_CHECKS;
}

// Converting a double above the 32-bit range to an integer is undefined in C++, so large steps are
// pinned to the maximum first.
uint32_t saturate_u32(double x) { return x >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(x); }

// Turns clock and output rate into per-sample steps, so rendering only has to add them. It reads
// rate_ratio, clock and rate, which msxaudio_create must have set before the call.
void build_rate_tables(MsxAudioChip* chip) {
    const double ratio = chip->rate_ratio;
    chip->attack_speeds.fill(0);
    chip->decay_speeds.fill(0);
    // The index is rate * 4 + rate key. Each group of four doubles the speed and the low two bits
    // add quarters: index 4 gives 2^28 and index 6 gives 1.5 * 2^28, both times the ratio. Entries
    // 0 to 3 stay 0, so an envelope with such an index stands still.
    for (int i = 4; i <= 60; ++i) {
        const double r = i < 60 ? ratio * (1.0 + (i & 3) * 0.25) * std::ldexp(1.0, (i >> 2) - 1 + 28)
                                : ratio * std::ldexp(1.0, 42);
        chip->attack_speeds[size_t(i)] = saturate_u32(std::floor(r * 7.0781426953567385e-06));
        chip->decay_speeds[size_t(i)] = saturate_u32(std::floor(r * 5.112474437627811e-07));
    }
    // From index 60 up the rate key makes no further difference: attack takes one fixed top speed,
    // replacing the value just computed for 60, and decay repeats entry 60.
    for (int i = 60; i < MA_RATE_ENTRIES; ++i) {
        chip->attack_speeds[size_t(i)] = 0x0FFFFFFF;
        chip->decay_speeds[size_t(i)] = chip->decay_speeds[60];
    }
    // These are the steps of the highest block, 7; write_frequency shifts them down for lower
    // ones. With a ratio of 1, fnum 512 gives 524288, and block 4 shifts that by 3 to 65536.
    for (int fn = 0; fn < 1024; ++fn)
        chip->fnum_step[size_t(fn)] = saturate_u32(std::floor(fn * ratio * 1024.0));
    // The factor is the clock relative to 3.6 MHz. One wrap of a 32-bit LFO phase is one pass
    // through its 512 table entries, so at 3.6 MHz the tremolo makes 3.7 passes a second and the
    // vibrato 6.4, whatever the output rate.
    const double clock_factor = chip->clock * 2.7777777777777776e-07;
    chip->tremolo_step = saturate_u32(std::floor(clock_factor * (15891378995.2 / chip->rate)));
    chip->vibrato_step = saturate_u32(std::floor(clock_factor * (27487790694.4 / chip->rate)));
}

// ---- slots -----------------------------------------------------------------------------------

uint32_t rate_entry(const std::array<uint32_t, MA_RATE_ENTRIES>& table, int rate, int rate_key) {
    // The key code can reach 16, so rate 15 with an undivided key asks for index 60 + 16 = 76; the
    // clamp keeps such a sum inside the table.
    return table[size_t(std::min(rate * 4 + rate_key, MA_RATE_ENTRIES - 1))];
}

// Refreshes the speeds of the three segments but leaves env_speed, the one in use, alone. A caller
// that wants the running segment to change must copy the new speed itself. Attack or decay rate 0
// means no movement at any rate key.
void pick_speeds(const MsxAudioChip* chip, MsxAudioSlot& s) {
    s.speed_attack = s.attack_rate ? rate_entry(chip->attack_speeds, s.attack_rate, s.rate_key) : 0;
    s.speed_decay = s.decay_rate ? rate_entry(chip->decay_speeds, s.decay_rate, s.rate_key) : 0;
    // Release rate 0 still moves once the rate key reaches 4.
    s.speed_release = rate_entry(chip->decay_speeds, s.release_rate, s.rate_key);
}

// Phase step, rate key (re-picking the speeds when it moved) and attenuation from the channel.
void slot_follow_channel(const MsxAudioChip* chip, const MsxAudioChannel& ch, MsxAudioSlot& s) {
    s.phase_step = ch.chan_step * s.multiple;
    // A shift of 0 passes the whole key code and 2 passes a quarter of it: key code 13 becomes
    // rate key 13 or 3.
    const auto key = static_cast<uint8_t>(ch.key_code >> s.ksr_shift);
    // A segment already under way keeps its old env_speed after a pitch change; the new speeds
    // count from the next segment, key event or rate write.
    if (key != s.rate_key) {
        s.rate_key = key;
        pick_speeds(chip, s);
    }
    // Both terms are attenuations in the same unit, so they add. The shift of 31 stands for no key
    // scaling.
    s.atten = s.tl_atten + int32_t(ch.key_scale_base >> s.ksl_shift);
}

// Restarts phase and envelope from zero whatever the slot was doing, so callers must call it only
// when a key bit changes, or each register rewrite would strike the note again.
void key_on(MsxAudioSlot& s) {
    s.op_phase = 0;
    s.env_mode = MA_ATTACK;
    s.env_speed = s.speed_attack;
    s.env_pos = 0;
    s.env_end = MA_ENV_DECAY;
}

void key_off(MsxAudioSlot& s) {
    // A slot that is releasing or already off is left where it is; without this an off slot would
    // be given a release speed and start moving again.
    if (s.env_mode == MA_RELEASE) return;
    s.env_mode = MA_RELEASE;
    // From decay or sustain the position is kept, so the release goes on from the current level.
    if (!(s.env_pos & MA_ENV_DECAY)) s.env_pos = MA_ENV_DECAY; // an attacking slot jumps to full level
    s.env_end = MA_ENV_OFF;
    s.env_speed = s.speed_release;
}

void key_slot(MsxAudioSlot& s, bool on) {
    if (on) key_on(s);
    else key_off(s);
}

// A slot still heading for its sustain level; one holding there (sustained, speed 0, no end
// but the off position) is not decaying any more.
bool decaying(const MsxAudioSlot& s) { return s.env_mode == MA_DECAY && s.env_end != MA_ENV_OFF; }
// An off slot also has mode MA_RELEASE, and the position test excludes it, so a release rate write
// cannot set it moving.
bool releasing(const MsxAudioSlot& s) { return s.env_mode == MA_RELEASE && s.env_pos < MA_ENV_OFF; }

void write_slot(MsxAudioChip* chip, uint8_t reg, uint8_t v) {
    // The low five bits pick the slot and the top three the kind of setting. Negative table
    // entries are register addresses with no slot behind them.
    const int n = MA_SLOT_OF_REG[reg & 0x1F];
    if (n < 0) return;
    wake_channels(chip);
    MsxAudioSlot& s = chip->slots[size_t(n)];
    // Slots are stored in pairs: channel c owns slot 2c as modulator and 2c + 1 as carrier, so
    // halving the slot number finds the channel.
    const MsxAudioChannel& ch = chip->channels[size_t(n >> 1)];
    switch (reg & 0xE0) {
    case 0x20:
        s.multiple = MA_MULTIPLE_X2[v & 0x0F];
        s.ksr_shift = (v & 0x10) ? 0 : 2;
        // This flag is read only when a decay reaches its sustain level. Clearing it while a slot
        // is holding there does not start the release; that takes a key off.
        s.sustained = (v >> 5) & 1;
        s.vibrato_on = (v >> 6) & 1;
        s.tremolo_on = (v >> 7) & 1;
        slot_follow_channel(chip, ch, s);
        break;
    case 0x40: {
        // The two top bits select none, a quarter, half or all of the channel's key scale level,
        // in that order.
        static constexpr uint8_t ksl_shifts[4] = {31, 2, 1, 0};
        s.ksl_shift = ksl_shifts[v >> 6];
        s.tl_atten = int32_t(v & 0x3F) * 32;
        // With mode bit 7 set the new level is stored but not yet heard. It takes effect when
        // slot_follow_channel next runs, on a 0x20 group write or a changed frequency.
        if (!(chip->mode & 0x80)) s.atten = s.tl_atten + int32_t(ch.key_scale_base >> s.ksl_shift);
        break;
    }
    case 0x60:
        s.attack_rate = v >> 4;
        s.decay_rate = v & 0x0F;
        pick_speeds(chip, s);
        // The running segment takes the new rate at once. A slot holding at sustain is left out by
        // decaying(), since a speed other than 0 would make it drift off its level.
        if (s.env_mode == MA_ATTACK) s.env_speed = s.speed_attack;
        else if (decaying(s)) s.env_speed = s.speed_decay;
        break;
    case 0x80:
        s.sustain_end = MA_SUSTAIN[v >> 4];
        // If the position is already past the new end, the next envelope step sets it back to
        // exactly the new sustain level.
        if (decaying(s)) s.env_end = s.sustain_end;
        s.release_rate = v & 0x0F;
        pick_speeds(chip, s);
        if (releasing(s)) s.env_speed = s.speed_release;
        break;
    default: break;
    }
}

// ---- channels --------------------------------------------------------------------------------

void write_frequency(MsxAudioChip* chip, uint8_t reg, uint8_t v) {
    const int c = reg & 0x0F;
    if (c >= MA_CHANNELS) return;
    wake_channels(chip);
    MsxAudioChannel& ch = chip->channels[size_t(c)];
    MsxAudioSlot& mod = chip->slots[size_t(2 * c)];
    MsxAudioSlot& car = chip->slots[size_t(2 * c + 1)];
    const uint16_t old = ch.freq_word;
    const bool high = (reg & 0xF0) == 0xB0;
    // The word holds fnum in bits 0 to 9 and block in bits 10 to 12. Writing 0x41 to the low
    // register and 0x32 to the high one gives 0x1241: fnum 0x241, block 4, with bit 5 of the
    // second value being the key.
    if (high)
        ch.freq_word = static_cast<uint16_t>((ch.freq_word & 0x00FF) | (v & 0x03) << 8 | ((v >> 2) & 7) << 10);
    else
        ch.freq_word = static_cast<uint16_t>((ch.freq_word & 0x1F00) | v);

    // The new pitch first, so a note keyed by this write starts with its own rates.
    if (ch.freq_word != old) {
        const unsigned fnum = ch.freq_word & 0x3FF;
        const unsigned block = ch.freq_word >> 10;
        // The index is the block with the top four fnum bits, 0 to 127; the word 0x1241 reads
        // entry 73.
        ch.key_scale_base = chip->tables->key_level[ch.freq_word >> 6];
        ch.chan_step = chip->fnum_step[fnum] >> (7 - block);
        // Block and top fnum bit form the key code, 9 for 0x1241. Mode bit 6 adds the next fnum
        // bit to it; as the sum is made only here, a mode change reaches a channel with its next
        // frequency change.
        ch.key_code = static_cast<uint8_t>((ch.freq_word >> 9) + ((chip->mode & 0x40) && (fnum & 0x100) ? 1 : 0));
        slot_follow_channel(chip, ch, mod);
        slot_follow_channel(chip, ch, car);
    }
    if (high) {
        const uint8_t key = (v >> 5) & 1;
        // Only a changed key bit acts, so a program can rewrite the high register to bend a
        // sounding note without restarting it.
        if (key != ch.chan_keyed) {
            ch.chan_keyed = key;
            key_slot(mod, key);
            key_slot(car, key);
        }
    }
}

void write_rhythm(MsxAudioChip* chip, uint8_t v) {
    wake_channels(chip);
    // The tremolo and vibrato tables each hold two depths of 512 entries, and the base selects one
    // of them.
    chip->tremolo_base = (v & 0x80) ? 512 : 0;
    chip->vibrato_base = (v & 0x40) ? 512 : 0;
    const uint8_t old = chip->rhythm;
    chip->rhythm = v & 0x3F;
    if (!(v & 0x20)) return; // drum bits key nothing while rhythm mode is off
    // Drums are keyed by comparing with the stored bits, which are updated even while rhythm mode
    // is off. A bit that was already set when the mode is switched on therefore counts as
    // unchanged.
    const uint8_t changed = (old ^ chip->rhythm) & 0x1F;
    auto& sl = chip->slots;
    if (changed & 0x10) { // bass drum: both slots of channel 6
        key_slot(sl[12], v & 0x10);
        key_slot(sl[13], v & 0x10);
    }
    if (changed & 0x08) key_slot(sl[15], v & 0x08); // snare: channel 7 carrier
    if (changed & 0x04) key_slot(sl[16], v & 0x04); // tom: channel 8 modulator
    if (changed & 0x02) key_slot(sl[17], v & 0x02); // top cymbal: channel 8 carrier
    if (changed & 0x01) key_slot(sl[14], v & 0x01); // hi-hat: channel 7 modulator
}

// ---- rendering -------------------------------------------------------------------------------

struct Lfo {
    // An attenuation to add. Both values are looked up once per sample in voices_sample and shared
    // by all slots.
    int32_t tremolo;
    // A factor in 256ths: 256 leaves a step as it is, and 258 turns a step of 65536 into 66048.
    uint32_t vibrato;
};

// One envelope step; the slot's attenuation after it.
inline int32_t envelope(MsxAudioSlot& s, const MsxAudioTables& t, const Lfo& lfo) {
    // At most one segment change happens per sample. Each change puts the position on an exact
    // boundary, so whatever a fast rate overshot by is dropped rather than carried into the next
    // segment.
    s.env_pos += s.env_speed;
    if (s.env_pos >= s.env_end) {
        if (s.env_mode == MA_ATTACK) {
            s.env_mode = MA_DECAY;
            s.env_pos = MA_ENV_DECAY;
            s.env_end = s.sustain_end;
            s.env_speed = s.speed_decay;
        } else if (s.env_mode == MA_DECAY) {
            s.env_pos = s.sustain_end;
            s.env_end = MA_ENV_OFF;
            // A sustained slot stays in MA_DECAY with speed 0 and its end at the off position;
            // decaying() recognises a held note by exactly that combination.
            if (s.sustained) {
                s.env_speed = 0;
            } else {
                s.env_mode = MA_RELEASE;
                s.env_speed = s.speed_release;
            }
        } else {
            // The end moves beyond the off position so that this branch is not taken again, which
            // also lets slot_at_rest see the slot as standing still.
            s.env_pos = MA_ENV_OFF;
            s.env_end = MA_ENV_END;
            s.env_speed = 0;
        }
    }
    return t.env_curve[s.env_pos >> 16] + s.atten + (s.tremolo_on ? lfo.tremolo : 0);
}

inline void advance(MsxAudioSlot& s, uint32_t step, const Lfo& lfo) {
    // The product is formed in 64 bits because a large step times the factor would overflow 32
    // before the shift.
    s.op_phase += s.vibrato_on ? static_cast<uint32_t>((uint64_t(step) * lfo.vibrato) >> 8) : step;
}

// The operator's level at a phase, an attenuation and a modulation input.
inline int32_t op_out(const MsxAudioTables& t, uint32_t phase, int32_t e, int32_t m) {
    // The phase has 13 fraction bits above which 11 bits index the sine, so 2^24 is one cycle and
    // a modulation of 8192 shifts it by one entry. Negative modulation works through unsigned
    // wraparound. Sine entries and attenuation are level offsets that add, and the sum is looked
    // up once; the caller must have checked that e is below MA_ATTEN_MAX.
    return t.level_to_lin[size_t(t.sine[((phase + uint32_t(m)) >> 13) & 2047] + e)];
}

// The modulator with its feedback; its output, 0 while it is silent.
inline int32_t modulator(MsxAudioChannel& ch, MsxAudioSlot& s, const MsxAudioTables& t, const Lfo& lfo) {
    // The envelope must step even when the slot is silent, or an attack could never become
    // audible. The phase, in contrast, stands still during silence.
    const int32_t e = envelope(s, t, lfo);
    int32_t out = 0;
    if (e <= MA_ATTEN_MAX - 1) {
        advance(s, s.phase_step, lfo);
        const int32_t fb = ch.feedback_shift ? (ch.mod_out[0] + ch.mod_out[1]) >> ch.feedback_shift : 0;
        out = op_out(t, s.op_phase, e, fb);
    }
    // The history shifts in silence too, so two silent samples empty the feedback. channel_at_rest
    // depends on both entries becoming 0.
    ch.mod_out[1] = ch.mod_out[0];
    ch.mod_out[0] = out;
    return out;
}

inline int64_t melody_channel(MsxAudioChannel& ch, MsxAudioSlot& mod, MsxAudioSlot& car,
                              const MsxAudioTables& t, const Lfo& lfo) {
    int64_t sum = 0;
    // The modulator runs first because its output from this same sample feeds the carrier. In
    // additive mode it goes straight to the sum instead and the carrier is left unmodulated.
    const int32_t m = modulator(ch, mod, t, lfo);
    int32_t fm = 0;
    if (ch.additive) sum += m;
    else fm = m;
    const int32_t e = envelope(car, t, lfo);
    if (e <= MA_ATTEN_MAX - 1) {
        advance(car, car.phase_step, lfo);
        sum += op_out(t, car.op_phase, e, fm);
    }
    return sum;
}

// A slot whose envelope stands still (no speed, its segment end not reached) at an attenuation
// that is silent whatever the tremolo adds.
inline bool slot_at_rest(const MsxAudioSlot& s, const MsxAudioTables& t) {
    return s.env_speed == 0 && s.env_pos < s.env_end &&
           int32_t(t.env_curve[s.env_pos >> 16]) + s.atten > MA_ATTEN_MAX - 1;
}

// After melody_channel: the channel's later samples leave it as it is and add 0.
inline bool channel_at_rest(const MsxAudioChannel& ch, const MsxAudioSlot& mod, const MsxAudioSlot& car,
                            const MsxAudioTables& t) {
    return slot_at_rest(car, t) && slot_at_rest(mod, t) && ch.mod_out[0] == 0 && ch.mod_out[1] == 0;
}

// Right after the channels ran: marks those that came to rest. Writes leave the channels
// settled within two samples, so a few samples of looking after each write find them.
void find_dormant(MsxAudioChip* chip, int melodic) {
    // The caller makes sure the count is not 0. Once it runs out, a channel that fades away later
    // is still computed until another write restarts the checks; that costs time but does not
    // alter the sound.
    --chip->rest_checks;
    // In rhythm mode channels 6 to 8 are never marked, because rhythm_section drives their slots.
    for (int c = 0; c < melodic; ++c) {
        const auto k = size_t(c);
        if (channel_at_rest(chip->channels[k], chip->slots[2 * k], chip->slots[2 * k + 1], *chip->tables))
            chip->dormant |= 1u << c;
    }
}

inline uint32_t next_noise(uint32_t& x) {
    // A xorshift generator: a state of 0 would produce 0 for ever, so the seed must not be 0.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

int64_t rhythm_section(MsxAudioChip* chip, const MsxAudioTables& t, const Lfo& lfo) {
    auto& sl = chip->slots;
    auto& chs = chip->channels;
    int64_t sum = 0;

    // Bass drum: channel 6 as an FM pair whatever its connection says, counted twice.
    const int32_t m = modulator(chs[6], sl[12], t, lfo);
    const int32_t eb = envelope(sl[13], t, lfo);
    if (eb <= MA_ATTEN_MAX - 1) {
        advance(sl[13], sl[13].phase_step, lfo);
        sum += 2 * int64_t(op_out(t, sl[13].op_phase, eb, m));
    }

    MsxAudioSlot& hh = sl[14];  // channel 7 modulator
    MsxAudioSlot& sd = sl[15];  // channel 7 carrier
    MsxAudioSlot& tom = sl[16]; // channel 8 modulator
    MsxAudioSlot& cym = sl[17]; // channel 8 carrier
    // One noise bit per sample adds either 0 or 256 to the attenuation of both snare and hi-hat,
    // so the two crackle together.
    const int32_t w = int32_t(next_noise(chip->noise) & 1) * 256;
    const int32_t e_sd = envelope(sd, t, lfo) + w;
    const int32_t e_tom = envelope(tom, t, lfo);
    const int32_t e_cym = envelope(cym, t, lfo);
    const int32_t e_hh = envelope(hh, t, lfo) + w;

    // These four phases advance even when their own drum is silent, because the drums borrow each
    // other's: the snare sounds with the hi-hat's phase, and the cymbal and hi-hat both sound with
    // the snare's.
    advance(hh, 2 * hh.phase_step, lfo);
    // Snare and cymbal steps come from the channel pitch with fixed factors, so the multiple set
    // for those two slots has no effect here.
    advance(sd, chs[7].chan_step * 8, lfo);
    advance(tom, tom.phase_step, lfo);
    advance(cym, chs[8].chan_step * 48, lfo);

    // The cymbal slot's phase, attenuated by the noise alone and not by an envelope, becomes the
    // modulation for both cymbal and hi-hat.
    const int32_t t8 = op_out(t, cym.op_phase, w, 0);
    if (e_sd < MA_ATTEN_MAX) sum += 8 * int64_t(op_out(t, hh.op_phase, e_sd, 0));
    if (e_tom < MA_ATTEN_MAX) sum += 2 * int64_t(op_out(t, tom.op_phase, e_tom, 0));
    if (e_cym < MA_ATTEN_MAX) sum += 2 * int64_t(op_out(t, sd.op_phase, e_cym, t8));
    if (e_hh < MA_ATTEN_MAX) sum += 2 * int64_t(op_out(t, sd.op_phase, e_hh, t8));
    return sum;
}

} // namespace

// ---- life cycle ------------------------------------------------------------------------------

MsxAudioChip* msxaudio_create(int type, uint32_t clock, uint32_t rate, int ram_kb) {
    // Either value at 0 is refused: the rate is a divisor, and a clock of 0 would leave every step
    // at 0.
    if (clock == 0 || rate == 0) return nullptr;
    // The tables are shared between chips, so each failure path after this point has to give them
    // back.
    if (!msxaudio_tables_acquire()) return nullptr;
    // Zeroed memory is part of the set-up: the address latch, I/O latches and LFO phases are not
    // set by msxaudio_reset_state itself. Memory from calloc must go back through free, not
    // delete.
    auto* chip = static_cast<MsxAudioChip*>(std::calloc(1, sizeof(MsxAudioChip)));
    if (!chip) {
        msxaudio_tables_release();
        return nullptr;
    }
    chip->tables = msxaudio_tables();
    chip->type = type;
    chip->clock = clock;
    chip->rate = rate;
    // One FM step per 72 clocks is a ratio of 1: 3600000 Hz at 50000 samples a second gives 1.0,
    // and at 25000 gives 2.0.
    chip->rate_ratio = (double(clock) / double(rate)) * (1.0 / 72.0);
    if ((type & MA_TYPE_ADPCM) && ram_kb > 0) {
        // The size is capped in kilobytes before it is multiplied, so a huge request cannot
        // overflow.
        const uint32_t bytes = std::min(uint32_t(ram_kb), MA_RAM_MAX_KB) * 1024;
        chip->adpcm.sample_ram = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!chip->adpcm.sample_ram) {
            std::free(chip);
            msxaudio_tables_release();
            return nullptr;
        }
        chip->adpcm.ram_size = bytes;
    }
    // Must come before the reset, whose register writes pick envelope speeds from these tables.
    build_rate_tables(chip);
    msxaudio_reset_state(chip);
    return chip;
}

void msxaudio_destroy(MsxAudioChip* chip) {
    if (!chip) return;
    std::free(chip->adpcm.sample_ram);
    std::free(chip);
    msxaudio_tables_release();
}

void msxaudio_reset_state(MsxAudioChip* chip) {
    if (!chip) return;
    wake_channels(chip);
    chip->mode = 0;
    chip->status_reg &= MA_ST_IRQ;
    msxaudio_apply_irq(chip);
    // Zeros here leave the timer presets at their longest, 1024 and 4096 units, stop both timers
    // and unmask their flags.
    for (int reg = 0x01; reg <= 0x04; ++reg) msxaudio_store_reg(chip, uint8_t(reg), 0);
    // Going through the normal write path keeps derived values such as attenuation and speeds in
    // step with the registers.
    for (int reg = 0xFF; reg >= 0x20; --reg) msxaudio_store_reg(chip, uint8_t(reg), 0);
    // Off is the end of a release: a later key off must not restart one from full level.
    for (MsxAudioSlot& s : chip->slots) {
        s.env_mode = MA_RELEASE;
        s.env_pos = MA_ENV_OFF;
        s.env_end = MA_ENV_END;
        s.env_speed = 0;
    }
    for (MsxAudioChannel& ch : chip->channels) ch.mod_out[0] = ch.mod_out[1] = 0;
    chip->noise = NOISE_SEED;
    msxaudio_adpcm_reset(chip);
}

// ---- registers and ports ---------------------------------------------------------------------

void msxaudio_apply_irq(MsxAudioChip* chip) {
    // The IRQ bit only summarises the flags: it is up while any flag enabled in irq_mask is up.
    // Call this after changing either one.
    if (chip->status_reg & chip->irq_mask & MA_ST_FLAGS) chip->status_reg |= MA_ST_IRQ;
    else chip->status_reg &= uint8_t(~MA_ST_IRQ);
}

void msxaudio_store_reg(MsxAudioChip* chip, uint8_t reg, uint8_t v) {
    if (reg >= 0x20 && reg <= 0x9F) {
        write_slot(chip, reg, v);
        return;
    }
    switch (reg) {
    // Presets count upwards to 256, so 255 is the shortest period (4 units) and 0 the longest
    // (1024). A new preset reaches a running timer only at its next overflow.
    case 0x02: chip->timer1_count = (256 - v) * 4; break;
    case 0x03: chip->timer2_count = (256 - v) * 16; break;
    case 0x04:
        // With bit 7 set the write just clears the status; its mask and start bits are ignored.
        if (v & 0x80) {
            chip->status_reg = 0;
        } else {
            // Bits 3 to 6 both clear a flag and mask it. For 0x39, the flags in 0x38 are cleared,
            // irq_mask becomes 0x41, timer 1 runs and timer 2 stops.
            chip->status_reg &= uint8_t(~(v & 0x78));
            chip->irq_mask = uint8_t((~v & 0x78) | 0x01);
            msxaudio_apply_irq(chip);
            // A start loads the preset; a timer already running keeps counting.
            const uint8_t run1 = v & 1;
            const uint8_t run2 = (v >> 1) & 1;
            if (run1 && !chip->timer1_run) chip->timer1_left = chip->timer1_count * MA_CLOCKS_PER_UNIT;
            if (run2 && !chip->timer2_run) chip->timer2_left = chip->timer2_count * MA_CLOCKS_PER_UNIT;
            chip->timer1_run = run1;
            chip->timer2_run = run2;
        }
        break;
    case 0x08:
        chip->mode = v;
        msxaudio_adpcm_write(chip, reg, v & 0x1F);
        break;
    case 0x07:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x12: msxaudio_adpcm_write(chip, reg, v); break;
    case 0x18: chip->io_direction = v & 0x0F; break;
    case 0x19: chip->io_latch = v; break;
    case 0xBD: write_rhythm(chip, v); break;
    default:
        if ((reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8)) {
            write_frequency(chip, reg, v);
        } else if (reg >= 0xC0 && reg <= 0xC8) {
            MsxAudioChannel& ch = chip->channels[size_t(reg - 0xC0)];
            wake_channels(chip);
            const int fb = (v >> 1) & 7;
            // The field becomes a right shift on the sum of the last two outputs: 7 gives 2, the
            // strongest feedback, 1 gives 8, the weakest, and 0 means none.
            ch.feedback_shift = static_cast<uint8_t>(fb ? 9 - fb : 0);
            ch.additive = v & 1;
        }
        // Everything else is ignored: 0x00, 0x01 and 0xE0..0xF5 (no waveform select on this
        // type), the keyboard at 0x05 and 0x06, 0x13..0x17, 0x1A..0x1F.
        break;
    }
}

uint8_t msxaudio_port_write(MsxAudioChip* chip, int port, uint8_t value) {
    if (!chip) return 0;
    // Odd ports carry data for the register last selected through an even port. The address does
    // not advance by itself.
    if (port & 1) msxaudio_store_reg(chip, chip->address, value);
    else chip->address = value;
    return chip->status_reg & MA_ST_IRQ;
}

uint8_t msxaudio_port_read(MsxAudioChip* chip, int port) {
    if (!chip) return 0xFF;
    if (port & 1) return chip->address == 0x0F ? msxaudio_adpcm_read(chip) : 0;
    // Reading the status also updates it, through this reference. The buffer flag is raised on
    // every read, so clearing it through register 0x04 lasts only until the next one.
    uint8_t& st = chip->status_reg;
    st &= uint8_t(~MA_ST_PCM_BSY); // older snapshots may hold it
    st |= MA_ST_BUF_RDY;
    if (!(st & MA_ST_IRQ) && (st & chip->irq_mask & MA_ST_FLAGS)) st |= MA_ST_IRQ;
    // End of sample follows the ADPCM unit's state on each read. When it is gone, the IRQ bit
    // drops too unless another enabled flag holds it up.
    if (chip->adpcm.at_end) {
        st |= MA_ST_EOS;
        if (!(st & MA_ST_IRQ) && (st & chip->irq_mask & MA_ST_FLAGS)) st |= MA_ST_IRQ;
    } else {
        st &= uint8_t(~MA_ST_EOS);
        if (!(st & chip->irq_mask & MA_ST_FLAGS)) st &= uint8_t(~MA_ST_IRQ);
    }
    // The busy bit is added to the returned value only and is never stored.
    return uint8_t(st | (chip->adpcm.playing ? MA_ST_PCM_BSY : 0));
}

namespace {

// Counts one running timer down; on each overflow it reloads its preset and raises its flag
// unless masked. True when the flag was raised.
bool count_timer(MsxAudioChip* chip, int32_t& left, int count, int32_t clocks, uint8_t flag) {
    left -= clocks;
    if (left > 0) return false;
    const int32_t period = count * MA_CLOCKS_PER_UNIT;
    // Overflows missed in a long step are caught up while keeping the phase: with a period of 1000
    // and 2300 clocks overshot, 700 are left. The result is always between 1 and the period, and
    // several overflows raise the flag once.
    left = period - (-left % period);
    if (!(chip->irq_mask & flag)) return false;
    chip->status_reg |= flag;
    return true;
}

} // namespace

bool msxaudio_run_timers(MsxAudioChip* chip, int32_t clocks) {
    if (!chip || !(chip->timer1_run | chip->timer2_run) || clocks <= 0) return false;
    bool raised = false;
    if (chip->timer1_run) raised |= count_timer(chip, chip->timer1_left, chip->timer1_count, clocks, MA_ST_TIMER1);
    if (chip->timer2_run) raised |= count_timer(chip, chip->timer2_left, chip->timer2_count, clocks, MA_ST_TIMER2);
    if (!raised) return false;
    const bool was = chip->status_reg & MA_ST_IRQ;
    msxaudio_apply_irq(chip);
    // True only when the IRQ bit goes from down to up, so a caller is not told again about an
    // interrupt still pending.
    return !was && (chip->status_reg & MA_ST_IRQ);
}

int32_t msxaudio_clocks_to_overflow(const MsxAudioChip* chip) {
    if (!chip) return MSXAUDIO_NO_OVERFLOW;
    int32_t due = MSXAUDIO_NO_OVERFLOW;
    // Masked timers count here as well, although their overflow raises nothing.
    if (chip->timer1_run) due = std::min(due, chip->timer1_left);
    if (chip->timer2_run) due = std::min(due, chip->timer2_left);
    return due;
}

bool msxaudio_irq_line(const MsxAudioChip* chip) {
    // Works from the flags rather than the IRQ bit, and leaves out the buffer flag that each
    // status read raises.
    return chip && (chip->status_reg & chip->irq_mask & (MA_ST_TIMER1 | MA_ST_TIMER2 | MA_ST_EOS));
}

namespace {

// The channels and the drums of one sample, apart from the idle path so that it sets up
// nothing of theirs.
[[gnu::noinline]] int64_t voices_sample(MsxAudioChip* chip, bool rhythm) {
    int64_t sum = 0;
    const MsxAudioTables& t = *chip->tables;
    // The top nine phase bits index the 512 entries. The step is added here because
    // msxaudio_render_sample advances the stored phases only after the voices have run.
    const Lfo lfo{t.tremolo[chip->tremolo_base + ((chip->tremolo_phase + chip->tremolo_step) >> 23)],
                  t.vibrato[chip->vibrato_base + ((chip->vibrato_phase + chip->vibrato_step) >> 23)]};
    const int melodic = rhythm ? 6 : MA_CHANNELS;
    if (chip->dormant == 0) {
        for (int c = 0; c < melodic; ++c)
            sum += melody_channel(chip->channels[size_t(c)], chip->slots[size_t(2 * c)],
                                  chip->slots[size_t(2 * c + 1)], t, lfo);
    } else {
        // The same in ascending order, dormant channels left out.
        for (uint32_t live = ~chip->dormant & ((1u << melodic) - 1); live != 0; live &= live - 1) {
            // Takes the lowest set bit, and live &= live - 1 then removes it. With channels 0 and
            // 2 dormant and six melodic ones, live is 111010 in binary and the order is 1, 3, 4,
            // 5.
            const int c = std::countr_zero(live);
            sum += melody_channel(chip->channels[size_t(c)], chip->slots[size_t(2 * c)],
                                  chip->slots[size_t(2 * c + 1)], t, lfo);
        }
    }
    if (chip->rest_checks) find_dormant(chip, melodic);
    if (rhythm) sum += rhythm_section(chip, t, lfo);
    return sum;
}

} // namespace

int16_t msxaudio_render_sample(MsxAudioChip* chip) {
    if (!chip) return 0;
    int64_t sum = msxaudio_adpcm_sample(chip->adpcm);

    constexpr uint32_t ALL_CHANNELS = (1u << MA_CHANNELS) - 1;
    const bool rhythm = chip->rhythm & 0x20;
    // With every channel dormant and no drums only the ADPCM unit and the LFO phases move.
    if (rhythm || chip->dormant != ALL_CHANNELS || chip->rest_checks) [[unlikely]]
        sum += voices_sample(chip, rhythm);

    // The phases move even while all is silent, so a note that starts later meets the LFOs where
    // they would have been anyway.
    chip->tremolo_phase += chip->tremolo_step;
    chip->vibrato_phase += chip->vibrato_step;

    // The limits are the 16-bit range before the shift: 0x0FFFE000 >> 13 is 32767 and -0x10000000
    // >> 13 is -32768.
    sum = std::clamp<int64_t>(sum, -0x10000000, 0x0FFFE000);
    return static_cast<int16_t>(sum >> 13);
}

// ---- snapshots ---------------------------------------------------------------------------------

void msxaudio_save_state(const MsxAudioChip* chip, std::vector<uint8_t>& out) {
    // The order and width of these fields are the format, and msxaudio_load_state must read them
    // identically. Values that can be recomputed, such as phase steps and segment speeds, are left
    // out.
    StateOut w{out};
    w.i32(chip->timer1_count);
    w.i32(chip->timer2_count);
    w.u8(chip->timer1_run);
    w.u8(chip->timer2_run);
    w.u8(chip->address);
    w.u8(chip->status_reg);
    w.u8(chip->irq_mask);
    w.u8(chip->mode);
    w.u8(chip->rhythm);
    w.u8(chip->io_direction);
    w.u8(chip->io_latch);
    w.u32(chip->tremolo_phase);
    w.u32(chip->vibrato_phase);
    w.u16(chip->tremolo_base);
    w.u16(chip->vibrato_base);
    w.u32(chip->noise);
    for (const MsxAudioChannel& ch : chip->channels) {
        w.i32(ch.mod_out[0]);
        w.i32(ch.mod_out[1]);
        w.u16(ch.freq_word);
        w.u8(ch.key_code);
        w.u8(ch.feedback_shift);
        w.u8(ch.additive);
        w.u8(ch.chan_keyed);
    }
    for (const MsxAudioSlot& s : chip->slots) {
        w.u32(s.op_phase);
        w.u32(s.env_pos);
        w.u32(s.env_end);
        // Saved although the segment speeds are not, since a running segment may still use a speed
        // from before the last pitch change.
        w.u32(s.env_speed);
        w.u32(s.sustain_end);
        w.i32(s.tl_atten);
        w.i32(s.atten);
        w.u8(s.attack_rate);
        w.u8(s.decay_rate);
        w.u8(s.release_rate);
        w.u8(s.ksl_shift);
        w.u8(s.ksr_shift);
        w.u8(s.rate_key);
        w.u8(s.multiple);
        w.u8(s.sustained);
        w.u8(s.tremolo_on);
        w.u8(s.vibrato_on);
        w.u8(s.env_mode);
    }
    const MsxAudioAdpcm& a = chip->adpcm;
    w.raw(a.regs.data(), a.regs.size());
    w.u8(a.control);
    w.u8(a.dummy_reads);
    w.u8(a.playing);
    w.u8(a.at_end);
    w.u8(a.sample_byte);
    w.u32(a.ram_start);
    w.u32(a.ram_end);
    w.u32(a.cpu_write_ptr);
    w.u32(a.cpu_read_ptr);
    w.u32(a.play_pos);
    w.i32(a.step_frac);
    w.u32(a.nibble_step);
    w.u32(a.delta_n);
    w.i32(a.adpcm_level);
    w.i32(a.decoded);
    w.i32(a.adpcm_scale);
    w.i32(a.mid_prev);
    w.i32(a.out_level);
    w.i32(a.out_slope);
    // Trailing zero bytes are not stored: if the last byte in use is at 99, only 100 bytes are
    // written, whatever the RAM size.
    uint32_t used = a.sample_ram ? a.ram_size : 0;
    while (used > 0 && a.sample_ram[used - 1] == 0) --used;
    w.u32(used);
    if (used) w.raw(a.sample_ram, used);
}

bool msxaudio_load_state(MsxAudioChip* chip, const uint8_t* data, size_t size) {
    if (!chip) return false;
    // Everything is read into a copy, so a refused record leaves the chip as it was. The copy
    // shares the sample RAM pointer, which is why the RAM itself is written only after acceptance.
    MsxAudioChip c = *chip;
    StateIn r{data, size};
    c.timer1_count = r.i32();
    c.timer2_count = r.i32();
    c.timer1_run = r.u8_max(1);
    c.timer2_run = r.u8_max(1);
    // These are the ranges the preset registers can produce. A count of 0 would also make
    // count_timer divide by zero.
    if (c.timer1_count < 4 || c.timer1_count > 1024 || c.timer2_count < 16 || c.timer2_count > 4096) r.ok = false;
    // The record keeps no position within the period: a running timer starts a whole one.
    c.timer1_left = c.timer1_count * MA_CLOCKS_PER_UNIT;
    c.timer2_left = c.timer2_count * MA_CLOCKS_PER_UNIT;
    c.address = r.u8();
    c.status_reg = r.u8();
    c.irq_mask = r.u8();
    c.mode = r.u8();
    c.rhythm = r.u8_max(0x3F);
    c.io_direction = r.u8_max(0x0F);
    c.io_latch = r.u8();
    c.tremolo_phase = r.u32();
    c.vibrato_phase = r.u32();
    c.tremolo_base = r.u16();
    c.vibrato_base = r.u16();
    if ((c.tremolo_base != 0 && c.tremolo_base != 512) || (c.vibrato_base != 0 && c.vibrato_base != 512))
        r.ok = false;
    c.noise = r.u32();
    for (MsxAudioChannel& ch : c.channels) {
        // Operator outputs reach 2^26; feedback adds two of them.
        ch.mod_out[0] = r.i32_in(-(1 << 27), 1 << 27);
        ch.mod_out[1] = r.i32_in(-(1 << 27), 1 << 27);
        ch.freq_word = r.u16();
        if (ch.freq_word > 0x1FFF) r.ok = false;
        ch.key_code = r.u8_max(0x1F);
        ch.feedback_shift = r.u8_max(8);
        ch.additive = r.u8_max(1);
        ch.chan_keyed = r.u8_max(1);
        // Both follow from the frequency word (masked: a refused record is still read to its end).
        const unsigned word = ch.freq_word & 0x1FFF;
        ch.chan_step = c.fnum_step[word & 0x3FF] >> (7 - (word >> 10));
        ch.key_scale_base = c.tables->key_level[word >> 6];
    }
    for (size_t k = 0; k < c.slots.size(); ++k) {
        MsxAudioSlot& s = c.slots[k];
        s.op_phase = r.u32();
        // Positions stay inside the envelope curve, and a step cannot wrap them.
        s.env_pos = r.u32_max(MA_ENV_OFF);
        s.env_end = r.u32_max(MA_ENV_END);
        s.env_speed = r.u32_max(0x0FFFFFFF);
        s.sustain_end = r.u32();
        // When a decay ends this value becomes the envelope position, which indexes the curve, so
        // only the levels a register write can set are accepted.
        if (std::find(MA_SUSTAIN.begin(), MA_SUSTAIN.end(), s.sustain_end) == MA_SUSTAIN.end()) r.ok = false;
        // Attenuations index the level table from the sine's offsets: never negative.
        s.tl_atten = r.i32_in(0, 63 * 32);
        s.atten = r.i32_in(0, 1 << 16);
        s.attack_rate = r.u8_max(15);
        s.decay_rate = r.u8_max(15);
        s.release_rate = r.u8_max(15);
        s.ksl_shift = r.u8_max(31);
        if (s.ksl_shift > 2 && s.ksl_shift != 31) r.ok = false;
        s.ksr_shift = r.u8_max(2);
        s.rate_key = r.u8_max(0x1F);
        s.multiple = r.u8_max(30);
        s.sustained = r.u8_max(1);
        s.tremolo_on = r.u8_max(1);
        s.vibrato_on = r.u8_max(1);
        s.env_mode = r.u8_max(MA_ATTACK);
        // The channels were read first, so their steps are ready here. pick_speeds refills the
        // segment speeds and keeps the env_speed just loaded.
        s.phase_step = c.channels[k >> 1].chan_step * s.multiple;
        pick_speeds(&c, s);
    }
    MsxAudioAdpcm& a = c.adpcm;
    r.raw(a.regs.data(), a.regs.size());
    a.control = r.u8();
    a.dummy_reads = r.u8_max(2);
    a.playing = r.u8_max(1);
    a.at_end = r.u8_max(1);
    a.sample_byte = r.u8();
    // The address registers reach 0x3FFFF; the pointers count on from the start.
    a.ram_start = r.u32_max(0x3FFFF);
    a.ram_end = r.u32_max(0x3FFFF);
    a.cpu_write_ptr = r.u32_max(0x40000);
    a.cpu_read_ptr = r.u32_max(0x40000);
    a.play_pos = r.u32_max(0x80000);
    a.step_frac = r.i32_in(-0x20000, 0xFFFF);
    a.nibble_step = r.u32_max(uint32_t(std::floor(65535.0 * a.rate_ratio)));
    a.delta_n = r.u32_max(0xFFFF);
    a.adpcm_level = r.i32_in(0, (255 * (a.level_range / 256)) / 32768);
    a.decoded = r.i32_in(-32768, 32767);
    a.adpcm_scale = r.i32_in(127, 24576);
    a.mid_prev = r.i32_in(-32768, 32767);
    a.out_level = r.i32();
    a.out_slope = r.i32();
    a.level_per_step = static_cast<int32_t>((int64_t(a.adpcm_level) * a.nibble_step) >> 16);
    // The limit is the RAM of the chip being loaded into, so a record with more sample data than
    // fits is refused.
    const uint32_t used = r.u32_max(chip->adpcm.sample_ram ? chip->adpcm.ram_size : 0);
    const size_t ram_at = r.at;
    if (!r.take(used) || !r.done()) return false;

    *chip = c;
    if (chip->adpcm.sample_ram) {
        std::copy(data + ram_at, data + ram_at + used, chip->adpcm.sample_ram);
        // Restores the zeros that saving trimmed off and removes what the RAM held before.
        std::fill(chip->adpcm.sample_ram + used, chip->adpcm.sample_ram + chip->adpcm.ram_size, uint8_t(0));
    }
    // The dormant mask copied over belongs to the state before the load, so it has to be found
    // afresh.
    wake_channels(chip);
    return true;
}
