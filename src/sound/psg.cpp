#include "sound/psg.h"

#include "machine/state_io.h"

#include <cstdlib>
#include <cstring>

const uint8_t PSG_LEVELS_32[32] = {0,  1,  1,  2,  2,  3,  3,  4,   5,   6,   7,
                                   9,  11, 13, 15, 18, 22, 26, 31,  37,  45,  53,
                                   63, 76, 90, 106, 127, 151, 180, 214, 255, 255};
const uint8_t PSG_LEVELS_16[32] = {0,  0,  1,  1,  2,  2,  3,   3,   5,   5,   7,
                                   7,  11, 11, 15, 15, 22, 22,  31,  31,  45,  45,
                                   63, 63, 90, 90, 127, 127, 180, 180, 255, 255};

namespace {
uint32_t psg_clock;
uint32_t psg_rate;
uint32_t psg_step; // 8.24 fixed-point ticks of clock / 16 per output sample

// The tone and envelope counters only need their ticks when one of them reaches its threshold
// or a register changes: until then each sample adds to `pending` and repeats `out`. A counter
// that reaches no threshold in a run of samples does nothing but add, so one addition of the
// run's ticks leaves it as the sample-by-sample additions would. The noise counter runs every
// sample while a channel takes the noise; while none does (the usual case for music without
// drums) its ticks are owed too and paid with one jump of the shift register, before register 6
// or 7 changes and for a snapshot.
//
// Every counter acts as often as its period says, several times in one sample when the period is
// shorter than a sample's ticks: the samples are those of a chip stepped tick by tick, read at
// the end of each sample.

// One step of the noise register.
constexpr uint32_t psg_lfsr_step(uint32_t v) { return (v >> 1) ^ ((v & 1) ? 0x12000u : 0u); }

// The step is linear over GF(2): LFSR_POWERS.col[k] holds the columns of the step applied 2^k
// times, so that any number of steps costs at most 32 products.
struct LfsrPowers {
    uint32_t col[32][17];
};
constexpr uint32_t psg_lfsr_apply(const uint32_t (&col)[17], uint32_t v) {
    uint32_t w = 0;
    for (int i = 0; i < 17; ++i)
        if (v & (1u << i)) w ^= col[i];
    return w;
}
constexpr LfsrPowers psg_lfsr_powers() {
    LfsrPowers p{};
    for (int i = 0; i < 17; ++i) p.col[0][i] = psg_lfsr_step(1u << i);
    for (int k = 1; k < 32; ++k)
        for (int i = 0; i < 17; ++i) p.col[k][i] = psg_lfsr_apply(p.col[k - 1], p.col[k - 1][i]);
    return p;
}
constexpr LfsrPowers LFSR_POWERS = psg_lfsr_powers();

// The noise register after `shifts` steps.
uint32_t psg_lfsr_jump(uint32_t v, uint32_t shifts) {
    for (int k = 0; shifts != 0; ++k, shifts >>= 1)
        if (shifts & 1) v = psg_lfsr_apply(LFSR_POWERS.col[k], v);
    return v;
}

// Pays the noise counter's owed ticks, exactly as ticking it one by one would.
void psg_noise_catch_up(PsgChip* chip) {
    uint32_t owed = chip->noise_owed;
    if (owed == 0) return;
    chip->noise_owed = 0;
    const uint32_t p = chip->noise_period; // 2..62
    uint32_t t = chip->noise_timer;
    uint32_t v = chip->noise_lfsr;
    // One by one until the counter sits below its threshold by less than a period, as it does
    // after every shift (only a new period or a restored record leaves it elsewhere, for at most
    // a few dozen ticks).
    while (owed != 0 && !((t & 0x7F) >= 0x40 - p && (t & 0x7F) < 0x40)) {
        --owed;
        if (++t & 0x40) {
            v = psg_lfsr_step(v);
            t -= p;
        }
    }
    if (owed != 0) {
        const uint64_t ticks = uint64_t((t & 0x7F) - (0x40 - p)) + owed;
        t = (t & ~0x7Fu) + 0x40 - p + uint32_t(ticks % p);
        v = psg_lfsr_jump(v, uint32_t(ticks / p));
    }
    chip->noise_timer = t;
    chip->noise_lfsr = v;
}

// Envelope period 0 counts as 1, as on the chip.
uint32_t psg_env_ticks(const PsgChip* chip) { return chip->env_period ? chip->env_period : 1; }

// Ticks to the next threshold of a tone counter: 0 when it is past one.
uint32_t psg_to_threshold(uint32_t t) { return (t & 0x1000) ? 0 : 0x1000 - (t & 0x0FFF); }

// `n` ticks for a channel of period 0 or 1: the output goes high at the threshold and stays, and
// the counter waits there, so that a longer period written later counts from the threshold.
void psg_run_held(PsgChip* chip, int k, uint32_t n) {
    const uint32_t t = static_cast<uint32_t>(chip->tone_timer[k]);
    if (n >= psg_to_threshold(t)) {
        chip->tone_level[k] = 1;
        chip->tone_timer[k] = 0x1000;
    } else {
        chip->tone_timer[k] = static_cast<int32_t>(t + n);
    }
}

// Gives the counters the ticks they are owed; none of them reaches its threshold doing so.
void psg_catch_up(PsgChip* chip) {
    const uint32_t p = chip->pending;
    if (p == 0) return;
    chip->pending = 0;
    for (int k = 0; k < 3; ++k) {
        // Only a channel held high (level already 1) can reach its threshold here.
        if (chip->tone_period[k] < 2)
            psg_run_held(chip, k, p);
        else
            chip->tone_timer[k] = static_cast<int32_t>(static_cast<uint32_t>(chip->tone_timer[k]) + p);
    }
    if (chip->env_active) chip->env_timer += p;
}

// The sample from the current levels, gates and volumes.
void psg_mix(PsgChip* chip) {
    const uint8_t* table = chip->level_table;
    const uint32_t env_index = chip->env_down ? 31 - chip->env_step : chip->env_step;
    const uint32_t noise_bit = chip->noise_lfsr & 1;
    uint32_t sum = 0;
    for (int k = 0; k < 3; ++k) {
        if ((chip->tone_off[k] | chip->tone_level[k]) & (chip->noise_off[k] | noise_bit)) {
            const uint32_t v = chip->vol_code[k];
            sum += table[(v & 0x20) ? env_index : (v & 0x1F)];
        }
    }
    chip->out = static_cast<int16_t>(sum * 16);
}

// How many ticks the counters can take before one of them has something to do.
void psg_find_quiet(PsgChip* chip) {
    uint32_t q = 0xFFFFFFFFu;
    for (int k = 0; k < 3; ++k) {
        // A channel held high (period 0 or 1, level already 1) only sets its level to 1 again.
        if (chip->tone_period[k] < 2 && chip->tone_level[k] == 1) continue;
        const uint32_t d = psg_to_threshold(static_cast<uint32_t>(chip->tone_timer[k]));
        q = d < q ? d : q;
    }
    if (chip->env_active) {
        const uint32_t t = chip->env_timer;
        const uint32_t d = (t & 0x10000) ? 0 : 0x10000 - (t & 0xFFFF);
        q = d < q ? d : q;
    }
    chip->quiet = q;
}

// After anything but a sample changed the chip: everything derived from it again.
void psg_refresh(PsgChip* chip) {
    chip->noise_heard = (chip->noise_off[0] & chip->noise_off[1] & chip->noise_off[2]) ^ 1;
    psg_mix(chip);
    psg_find_quiet(chip);
}

// `n` ticks for the envelope and the tone counters, each acting once per period passed.
void psg_run_counters(PsgChip* chip, uint32_t n) {
    // Counters run in unsigned arithmetic, so that counters restored from older records, which
    // let held channels count on, wrap instead of overflowing.
    if (chip->env_active) {
        const uint32_t period = psg_env_ticks(chip);
        uint32_t t = chip->env_timer + n;
        while (t & 0x10000) {
            chip->env_step = (chip->env_step + 1) & 31;
            t -= period;
            if (chip->env_step == 0) {
                chip->env_active = chip->env_rerun;
                chip->env_down ^= chip->env_flip;
                if (!chip->env_active) break; // a one-shot envelope holds its last level
            }
        }
        chip->env_timer = t;
    }
    for (int k = 0; k < 3; ++k) {
        const uint32_t period = chip->tone_period[k];
        if (period < 2) {
            psg_run_held(chip, k, n);
            continue;
        }
        uint32_t t = static_cast<uint32_t>(chip->tone_timer[k]) + n;
        if (t & 0x1000) {
            uint32_t toggles = 0;
            do {
                ++toggles;
                t -= period;
            } while (t & 0x1000);
            chip->tone_level[k] ^= toggles & 1;
        }
        chip->tone_timer[k] = static_cast<int32_t>(t);
    }
}

// The noise period in ticks for a register 6 value: 5 bits, 0 counting as 1, two ticks a count.
uint32_t psg_noise_ticks(uint8_t r6) {
    const uint32_t n = r6 & 0x1Fu;
    return (n ? n : 1u) * 2u;
}
} // namespace

void psg_set_clock_rate(uint32_t clock, uint32_t rate) {
    psg_clock = clock;
    psg_rate = rate;
    if (rate != 0)
        psg_step = static_cast<uint32_t>(static_cast<double>(clock) * 16777216.0 /
                                         (16.0 * static_cast<double>(rate)));
}

PsgChip* psg_create() {
    auto* chip = static_cast<PsgChip*>(std::calloc(1, sizeof(PsgChip)));
    if (chip) {
        chip->level_table = PSG_LEVELS_32;
        psg_refresh(chip);
    }
    return chip;
}

void psg_destroy(PsgChip* chip) { std::free(chip); }

void psg_reset_state(PsgChip* chip) {
    if (!chip) return;
    // The decoded mixer (tone_off, noise_off), env_rerun, env_flip and the level table survive a
    // reset, like the chip's latched state on the real machine.
    std::memset(chip->regs, 0, 16);
    for (int k = 0; k < 3; ++k) {
        chip->tone_timer[k] = 0x1000;
        chip->vol_code[k] = 0;
        chip->tone_period[k] = 0;
        chip->tone_level[k] = 0;
    }
    chip->tick_frac = 0;
    chip->env_step = 0;
    chip->env_active = 0;
    chip->env_down = 0;
    chip->env_period = 0;
    chip->env_timer = 0;
    chip->noise_lfsr = 0xFFFF;
    chip->noise_timer = 0x40; // the first sample shifts the noise register
    chip->noise_period = psg_noise_ticks(0);
    chip->noise_owed = 0;
    chip->pending = 0;
    psg_refresh(chip);
}

void psg_select_volume_table(PsgChip* chip, int mode) {
    if (!chip) return;
    chip->level_table = mode == 1 ? PSG_LEVELS_32 : PSG_LEVELS_16;
    psg_mix(chip);
}

void psg_store_reg(PsgChip* chip, int reg, uint8_t value) {
    if (reg < 0 || reg >= 16) return;
    chip->regs[reg] = value;
    if (reg >= 14) return; // stored only: the joystick port logic lives in the I/O map
    psg_catch_up(chip);
    if (reg == 6 || reg == 7) psg_noise_catch_up(chip);
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        const int k = reg >> 1;
        chip->tone_period[k] =
            (static_cast<uint32_t>(chip->regs[2 * k + 1] & 0x0F) << 8) + chip->regs[2 * k];
        break;
    }
    case 6:
        chip->noise_period = psg_noise_ticks(value);
        break;
    case 7:
        for (int k = 0; k < 3; ++k) {
            chip->tone_off[k] = (value >> k) & 1;
            chip->noise_off[k] = (value >> (k + 3)) & 1;
        }
        break;
    case 8: case 9: case 10:
        // Never touches the envelope: players that rewrite every register each interrupt keep a
        // finished one-shot envelope finished.
        chip->vol_code[reg - 8] = static_cast<uint32_t>(value) * 2u;
        break;
    case 11: case 12:
        chip->env_period = (static_cast<uint32_t>(chip->regs[12]) << 8) + chip->regs[11];
        break;
    case 13: {
        const unsigned s = value & 0x0F;
        if (s < 4) {
            chip->env_down = 1;
            chip->env_flip = 1;
            chip->env_rerun = 0;
        } else if (s < 8) {
            chip->env_down = 0;
            chip->env_flip = 0;
            chip->env_rerun = 0;
        } else {
            const uint8_t hold = s & 1, alternate = (s >> 1) & 1, attack = (s >> 2) & 1;
            chip->env_down = attack ^ 1;
            chip->env_flip = alternate ^ hold;
            chip->env_rerun = hold ^ 1;
        }
        // Every write starts the envelope from its first step, finished or not.
        chip->env_step = 0;
        chip->env_active = 1;
        chip->env_timer = 0x10000u - psg_env_ticks(chip);
        break;
    }
    default:
        break;
    }
    psg_refresh(chip);
}

uint8_t psg_fetch_reg(const PsgChip* chip, int reg) { return chip->regs[reg & 0x1F]; }

int16_t psg_render_sample(PsgChip* chip) {
    const uint32_t frac = chip->tick_frac + psg_step;
    const uint32_t n = frac >> 24;
    chip->tick_frac = frac & 0x00FFFFFF;

    uint32_t remix = 0;
    if (!chip->noise_heard) {
        // Nobody hears it: owed, and paid at once now and then so that the count cannot wrap.
        chip->noise_owed += n;
        if (chip->noise_owed >= (1u << 24)) psg_noise_catch_up(chip);
    } else if (uint32_t noise_timer = chip->noise_timer + n; noise_timer & 0x40) {
        const uint32_t before = chip->noise_lfsr;
        uint32_t v = before;
        do {
            v = (v >> 1) ^ ((v & 1) ? 0x12000u : 0u);
            noise_timer -= chip->noise_period;
        } while (noise_timer & 0x40);
        chip->noise_lfsr = v;
        chip->noise_timer = noise_timer;
        remix = (before ^ v) & 1;
    } else {
        chip->noise_timer = noise_timer;
    }

    const uint32_t owed = chip->pending + n;
    if (owed < chip->quiet) {
        chip->pending = owed;
        if (remix) psg_mix(chip);
        return chip->out;
    }
    chip->pending = 0;
    psg_run_counters(chip, owed);
    psg_mix(chip);
    psg_find_quiet(chip);
    return chip->out;
}

void psg_save_state(const PsgChip* chip, std::vector<uint8_t>& out) {
    // The owed ticks go into the counters first, as the next register write would put them.
    PsgChip c = *chip;
    psg_catch_up(&c);
    psg_noise_catch_up(&c);
    StateOut w{out};
    w.raw(c.regs, 16);
    for (int k = 0; k < 3; ++k) {
        w.i32(c.tone_timer[k]);
        w.u32(c.vol_code[k]);
        w.u32(c.tone_period[k]);
        w.u8(c.tone_level[k]);
        w.u8(c.tone_off[k]);
        w.u8(c.noise_off[k]);
    }
    w.u32(c.tick_frac);
    w.u32(c.env_step);
    w.u8(c.env_active);
    w.u8(c.env_down);
    w.u8(c.env_rerun);
    w.u8(c.env_flip);
    w.u32(c.env_period);
    w.u32(c.env_timer);
    w.u32(c.noise_lfsr);
    w.u32(c.noise_timer);
    w.u32(c.noise_period);
}

bool psg_load_state(PsgChip* chip, const uint8_t* data, size_t size) {
    if (!chip) return false;
    PsgChip c = *chip;
    StateIn r{data, size};
    r.raw(c.regs, 16);
    for (int k = 0; k < 3; ++k) {
        c.tone_timer[k] = r.i32();
        c.vol_code[k] = r.u32_max(0x1FE);
        c.tone_period[k] = r.u32_max(0xFFF);
        c.tone_level[k] = r.u8_max(1);
        c.tone_off[k] = r.u8_max(1);
        c.noise_off[k] = r.u8_max(1);
    }
    c.tick_frac = r.u32_max(0xFFFFFF);
    c.env_step = r.u32_max(31);
    c.env_active = r.u8_max(1);
    c.env_down = r.u8_max(1);
    c.env_rerun = r.u8_max(1);
    c.env_flip = r.u8_max(1);
    c.env_period = r.u32_max(0xFFFF);
    c.env_timer = r.u32();
    c.noise_lfsr = r.u32_max(0x1FFFF);
    c.noise_timer = r.u32();
    r.u32_max(62); // the noise period: derived from register 6 again, as older records hold 0 or 1
    if (!r.done()) return false;
    c.noise_period = psg_noise_ticks(c.regs[6]);
    c.pending = 0;
    c.noise_owed = 0;
    *chip = c;
    psg_refresh(chip);
    return true;
}
