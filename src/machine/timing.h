// Scanline timing: each machine_tick advances the video timing by half a scanline, raises the
// VDP interrupts, renders finished lines and, once per frame, runs the frame output and input.
#pragma once

#include "machine/machine_state.h"  // TimingState and the instance `timing`

#include <cstdint>

// Line counter 0, accumulator 1 (machine start and reset).
void timing_reset();
