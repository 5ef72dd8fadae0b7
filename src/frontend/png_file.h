// The front-end's PNG files: slot thumbnails, screenshots and the thumbnails read back for the
// menus. Pictures are 8-bit RGB in the file and RGB565 (the display format) in memory.
#pragma once

#include "frontend/display.h"

#include <cstdint>

// The largest picture read or written: the display.
inline constexpr int PNG_MAX_W = 320;
inline constexpr int PNG_MAX_H = 240;

// Writes RGB565 pixels (rows `pitch` pixels apart) as an 8-bit RGB PNG, no interlace, no other
// chunks. The file is written beside its final name and renamed over it, so a failed write keeps
// the old file. True on success.
bool png_write_pixels(const char* path, const uint16_t* pixels, int w, int h, int pitch);

// Writes a whole surface as an RGB PNG.
bool png_write_surface(const UiSurface& surface, const char* path);

// Reads a PNG (grey, grey+alpha, RGB, RGBA or palette; any bit depth) into the top-left corner of
// the surface; the pixels outside the picture keep their content. False, with the surface
// unchanged, when the file is missing, not a PNG, damaged, or larger than the surface.
bool png_read_into(UiSurface& surface, const char* path);

// Fills a 136x114 thumbnail surface from every second pixel of every second row of the
// ScreenBuffer and writes it. The surface is given its size when it has none.
bool thumbnail_write(UiSurface& slot_surface, const char* path);
