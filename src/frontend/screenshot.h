// Screenshots of the emulated picture (written through frontend/png_file.h).
#pragma once

// Writes the ScreenBuffer (272x228) to "./scr/screenshot_N.png", N cycling through 0..9.
// 0 on success, nonzero on failure (the number advances either way).
int screenshot_take();
// The number of the next screenshot (0..9).
int screenshot_next_number();
// Back to number 0 (the settings defaults).
void screenshot_reset_numbering();
// Called after every shown frame: counts the pending screenshot down and takes it at 0.
void screenshot_frame_shown();
