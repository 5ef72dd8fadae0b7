// Screenshots of the emulated picture (written through frontend/png_file.h).
#pragma once

// Writes the ScreenBuffer (272x228) to "./scr/screenshot_N.png", N counting up.
// 0 on success, nonzero on failure (the number advances either way).
int screenshot_take();
// The number of the next screenshot: at first one after the highest N of the "screenshot_N.png"
// files in "./scr" (0 when there is none), then one more per screenshot taken.
int screenshot_next_number();
// Forgets the number, so that the next one is found from "./scr" again (the settings defaults).
void screenshot_reset_numbering();
// Called after every shown frame: counts the pending screenshot down and takes it at 0.
void screenshot_frame_shown();
