// The handheld's screen: surfaces, pictures, fonts and the drawing routines of every menu.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Start-up of the display; false when no display can be had.
bool ui_video_init();
// The 320x240 surface everything is drawn into.
PlatSurface* display_surface();
void ui_flip();
uint16_t ui_map_rgb(uint8_t r, uint8_t g, uint8_t b);
void ui_fill_screen(uint16_t colour);
void ui_clear_and_flip_twice();
