// Screenshots of the emulated picture and the front-end's PNG writer.
#pragma once

#include <cstdint>

// Writes 16-bit RGB565 pixels (rows `pitch` pixels apart) as an 8-bit RGB PNG. The file is
// written beside its final name and renamed over it, so a failed write keeps the old file.
// 0 on success, nonzero on failure.
int png_write_pixels(const char* path, const uint16_t* pixels, int w, int h, int pitch);

// Writes the ScreenBuffer (272x228) to "./scr/screenshot_N.png", N cycling through 0..9.
// 0 on success, nonzero on failure (the number advances either way).
int screenshot_take();
// The number of the next screenshot (0..9).
int screenshot_next_number();
// Back to number 0 (the settings defaults).
void screenshot_reset_numbering();
// Called after every shown frame: counts the pending screenshot down and takes it at 0.
void screenshot_frame_shown();
