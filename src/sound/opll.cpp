// The OPLL model: register writes, key handling, rhythm mode and the per-sample synthesis. All
// attenuation is summed in the dB domain and turned into amplitude by one look-up per slot; the
// per-sample path is integer only.
#include "sound/opll.h"

#include "sound/opll_chip.h"

#include "machine/state_io.h"

#include <bit>
#include <cstdlib>
#include <cstring>

// Tone set 0: the fifteen melody instruments and the three rhythm instruments (bass drum;
// hi-hat and snare; tom and cymbal), laid out as registers 0..7. Instrument 0 is the user's.
const uint8_t OPLL_TONE_SET_0[OPLL_INSTRUMENTS][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x61, 0x61, 0x1E, 0x17, 0xF0, 0x7F, 0x07, 0x17},
    {0x13, 0x41, 0x0F, 0x0D, 0xCE, 0xF5, 0x43, 0x23},
    {0x03, 0x01, 0x9A, 0x04, 0xF3, 0xF4, 0x13, 0x23},
    {0x21, 0x61, 0x1D, 0x07, 0xFA, 0x64, 0x30, 0x28},
    {0x22, 0x21, 0x1E, 0x06, 0xF0, 0x76, 0x18, 0x28},
    {0x31, 0x02, 0x16, 0x05, 0x90, 0x71, 0x00, 0x10},
    {0x21, 0x61, 0x1D, 0x07, 0x82, 0x80, 0x10, 0x17},
    {0x23, 0x21, 0x2D, 0x16, 0xC0, 0x70, 0x07, 0x07},
    {0x61, 0x21, 0x1B, 0x06, 0x64, 0x65, 0x18, 0x18},
    {0x61, 0x61, 0x0C, 0x18, 0x85, 0xA0, 0x79, 0x07},
    {0x23, 0x21, 0x87, 0x11, 0xF0, 0xA4, 0x00, 0xF7},
    {0x97, 0xE1, 0x28, 0x07, 0xFF, 0xF3, 0x02, 0xF8},
    {0x61, 0x10, 0x0C, 0x05, 0xF2, 0xC4, 0x40, 0xC8},
    {0x01, 0x01, 0x56, 0x03, 0xB4, 0xB2, 0x23, 0x58},
    {0x61, 0x41, 0x89, 0x03, 0xF1, 0xF4, 0xF0, 0x13},
    {0x04, 0x21, 0x16, 0x00, 0xDF, 0xF8, 0xFF, 0xF8},
    {0x23, 0x32, 0x00, 0x00, 0xD8, 0xF7, 0xF8, 0xF7},
    {0x25, 0x18, 0x00, 0x00, 0xF8, 0xDA, 0xF8, 0x55},
};

namespace {

void* default_alloc(size_t bytes) { return std::calloc(1, bytes); }

// A write or a reset: every channel counts as playing until it is found at rest again.
void wake_channels(OpllChip* chip) {
    chip->dormant = 0;
    chip->rest_checks = OPLL_REST_CHECKS;
}

} // namespace

void* (*opll_mem_alloc)(size_t) = default_alloc;
void (*opll_mem_free)(void*) = std::free;

namespace {

// Rhythm slots: bass drum 12 (modulator) and 13, hi-hat 14, snare 15, tom 16, cymbal 17.
constexpr int SLOT_BD_MOD = 12, SLOT_BD = 13, SLOT_HH = 14, SLOT_SD = 15, SLOT_TOM = 16, SLOT_CYM = 17;

// The bit of register 0x0E that keys each rhythm slot (the bass drum keys both of its slots).
constexpr uint8_t DRUM_BIT[6] = {0x10, 0x10, 0x01, 0x08, 0x04, 0x02};

// ---- patches --------------------------------------------------------------------------------

// Bytes 0/1 of an instrument definition (registers 0x00/0x01).
void set_patch_flags(OpllPatch& p, uint8_t v) {
    p.am = (v >> 7) & 1;
    p.pm = (v >> 6) & 1;
    p.eg = (v >> 5) & 1;
    p.kr = (v >> 4) & 1;
    p.ml = v & 0x0F;
}

void decode_instrument(OpllPatch& mod, OpllPatch& car, const uint8_t* d) {
    set_patch_flags(mod, d[0]);
    set_patch_flags(car, d[1]);
    mod.kl = (d[2] >> 6) & 3;
    mod.tl = d[2] & 0x3F;
    car.tl = 0;
    car.kl = (d[3] >> 6) & 3;
    car.wf = (d[3] >> 4) & 1;
    mod.wf = (d[3] >> 3) & 1;
    mod.fb = d[3] & 7;
    car.fb = 0;
    mod.ar = (d[4] >> 4) & 0x0F;
    mod.dr = d[4] & 0x0F;
    car.ar = (d[5] >> 4) & 0x0F;
    car.dr = d[5] & 0x0F;
    mod.sl = (d[6] >> 4) & 0x0F;
    mod.rr = d[6] & 0x0F;
    car.sl = (d[7] >> 4) & 0x0F;
    car.rr = d[7] & 0x0F;
}

// ---- slot refresh ---------------------------------------------------------------------------

uint32_t eg_step_for(const OpllSlot& s) {
    const OpllPatch& p = *s.op_patch;
    switch (s.eg_state) {
    case OPLL_EG_ATTACK: return OPLL_ATTACK_STEP[p.ar][s.rate_key];
    case OPLL_EG_DECAY: return OPLL_DECAY_STEP[p.dr][s.rate_key];
    case OPLL_EG_SUSTAIN_DECAY: return OPLL_DECAY_STEP[p.rr][s.rate_key];
    case OPLL_EG_RELEASE:
        if (s.sustain) return OPLL_DECAY_STEP[5][s.rate_key];
        return OPLL_DECAY_STEP[p.eg ? p.rr : 7][s.rate_key];
    default: return 0; // idle, sustain-hold, finished
    }
}

void update_phase_step(OpllSlot& s) { s.ph_step = OPLL_PHASE_STEP[s.f_number][s.octave_block][s.op_patch->ml]; }

void update_rate_key(OpllSlot& s) { s.rate_key = OPLL_RATE_KEY[s.f_number >> 8][s.octave_block][s.op_patch->kr]; }

void update_level(OpllSlot& s) {
    const uint32_t tl = s.is_carrier ? s.chan_level : s.op_patch->tl;
    s.base_atten = OPLL_LEVEL[s.f_number >> 5][s.octave_block][tl][s.op_patch->kl];
}

void update_wave(OpllSlot& s) { s.op_wave = s.op_patch->wf ? OPLL_SINE_HALF : OPLL_SINE_FULL; }

void refresh(OpllSlot& s) {
    update_phase_step(s);
    update_level(s);
    update_rate_key(s);
    update_wave(s);
    s.eg_step = eg_step_for(s);
}

void key_on(OpllSlot& s) {
    s.eg_state = OPLL_EG_ATTACK;
    s.eg_acc = 0;
    s.ph_acc = 0;
}

void key_off(OpllSlot& s) {
    // Continue the release from the level the attack curve had reached.
    if (s.eg_state == OPLL_EG_ATTACK) s.eg_acc = uint32_t(OPLL_ATTACK_CURVE[s.eg_acc >> 15]) << 15;
    s.eg_state = OPLL_EG_RELEASE;
}

void set_instrument(OpllChip* chip, int c, int instrument) {
    chip->channels[c].instrument = instrument;
    chip->slots[2 * c].op_patch = &chip->patches[2 * instrument];
    chip->slots[2 * c + 1].op_patch = &chip->patches[2 * instrument + 1];
}

// ---- register writes ------------------------------------------------------------------------

// Registers 0..7 changed the user instrument: `which` is 0 for the modulator side, 1 for the
// carrier side; `what` recomputes the affected fields of every slot playing instrument 0.
template <typename F>
void for_user_slots(OpllChip* chip, int which, F what) {
    for (int c = 0; c < OPLL_CHANNELS; ++c)
        if (chip->channels[c].instrument == 0) what(chip->slots[2 * c + which]);
}

void write_user_patch(OpllChip* chip, int reg, uint8_t v) {
    OpllPatch& mod = chip->patches[0];
    OpllPatch& car = chip->patches[1];
    switch (reg) {
    case 0x00:
    case 0x01:
        set_patch_flags(chip->patches[reg], v);
        for_user_slots(chip, reg, [](OpllSlot& s) {
            update_phase_step(s);
            update_rate_key(s);
            s.eg_step = eg_step_for(s);
        });
        break;
    case 0x02:
        mod.kl = (v >> 6) & 3;
        mod.tl = v & 0x3F;
        for_user_slots(chip, 0, update_level);
        break;
    case 0x03:
        // The carrier's key-scale level shows only at its next refresh.
        car.kl = (v >> 6) & 3;
        car.wf = (v >> 4) & 1;
        mod.wf = (v >> 3) & 1;
        mod.fb = v & 7;
        for_user_slots(chip, 0, update_wave);
        for_user_slots(chip, 1, update_wave);
        break;
    case 0x04:
    case 0x05: {
        OpllPatch& p = chip->patches[reg - 0x04];
        p.ar = (v >> 4) & 0x0F;
        p.dr = v & 0x0F;
        for_user_slots(chip, reg - 0x04, [](OpllSlot& s) { s.eg_step = eg_step_for(s); });
        break;
    }
    default: { // 0x06, 0x07
        OpllPatch& p = chip->patches[reg - 0x06];
        p.sl = (v >> 4) & 0x0F;
        p.rr = v & 0x0F;
        for_user_slots(chip, reg - 0x06, [](OpllSlot& s) { s.eg_step = eg_step_for(s); });
        break;
    }
    }
}

// The square-wave sources of the hi-hat and cymbal follow channels 7 and 8.
void update_noise_steps(OpllChip* chip, int c) {
    const OpllSlot& s = chip->slots[2 * c];
    if (c == 7) chip->sq_a_step = OPLL_NOISE_STEP[s.f_number][s.octave_block];
    else if (c == 8) chip->sq_b_step = OPLL_NOISE_STEP[s.f_number][s.octave_block];
}

void write_fnum_low(OpllChip* chip, int c, uint8_t v) {
    const uint32_t fnum = (uint32_t(chip->regs[0x20 + c] & 1) << 8) | v;
    for (int k = 0; k < 2; ++k) {
        OpllSlot& s = chip->slots[2 * c + k];
        s.f_number = fnum;
        refresh(s);
    }
    update_noise_steps(chip, c);
}

void write_key_block(OpllChip* chip, int c, uint8_t v) {
    const uint8_t old = chip->regs[0x20 + c];
    OpllSlot& mod = chip->slots[2 * c];
    OpllSlot& car = chip->slots[2 * c + 1];
    const uint32_t fnum = (uint32_t(v & 1) << 8) | (mod.f_number & 0xFF);
    const uint32_t block = (v >> 1) & 7;
    mod.f_number = car.f_number = fnum;
    mod.octave_block = car.octave_block = block;

    // Which slots count as keyed: the old key bit, and in rhythm mode the old drum bits.
    uint8_t* keyed = chip->slot_keyed;
    keyed[2 * c] = keyed[2 * c + 1] = (old >> 4) & 1;
    if (chip->drums_on && c >= 6) {
        const uint8_t drums = chip->regs[0x0E];
        keyed[2 * c] |= (drums & DRUM_BIT[2 * c - SLOT_BD_MOD]) ? 1 : 0;
        keyed[2 * c + 1] |= (drums & DRUM_BIT[2 * c + 1 - SLOT_BD_MOD]) ? 1 : 0;
    }

    if ((v ^ old) & 0x20) {
        car.sustain = (v >> 5) & 1;
        if (mod.is_carrier) mod.sustain = car.sustain; // rhythm hi-hat and tom
    }
    if (!(v & 0x10)) {
        if (keyed[2 * c + 1]) key_off(car); // the modulator runs on
        chip->channels[c].key_flag = 0;
    } else {
        if (!keyed[2 * c]) key_on(mod);
        if (!keyed[2 * c + 1]) key_on(car);
        chip->channels[c].key_flag = 1;
    }
    refresh(mod);
    refresh(car);
    update_noise_steps(chip, c);
}

void write_instrument_volume(OpllChip* chip, int c, uint8_t v) {
    if (!(chip->drums_on && c >= 6)) set_instrument(chip, c, v >> 4);
    // The high nibble is also the hi-hat's (0x37) and the tom's (0x38) volume; kept whatever
    // the mode, so a driver may set it before switching rhythm mode on. Outside rhythm mode
    // those slots are modulators and take their level from the patch instead.
    if (c == 7) chip->slots[SLOT_HH].chan_level = uint32_t(v >> 4) * 4;
    if (c == 8) chip->slots[SLOT_TOM].chan_level = uint32_t(v >> 4) * 4;
    chip->slots[2 * c + 1].chan_level = uint32_t(v & 0x0F) * 4;
    refresh(chip->slots[2 * c]);
    refresh(chip->slots[2 * c + 1]);
}

void write_rhythm(OpllChip* chip, uint8_t v) {
    const uint8_t old = chip->regs[0x0E];
    uint8_t* keyed = chip->slot_keyed;
    for (int s = SLOT_BD_MOD; s <= SLOT_CYM; ++s) {
        keyed[s] = (chip->regs[0x20 + s / 2] >> 4) & 1;
        if (chip->drums_on && (old & DRUM_BIT[s - SLOT_BD_MOD])) keyed[s] = 1;
    }

    const uint32_t on = (v >> 5) & 1;
    if (on != chip->drums_on) {
        chip->drums_on = on;
        if (on) {
            for (int c = 6; c < 9; ++c) set_instrument(chip, c, 16 + (c - 6));
            chip->slots[SLOT_HH].is_carrier = 1;
            chip->slots[SLOT_TOM].is_carrier = 1;
        } else {
            for (int c = 6; c < 9; ++c) set_instrument(chip, c, chip->regs[0x30 + c] >> 4);
            chip->slots[SLOT_HH].is_carrier = 0;
            chip->slots[SLOT_TOM].is_carrier = 0;
            // A drum nobody keys any more falls silent at once.
            for (int s = SLOT_BD_MOD; s <= SLOT_CYM; ++s) {
                const bool channel_key = (chip->regs[0x20 + s / 2] & 0x10) != 0;
                if (!channel_key && !(v & DRUM_BIT[s - SLOT_BD_MOD])) chip->slots[s].eg_state = OPLL_EG_FINISHED;
            }
        }
    }

    if (chip->drums_on) {
        OpllSlot* slots = chip->slots;
        if (v & 0x10) {
            if (!keyed[SLOT_BD_MOD]) key_on(slots[SLOT_BD_MOD]);
            if (!keyed[SLOT_BD]) key_on(slots[SLOT_BD]);
            chip->channels[6].key_flag = 1;
        } else {
            if (keyed[SLOT_BD]) key_off(slots[SLOT_BD]);
            chip->channels[6].key_flag = 0;
        }
        for (int s = SLOT_HH; s <= SLOT_CYM; ++s) {
            if (v & DRUM_BIT[s - SLOT_BD_MOD]) {
                if (!keyed[s]) key_on(slots[s]);
            } else if (keyed[s]) {
                key_off(slots[s]);
            }
        }
    }
    for (int s = SLOT_BD_MOD; s <= SLOT_CYM; ++s) refresh(chip->slots[s]);
}

// ---- synthesis ------------------------------------------------------------------------------

// Advances the envelope one sample and sets eg_atten.
inline void run_envelope(OpllChip* chip, OpllSlot& s) {
    const OpllPatch& p = *s.op_patch;
    uint32_t e;
    switch (s.eg_state) {
    case OPLL_EG_ATTACK:
        s.eg_acc += s.eg_step;
        if (s.eg_acc & OPLL_EG_BOTTOM) {
            s.eg_acc = 0;
            s.eg_state = OPLL_EG_DECAY;
            s.eg_step = eg_step_for(s);
            e = 0;
        } else {
            e = OPLL_ATTACK_CURVE[s.eg_acc >> 15];
        }
        break;
    case OPLL_EG_DECAY: {
        s.eg_acc += s.eg_step;
        const uint32_t level = OPLL_SUSTAIN_LEVEL[p.sl];
        if (s.eg_acc >= level) {
            s.eg_acc = level;
            s.eg_state = p.eg ? OPLL_EG_SUSTAIN_HOLD : OPLL_EG_SUSTAIN_DECAY;
            s.eg_step = eg_step_for(s);
        }
        e = s.eg_acc >> 15;
        break;
    }
    case OPLL_EG_SUSTAIN_HOLD:
        e = s.eg_acc >> 15;
        if (!p.eg) { // the user instrument turned percussive meanwhile
            s.eg_state = OPLL_EG_SUSTAIN_DECAY;
            s.eg_step = eg_step_for(s);
        }
        break;
    case OPLL_EG_SUSTAIN_DECAY:
    case OPLL_EG_RELEASE:
        s.eg_acc += s.eg_step;
        if (s.eg_acc >= OPLL_EG_BOTTOM) {
            s.eg_state = OPLL_EG_FINISHED;
            e = 127;
        } else {
            e = s.eg_acc >> 15;
        }
        break;
    default: e = 127; break; // idle, finished
    }
    const uint32_t a = (e + s.base_atten) * 2 + (p.am ? chip->am_value : 0);
    s.eg_atten = a < 255 ? a : 255;
}

inline void run_phase(const OpllChip* chip, OpllSlot& s) {
    const uint32_t inc = s.op_patch->pm ? (s.ph_step * chip->pm_value) >> 8 : s.ph_step;
    s.ph_acc = (s.ph_acc + inc) & 0x3FFFF;
    s.ph_index = s.ph_acc >> 9;
}

inline int32_t lin(uint32_t index) { return OPLL_DB_TO_LIN[index]; }

// One melody (or bass drum) channel: the modulator, then the carrier it modulates.
inline int32_t run_channel(OpllChip* chip, OpllSlot& mod, OpllSlot& car) {
    mod.out_prev = mod.out_now;
    run_envelope(chip, mod);
    run_phase(chip, mod);
    if (mod.eg_atten >= 255) {
        mod.out_now = 0;
    } else {
        const uint32_t fb = mod.op_patch->fb;
        const uint32_t i = fb ? uint32_t(int32_t(mod.ph_index) + ((mod.fb_value >> 1) >> (7 - fb))) & 511 : mod.ph_index;
        mod.out_now = lin(mod.op_wave[i] + mod.eg_atten);
    }
    mod.fb_value = (mod.out_now + mod.out_prev) >> 1;

    car.out_prev = car.out_now;
    run_envelope(chip, car);
    run_phase(chip, car);
    if (car.eg_atten >= 255) {
        car.out_now = 0;
    } else {
        const uint32_t i = uint32_t(int32_t(car.ph_index) + mod.fb_value) & 511;
        car.out_now = lin(car.op_wave[i] + car.eg_atten);
    }
    car.fb_value = (car.out_now + car.out_prev) >> 1;
    return (car.out_now + car.out_prev) >> 1;
}

// A slot whose next sample repeats this one: envelope without a state of its own, phase
// standing, no tremolo, silent now and at its standing phase.
bool slot_at_rest(const OpllSlot& s) {
    if (s.eg_state != OPLL_EG_IDLE && s.eg_state != OPLL_EG_FINISHED) return false;
    if (s.ph_step != 0 || s.op_patch->am || s.out_now != 0 || s.out_prev != 0) return false;
    return s.eg_atten >= 255 || lin(s.op_wave[s.ph_index] + s.eg_atten) == 0;
}

// After run_channel: the channel's later samples leave it as it is and add 0. With both outputs
// 0 the feedback and the modulation are 0, so each slot reads its wave at ph_index.
bool channel_at_rest(const OpllSlot& mod, const OpllSlot& car) {
    return car.eg_state == OPLL_EG_IDLE && slot_at_rest(car) && slot_at_rest(mod);
}

// Right after the channels ran: marks those that came to rest. Writes leave the channels
// settled within two samples, so a few samples of looking after each write find them.
void find_dormant(OpllChip* chip, int melody) {
    --chip->rest_checks;
    const OpllSlot* slots = chip->slots;
    for (int c = 0; c < melody; ++c)
        if (channel_at_rest(slots[2 * c], slots[2 * c + 1])) chip->dormant |= 1u << c;
}

int32_t run_drums(OpllChip* chip) {
    OpllSlot* slots = chip->slots;
    int32_t r = 0;
    if (slots[SLOT_BD].eg_state != OPLL_EG_FINISHED) r += run_channel(chip, slots[SLOT_BD_MOD], slots[SLOT_BD]);

    OpllSlot& hh = slots[SLOT_HH];
    if (hh.eg_state != OPLL_EG_FINISHED) {
        run_envelope(chip, hh);
        const uint32_t a = hh.eg_atten;
        if (a < 255) r += (lin(a + chip->sq_a_out) + lin(a + chip->white_out) + lin(a + chip->sq_b_out)) >> 2;
    }
    OpllSlot& sd = slots[SLOT_SD];
    if (sd.eg_state != OPLL_EG_FINISHED) {
        run_envelope(chip, sd);
        run_phase(chip, sd);
        const uint32_t a = sd.eg_atten;
        const uint32_t tone = (sd.ph_index & 0x100) ? 0 : 512;
        if (a < 255) r += (lin(a + chip->white_out) + lin(a + tone)) >> 1;
    }
    OpllSlot& tom = slots[SLOT_TOM];
    if (tom.eg_state != OPLL_EG_FINISHED) {
        run_envelope(chip, tom);
        run_phase(chip, tom);
        if (tom.eg_atten < 255) r += lin(tom.op_wave[tom.ph_index] + tom.eg_atten);
    }
    OpllSlot& cym = slots[SLOT_CYM];
    if (cym.eg_state != OPLL_EG_FINISHED) {
        run_envelope(chip, cym);
        const uint32_t a = cym.eg_atten;
        if (a < 255) r += (lin(a + chip->sq_b_out) + lin(a + chip->sq_a_out)) >> 1;
    }
    return r;
}

} // namespace

// ---- lifecycle ----------------------------------------------------------------------------------

OpllChip* opll_create() {
    auto* chip = static_cast<OpllChip*>(opll_mem_alloc(sizeof(OpllChip)));
    if (!chip) return nullptr;
    std::memset(chip, 0, sizeof *chip);
    chip->channels = static_cast<OpllChannel*>(opll_mem_alloc(sizeof(OpllChannel) * OPLL_CHANNELS));
    chip->slots = static_cast<OpllSlot*>(opll_mem_alloc(sizeof(OpllSlot) * OPLL_SLOTS));
    chip->patches = static_cast<OpllPatch*>(opll_mem_alloc(sizeof(OpllPatch) * OPLL_PATCHES));
    if (!chip->channels || !chip->slots || !chip->patches) {
        opll_destroy(chip);
        return nullptr;
    }
    std::memset(chip->channels, 0, sizeof(OpllChannel) * OPLL_CHANNELS);
    std::memset(chip->slots, 0, sizeof(OpllSlot) * OPLL_SLOTS);
    std::memset(chip->patches, 0, sizeof(OpllPatch) * OPLL_PATCHES);
    for (int s = 0; s < OPLL_SLOTS; ++s) chip->slots[s].is_carrier = s & 1;
    opll_reset_state(chip);
    opll_load_tone_set(chip, 0);
    return chip;
}

void opll_destroy(OpllChip* chip) {
    if (!chip) return;
    opll_mem_free(chip->patches);
    opll_mem_free(chip->slots);
    opll_mem_free(chip->channels);
    opll_mem_free(chip);
}

void opll_reset_state(OpllChip* chip) {
    if (!chip) return;
    wake_channels(chip);
    chip->noise_lfsr = 0xFFFF;
    chip->pm_phase = chip->am_phase = 0;
    chip->sq_a_phase = chip->sq_b_phase = 0;
    chip->sq_a_step = chip->sq_b_step = 0;
    chip->sq_a_out = chip->sq_b_out = 0;
    for (int c = 0; c < OPLL_CHANNELS; ++c) chip->channels[c] = OpllChannel{};
    for (int s = 0; s < OPLL_SLOTS; ++s) {
        OpllSlot& slot = chip->slots[s];
        const uint32_t carrier = slot.is_carrier;
        slot = OpllSlot{};
        slot.is_carrier = carrier;
        slot.op_patch = &chip->patches[s & 1];
        slot.op_wave = OPLL_SINE_FULL;
        slot.eg_acc = OPLL_EG_BOTTOM;
        slot.eg_state = OPLL_EG_IDLE;
    }
    // The zero writes also switch rhythm mode off and clear the user instrument.
    for (int reg = 0; reg < 64; ++reg) opll_store_reg(chip, reg, 0);
}

void opll_load_tone_set(OpllChip* chip, int set) {
    if (!chip) return;
    if (set & 1) return; // only set 0 is stored; the patches stay as they are
    wake_channels(chip);
    for (int i = 0; i < OPLL_INSTRUMENTS; ++i)
        decode_instrument(chip->patches[2 * i], chip->patches[2 * i + 1], OPLL_TONE_SET_0[i]);
}

// ---- registers and samples ----------------------------------------------------------------------

void opll_store_reg(OpllChip* chip, int reg, uint8_t value) {
    if (!chip) return;
    wake_channels(chip);
    reg &= 0x3F;
    if (reg < 0x08) write_user_patch(chip, reg, value);
    else if (reg == 0x0E) write_rhythm(chip, value);
    else if (reg >= 0x10 && reg <= 0x18) write_fnum_low(chip, reg - 0x10, value);
    else if (reg >= 0x20 && reg <= 0x28) write_key_block(chip, reg - 0x20, value);
    else if (reg >= 0x30 && reg <= 0x38) write_instrument_volume(chip, reg - 0x30, value);
    chip->regs[reg] = value; // after the effect: the writes above compare with the old image
}

namespace {

// The channels and the drums of one sample, clamped; apart from the idle path so that it sets
// up nothing of theirs.
[[gnu::noinline]] int16_t voices_sample(OpllChip* chip) {
    OpllSlot* slots = chip->slots;
    const int melody = chip->drums_on ? 6 : OPLL_CHANNELS;
    int32_t out = 0;
    if (chip->dormant == 0) {
        for (int c = 0; c < melody; ++c) {
            OpllSlot& car = slots[2 * c + 1];
            if (car.eg_state == OPLL_EG_FINISHED) continue; // its modulator stands still too
            out += run_channel(chip, slots[2 * c], car);
        }
    } else {
        // The same in ascending order, dormant channels left out.
        for (uint32_t live = ~chip->dormant & ((1u << melody) - 1); live != 0; live &= live - 1) {
            const int c = std::countr_zero(live);
            OpllSlot& car = slots[2 * c + 1];
            if (car.eg_state == OPLL_EG_FINISHED) continue;
            out += run_channel(chip, slots[2 * c], car);
        }
    }
    if (chip->rest_checks) find_dormant(chip, melody);
    if (chip->drums_on) out += 2 * run_drums(chip);

    if (out > 32767) out = 32767;
    if (out < -32768) out = -32768;
    return static_cast<int16_t>(out);
}

} // namespace

int16_t opll_render_sample(OpllChip* chip) {
    chip->pm_phase = (chip->pm_phase + OPLL_PM_STEP) & 0xFFFF;
    chip->pm_value = OPLL_PM_CURVE[chip->pm_phase >> 8];
    chip->am_phase = (chip->am_phase + OPLL_AM_STEP) & 0xFFFF;
    chip->am_value = OPLL_AM_CURVE[chip->am_phase >> 8];

    // Noise for the hi-hat, snare and cymbal: +6 dB or -6 dB in the dB domain.
    if (chip->noise_lfsr & 1) chip->noise_lfsr ^= 0x12000;
    chip->white_out = (chip->noise_lfsr & 2) ? 32 : 544;
    chip->noise_lfsr >>= 1;
    chip->sq_a_phase += chip->sq_a_step;
    chip->sq_a_out = (chip->sq_a_phase & 0x1800) ? 16 : 528;
    chip->sq_a_phase &= 0x1FFFF;
    chip->sq_b_phase += chip->sq_b_step;
    chip->sq_b_out = (chip->sq_b_phase & 0x5000) ? 16 : 528;
    chip->sq_b_phase &= 0x7FFF;

    // With every channel dormant and no drums only the generators above move.
    constexpr uint32_t ALL_CHANNELS = (1u << OPLL_CHANNELS) - 1;
    if (!chip->drums_on && chip->dormant == ALL_CHANNELS && !chip->rest_checks) [[likely]] return 0;

    return voices_sample(chip);
}

// ---- snapshots ------------------------------------------------------------------------------------

// What the record holds; everything else (patch pointers, steps, levels, rate keys) follows from it.
void opll_save_state(const OpllChip* chip, std::vector<uint8_t>& out) {
    StateOut w{out};
    w.raw(chip->regs, sizeof chip->regs);
    for (int c = 0; c < OPLL_CHANNELS; ++c) {
        w.u8(uint32_t(chip->channels[c].instrument));
        w.u8(uint32_t(chip->channels[c].key_flag));
    }
    for (int k = 0; k < OPLL_SLOTS; ++k) {
        const OpllSlot& s = chip->slots[k];
        w.u8(s.is_carrier);
        w.i32(s.fb_value);
        w.i32(s.out_now);
        w.i32(s.out_prev);
        w.u32(s.ph_acc);
        w.u32(s.ph_index);
        w.u32(s.f_number);
        w.u32(s.octave_block);
        w.u32(s.chan_level);
        w.u32(s.sustain);
        w.u32(s.eg_state);
        w.u32(s.eg_acc);
        w.u32(s.eg_atten);
        w.u8(chip->slot_keyed[k]);
    }
    w.u8(chip->drums_on);
    w.u32(chip->pm_phase);
    w.u32(chip->am_phase);
    w.u32(chip->noise_lfsr);
    w.u32(chip->white_out);
    w.u32(chip->sq_a_out);
    w.u32(chip->sq_b_out);
    w.u32(chip->sq_a_phase);
    w.u32(chip->sq_b_phase);
}

bool opll_load_state(OpllChip* chip, const uint8_t* data, size_t size) {
    if (!chip) return false;
    // Read into copies first: the chip changes only once the whole record passed.
    OpllChip c = *chip;
    OpllChannel channels[OPLL_CHANNELS];
    OpllSlot slots[OPLL_SLOTS];
    StateIn r{data, size};
    r.raw(c.regs, sizeof c.regs);
    for (int k = 0; k < OPLL_CHANNELS; ++k) {
        channels[k].instrument = r.u8_max(OPLL_INSTRUMENTS - 1);
        channels[k].key_flag = r.u8_max(1);
    }
    for (int k = 0; k < OPLL_SLOTS; ++k) {
        OpllSlot& s = slots[k];
        s = chip->slots[k];
        s.is_carrier = r.u8_max(1);
        // Outputs of the sine and level tables: 16-bit values and their averages.
        s.fb_value = r.i32_in(-65536, 65536);
        s.out_now = r.i32_in(-65536, 65536);
        s.out_prev = r.i32_in(-65536, 65536);
        s.ph_acc = r.u32_max(0x3FFFF);
        s.ph_index = r.u32_max(511);
        s.f_number = r.u32_max(511);
        s.octave_block = r.u32_max(7);
        s.chan_level = r.u32_max(63);
        s.sustain = r.u32_max(1);
        s.eg_state = r.u32_max(OPLL_EG_FINISHED);
        s.eg_acc = r.u32_max(OPLL_EG_BOTTOM);
        // The attack curve is looked up at eg_acc >> 15, which stays below its 128 entries.
        if (s.eg_state == OPLL_EG_ATTACK && s.eg_acc == OPLL_EG_BOTTOM) r.ok = false;
        s.eg_atten = r.u32_max(255);
        c.slot_keyed[k] = r.u8_max(1);
    }
    c.drums_on = r.u8_max(1);
    c.pm_phase = r.u32_max(0xFFFF);
    c.am_phase = r.u32_max(0xFFFF);
    c.noise_lfsr = r.u32_max(0x1FFFF);
    c.white_out = r.u32();
    c.sq_a_out = r.u32();
    c.sq_b_out = r.u32();
    // The noise offsets are 0 from a reset until the first sample, then one of two values.
    auto offset_ok = [](uint32_t v, uint32_t on, uint32_t off) { return v == 0 || v == on || v == off; };
    if (!offset_ok(c.white_out, 32, 544) || !offset_ok(c.sq_a_out, 16, 528) || !offset_ok(c.sq_b_out, 16, 528))
        r.ok = false;
    c.sq_a_phase = r.u32_max(0x1FFFF);
    c.sq_b_phase = r.u32_max(0x7FFF);
    if (!r.done()) return false;

    // Keep the chip's own blocks; copy the record's values into them.
    c.slots = chip->slots;
    c.channels = chip->channels;
    c.patches = chip->patches;
    *chip = c;
    for (int k = 0; k < OPLL_CHANNELS; ++k) chip->channels[k] = channels[k];
    for (int k = 0; k < OPLL_SLOTS; ++k) chip->slots[k] = slots[k];
    // Older records kept a drum volume written outside rhythm mode out of the slot.
    chip->slots[SLOT_HH].chan_level = uint32_t(chip->regs[0x37] >> 4) * 4;
    chip->slots[SLOT_TOM].chan_level = uint32_t(chip->regs[0x38] >> 4) * 4;
    decode_instrument(chip->patches[0], chip->patches[1], chip->regs);
    for (int k = 0; k < OPLL_CHANNELS; ++k) set_instrument(chip, k, channels[k].instrument);
    for (int k = 0; k < OPLL_SLOTS; ++k) refresh(chip->slots[k]);
    update_noise_steps(chip, 7);
    update_noise_steps(chip, 8);
    chip->pm_value = OPLL_PM_CURVE[chip->pm_phase >> 8];
    chip->am_value = OPLL_AM_CURVE[chip->am_phase >> 8];
    wake_channels(chip);
    return true;
}
