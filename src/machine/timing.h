// Scanline timing: each machine_tick advances the video timing by half a scanline, raises the
// VDP interrupts, renders finished lines and, once per frame, runs the frame output and input.
#pragma once

#include <cstdint>

struct TimingState {
    int line;              // current scanline, 0..261 (NTSC) or 0..312 (PAL)
    int render_acc;        // percent accumulator deciding which frames are drawn
    bool render_enabled;   // inside the display area of a frame
    bool frame_drawn;      // the current frame is drawn
};
extern TimingState timing;

// Line counter 0, accumulator 1 (machine start and reset).
void timing_reset();
