// The MSX-AUDIO ADPCM unit: the CPU fills and reads back the sample memory through register
// 0x0F, and playback decodes 4-bit delta-T ADPCM from it, interpolating between the midpoints
// of successive decoded values.
#include "sound/msxaudio_state.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t CTRL_START = 0x80;
constexpr uint8_t CTRL_REPEAT = 0x10;
constexpr uint8_t CTRL_RESET = 0x01;

uint8_t& image(MsxAudioAdpcm& a, uint8_t reg) { return a.regs[size_t(reg - 0x07)]; }

void stop(MsxAudioAdpcm& a) {
    a.at_end = 1;
    a.control = 0;
    a.playing = 0;
}

void recompute_level_step(MsxAudioAdpcm& a) {
    a.level_per_step = static_cast<int32_t>((int64_t(a.adpcm_level) * a.nibble_step) >> 16);
}

void start(MsxAudioAdpcm& a, uint8_t v) {
    a.control = v & (CTRL_START | CTRL_REPEAT);
    recompute_level_step(a);
    a.play_pos = a.ram_start * 2;
    // The first rendered sample crosses a nibble boundary and decodes at once.
    a.step_frac = static_cast<int32_t>(0x10000 - int64_t(a.nibble_step));
    a.adpcm_scale = 127;
    a.decoded = a.out_level = a.mid_prev = 0;
    a.playing = 1;
    a.at_end = 0;
    if (a.nibble_step == 0 || !a.sample_ram || a.ram_size == 0) {
        stop(a);
        return;
    }
    if (a.ram_end >= a.ram_size) a.ram_end = a.ram_size - 1;
    if (a.ram_start >= a.ram_size) stop(a);
}

void cpu_write(MsxAudioAdpcm& a, uint8_t v) {
    const uint32_t addr = a.ram_start + a.cpu_write_ptr;
    if (addr < a.ram_size && addr <= a.ram_end) {
        a.sample_ram[addr] = v;
        a.at_end = 0;
        ++a.cpu_write_ptr;
    } else {
        a.at_end = 1;
        a.cpu_write_ptr = 0;
        a.ram_start = 0;
    }
}

void set_volume(MsxAudioAdpcm& a, uint8_t v) {
    const int32_t old = a.adpcm_level;
    a.adpcm_level = (int32_t(v) * (a.level_range / 256)) / 32768;
    if (old != 0) {
        // The running output follows the new volume at once instead of at the next nibble.
        const double f = double(a.adpcm_level) / double(old);
        a.out_level = static_cast<int32_t>(std::trunc(double(a.out_level) * f));
        a.out_slope = static_cast<int32_t>(std::trunc(double(a.out_slope) * f));
    }
    recompute_level_step(a);
}

// Back to the start address for a repeating sample; false when that is outside the memory.
bool restart(MsxAudioAdpcm& a) {
    a.play_pos = 2 * a.ram_start;
    a.decoded = 0;
    a.adpcm_scale = 127;
    a.mid_prev = 0;
    a.playing = 1;
    a.at_end = 0;
    return a.ram_start < a.ram_size;
}

} // namespace

void msxaudio_adpcm_reset(MsxAudioChip* chip) {
    MsxAudioAdpcm& a = chip->adpcm;
    a.rate_ratio = chip->rate_ratio;
    a.addr_shift = 2;
    a.level_range = 1 << 26;
    a.adpcm_scale = 127;
    a.playing = a.at_end = a.control = a.dummy_reads = 0;
    a.play_pos = 0;
    a.step_frac = 0;
    a.nibble_step = 0;
    a.ram_start = a.ram_end = 0;
    a.adpcm_level = a.decoded = a.out_level = a.level_per_step = a.mid_prev = 0;
}

void msxaudio_adpcm_write(MsxAudioChip* chip, uint8_t reg, uint8_t v) {
    MsxAudioAdpcm& a = chip->adpcm;
    image(a, reg) = v;
    a.dummy_reads = 0;
    switch (reg) {
    case 0x07:
        if (v & CTRL_START) start(a, v);
        else if (v & CTRL_RESET) stop(a);
        break;
    case 0x09:
    case 0x0A:
        a.ram_start = uint32_t(image(a, 0x0A) << 8 | image(a, 0x09)) << a.addr_shift;
        a.cpu_read_ptr = a.cpu_write_ptr = 0;
        break;
    case 0x0B:
    case 0x0C:
        a.ram_end = (uint32_t(image(a, 0x0C) << 8 | image(a, 0x0B)) << a.addr_shift) + 3;
        break;
    case 0x0F: cpu_write(a, v); break;
    case 0x10:
    case 0x11:
        a.delta_n = uint32_t(image(a, 0x11) << 8 | image(a, 0x10));
        a.nibble_step = static_cast<uint32_t>(std::floor(double(a.delta_n) * a.rate_ratio));
        recompute_level_step(a);
        break;
    case 0x12: set_volume(a, v); break;
    default: break; // 0x08 (output and memory options), 0x0D, 0x0E: stored only
    }
}

uint8_t msxaudio_adpcm_read(MsxAudioChip* chip) {
    MsxAudioAdpcm& a = chip->adpcm;
    // The memory answers two reads late after being addressed.
    if (a.dummy_reads < 2) {
        ++a.dummy_reads;
        a.at_end = 0;
        return 0;
    }
    const uint32_t addr = a.ram_start + a.cpu_read_ptr;
    if (addr < a.ram_size && addr <= a.ram_end) {
        ++a.cpu_read_ptr;
        return a.sample_ram[addr];
    }
    a.at_end = 1;
    a.cpu_read_ptr = 0;
    a.ram_start = 0;
    return 0;
}

int32_t msxaudio_adpcm_sample(MsxAudioAdpcm& a) {
    if (!a.playing) return 0;
    a.step_frac += static_cast<int32_t>(a.nibble_step);
    if (a.step_frac > 0xFFFF && a.nibble_step != 0) {
        int count = a.step_frac >> 16;
        a.step_frac &= 0xFFFF;
        int32_t before = a.mid_prev;
        for (; count > 0; --count) {
            // The end address check, and the memory bound for end or start addresses moved
            // beyond it while playing.
            if (a.play_pos > 2 * a.ram_end || (a.play_pos >> 1) >= a.ram_size) {
                if (!(a.control & CTRL_REPEAT) || !restart(a)) {
                    a.out_level = 0;
                    a.at_end = 1;
                    a.playing = 0;
                    return 0;
                }
            }
            unsigned nibble;
            if ((a.play_pos & 1) == 0) {
                a.sample_byte = a.sample_ram[a.play_pos >> 1];
                nibble = a.sample_byte >> 4;
            } else {
                nibble = a.sample_byte & 0x0F;
            }
            ++a.play_pos;
            const int32_t prev = a.decoded;
            a.decoded = std::clamp(a.decoded + MA_ADPCM_DELTA[nibble] * a.adpcm_scale / 8, -32768, 32767);
            a.adpcm_scale = std::clamp(a.adpcm_scale * MA_ADPCM_SCALE[nibble] / 64, 127, 24576);
            before = a.mid_prev;
            a.mid_prev = prev + (a.decoded - prev) / 2;
        }
        a.out_slope = static_cast<int32_t>(int64_t(a.mid_prev - before) * a.level_per_step);
        const double into = double(a.step_frac) / double(a.nibble_step);
        a.out_level = static_cast<int32_t>(int64_t(before) * a.adpcm_level +
                                           static_cast<int64_t>(std::trunc(into * a.out_slope)));
    }
    // Wrapping add: a slope left steep by a delta-N change must not overflow into UB.
    a.out_level = static_cast<int32_t>(uint32_t(a.out_level) + uint32_t(a.out_slope));
    return a.out_level;
}
