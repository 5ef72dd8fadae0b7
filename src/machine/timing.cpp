#include "machine/timing.h"

#include "cpu/cpu.h"
#include "cpu/cpu_state.h"
#include "machine/frontend_hooks.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/snd_hub.h"
#include "video/frame_output.h"
#include "video/render.h"
#include "video/sprites.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

#include <algorithm>

namespace {

constexpr int LINE_CYCLES = 228;
constexpr int LINES_60HZ = 262;
constexpr int LINES_50HZ = 313;
constexpr uint32_t CHIP_CLOCK = 3579545;

// The standard length of the frame in progress; cycles_per_frame may exceed it (a faster CPU).
inline int standard_frame_cycles() { return timing.frame_lines * LINE_CYCLES; }

// Lines of a frame that begins now: the MSX2's and MSX2+'s chip reads R#9 bit 1 (NT), the MSX1's
// keeps the video-standard setting.
int frame_lines_wanted() {
    const bool fifty = settings.msx_version == 0 ? settings.msx_ntsc == 0 : (vdp.reg[9] & 0x02) != 0;
    return fifty ? LINES_50HZ : LINES_60HZ;
}

// Cycles per frame follow the frame length; what a faster CPU adds above the standard length
// stays.
void set_frame_lines(int lines) {
    const int extra = std::max(0, machine_cfg.cycles_per_frame - standard_frame_cycles());
    timing.frame_lines = lines;
    machine_cfg.cycles_per_frame = standard_frame_cycles() + extra;
}

// The emulated time the sound chips are rendered to. Cycles of the budget periods run before the
// current one, plus what the current one has used; during machine_tick (which changes the
// budget) the time at its call.
uint64_t period_base = 0;
bool in_tick = false;
int32_t tick_period = 0; // the budget of the period that ended, while machine_tick runs

uint64_t cpu_cycles() {
    return period_base + uint64_t(int64_t(in_tick ? tick_period : cpu.cycles_per_period) - cpu.cycles_left);
}

// A frame longer than the standard one (a faster CPU) still lasts one standard frame for the
// chips: its cycles are scaled into the frame.
uint64_t frame_cpu_start = 0;
uint64_t frame_sound_start = 0;

uint64_t sound_cycles() {
    const uint64_t now = cpu_cycles();
    const int standard = standard_frame_cycles();
    const int per_frame = machine_cfg.cycles_per_frame;
    if (per_frame <= standard || now < frame_cpu_start) return now;
    return frame_sound_start + std::min<uint64_t>((now - frame_cpu_start) * uint64_t(standard) / uint64_t(per_frame), standard);
}

void frame_start() {
    timing.render_enabled = true;
    vdp.status[2] &= uint8_t(~0x40);
    if (timing.render_acc >= 100) {
        timing.render_acc -= 100;
        frame_output();
    }
    timing.render_acc += machine_cfg.frame_ratio;
    timing.frame_drawn = timing.render_acc >= 100;
    if (timing.frame_drawn && frame_fast_forward_skips()) {
        // Neither drawn nor shown: the next frame start finds nothing to output.
        timing.render_acc -= 100;
        timing.frame_drawn = false;
    }
    vdp_blink_step();
    snd_sync();
    frame_sound_start = sound_cycles();
    frame_cpu_start = cpu_cycles();
    // A new frame length (software wrote R#9) takes effect here, so every frame is whole.
    const int lines = frame_lines_wanted();
    if (lines != timing.frame_lines) set_frame_lines(lines);
    // Real time (the speed limiter) and the headless clock move with the emulated frame.
    const uint32_t frame_us = uint32_t(timing_frame_us());
    frame_pace(frame_us);
    plat_emulated_frame(frame_us);
}

inline uint16_t request() { return vdp.irq_pending ? 0xFF : CPU_NO_IRQ; }

// Clocks not yet handed to the MSX-AUDIO's timers, and how many make its next overflow due.
int32_t msxaudio_clocks = 0;
int32_t msxaudio_due = 0;

} // namespace

void timing_msxaudio_catch_up() {
    if (msxaudio_clocks) msxaudio_run_timers(snd_chips.msxaudio, msxaudio_clocks);
    msxaudio_clocks = 0;
}

void timing_msxaudio_follow() {
    msxaudio_due = msxaudio_clocks_to_overflow(snd_chips.msxaudio);
    vdp_set_irq(IRQ_MSXAUDIO, settings.msx_use_8950 && msxaudio_irq_line(snd_chips.msxaudio));
}

void timing_take_frame_length() { set_frame_lines(frame_lines_wanted()); }

int timing_frame_us() { return int(uint64_t(standard_frame_cycles()) * 1000000 / CHIP_CLOCK); }

void timing_reset() {
    snd_set_clock(sound_cycles);
    timing_take_frame_length();
    timing.line = 0;
    timing.render_acc = 1;
    timing.render_enabled = true;  // line 0 is in the active display: its frame ends in a blank
    timing.frame_drawn = false;
    msxaudio_clocks = 0;
    msxaudio_due = 0; // looked up at the first tick
}

namespace {
uint16_t tick();
}

uint16_t machine_tick() {
    // The MSX-AUDIO's timers: the period that just ended, counted only while one runs.
    if (msxaudio_due != MSXAUDIO_NO_OVERFLOW) [[unlikely]] {
        msxaudio_clocks += cpu.cycles_per_period;
        if (msxaudio_clocks >= msxaudio_due) {
            timing_msxaudio_catch_up();
            timing_msxaudio_follow();
        }
    }
    tick_period = cpu.cycles_per_period;
    in_tick = true;
    const uint16_t v = tick();
    in_tick = false;
    period_base += uint64_t(tick_period);
    return v;
}

namespace {

uint16_t tick() {
    vdp.status[2] ^= 0x20;
    const bool text_mode = vdp.mode == VDP_MODE_TEXT1 || vdp.mode == VDP_MODE_TEXT2;
    const int display_cycles = text_mode ? 160 : 170;
    const bool ln = vdp.reg[9] & 0x80;
    const int last_line = timing.frame_lines - 1;

    if (!(vdp.status[2] & 0x20)) {
        // Display part of the next line.
        cpu.cycles_per_period = display_cycles;
        bool starts_frame = false;
        if (timing.line < last_line) {
            starts_frame = timing.line == -1;
            ++timing.line;
        } else {
            timing.line = 0;
            starts_frame = true;
        }
        if (starts_frame) frame_start();

        const int line = timing.line;
        if (timing.render_enabled && line >= (ln ? 212 : 192)) {
            // The end of the active display: vertical blanking (VR, F and the frame interrupt)
            // lasts through the bottom border, the retrace and the top border.
            timing.render_enabled = false;
            vdp.status[2] |= 0x40;
            vdp.status[0] |= 0x80;
            if (vdp.reg[1] & 0x20) vdp_set_irq(VDP_IRQ_VBLANK, true);
        }

        const int l = timing.frame_lines == LINES_50HZ ? 256 : ln ? 245 : 235;
        if (line == l) {
            vdp.status[1] &= uint8_t(~1);
            vdp_set_irq(VDP_IRQ_LINE, false);
        } else if (line < l) {
            if (((line + vdp.reg[23] - vdp.reg[19]) & 0xFF) == 2) {
                vdp.status[1] |= 1;
                if (vdp.reg[0] & 0x10) vdp_set_irq(VDP_IRQ_LINE, true);
            } else if (!(vdp.reg[0] & 0x10)) {
                vdp.status[1] &= uint8_t(~1);
            }
        }
        return request();
    }

    // Horizontal blank of the current line.
    int budget = machine_cfg.cycles_per_line - display_cycles;
    const int line = timing.line;
    if (line == last_line) {
        const int standard = standard_frame_cycles();
        if (machine_cfg.cycles_per_frame > standard) budget += machine_cfg.cycles_per_frame - standard;
    }
    cpu.cycles_per_period = budget;

    vdp_command_slice();

    sprites_line(line);  // the sprite status of every active line, drawn or not
    if (timing.frame_drawn && timing.render_enabled && line < 256) {
        if ((vdp.reg[25] & 0x08) && (vdp.mode == VDP_MODE_GRAPHIC6 || vdp.mode == VDP_MODE_GRAPHIC7)) {
            if (vdp.reg[25] & 0x10) render_yjk_attr(line);
            else render_yjk(line);
        } else {
            render_line(line);
        }
    }

    if (line == 192) {
        frontend_hooks.input_frame();
        if (machine_quit_requested() || plat_quit_requested()) return CPU_QUIT;
    }
    return request();
}

} // namespace
