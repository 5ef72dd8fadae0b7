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

// Line counter 0, accumulator 1, the frame length from the registers (machine start and reset).
void timing_reset();

// Frames are 262 lines (60 Hz) or 313 (50 Hz): on the MSX2 and MSX2+ as R#9 bit 1 (NT) says, on
// the MSX1 as the video-standard setting says. The running machine takes a new length at the
// next frame start; this takes it at once (after a snapshot restored the registers). Cycles per
// frame follow.
void timing_take_frame_length();
// The emulated length of the frame in progress, in microseconds.
int timing_frame_us();
