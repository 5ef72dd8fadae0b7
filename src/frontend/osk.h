// The on-screen keyboard: a 3x3 grid of cells typed with the face buttons.
#pragma once

#include <cstdint>

// One step of interpretation: 0 nothing, 1 SELECT (close, open the main menu), 2 START (close),
// or a character code (3 and above).
int osk_navigate(uint32_t buttons);
void osk_place(int dx, int dy);
void osk_draw();
