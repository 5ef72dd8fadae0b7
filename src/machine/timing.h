// Scanline timing: each machine_tick advances the video timing by half a scanline, raises the
// VDP interrupts, renders finished lines and, once per frame, runs the frame output and input.
#pragma once

#include "machine/machine_state.h"  // TimingState and the instance `timing`

#include <cstdint>

// The MSX-AUDIO's interrupt output onto the CPU's line (only while the chip is on the bus);
// after each access to its ports and whenever its state is restored.
void timing_msxaudio_irq();

// Line counter 0, accumulator 1 (machine start and reset).
void timing_reset();
