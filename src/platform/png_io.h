// PNG reading and writing for the headless backend (libpng's simplified API, which reports
// errors instead of aborting).
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Writes a w x h RGB565 picture (pitch in pixels) as an 8-bit RGB PNG. False on failure.
bool png_write_rgb565(const char* path, const uint16_t* pixels, int w, int h, int pitch);
// Reads any PNG as 8-bit RGB. False (out untouched) on failure.
bool png_read_rgb(const char* path, PlatPicture& out);
