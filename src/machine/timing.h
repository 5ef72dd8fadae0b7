// Scanline timing: each machine_tick advances the video timing by half a scanline, raises the
// VDP interrupts, renders finished lines and, once per frame, runs the frame output and input.
#pragma once

#include "machine/machine_state.h"  // TimingState and the instance `timing`

#include <cstdint>

// The MSX-AUDIO's timers count emulated time. The ticks only add up clocks until the next
// overflow is due; an access to the chip's ports first hands it the clocks gone by
// (timing_msxaudio_catch_up), and afterwards (timing_msxaudio_follow, also whenever its state
// is restored) its interrupt output goes onto the CPU's line, only while the chip is on the
// bus, and the next overflow is looked up again.
void timing_msxaudio_catch_up();
void timing_msxaudio_follow();

// Line counter 0, accumulator 1 (machine start and reset).
void timing_reset();
