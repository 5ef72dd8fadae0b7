#include "frontend/display.h"

bool ui_video_init() { return plat_video_open(); }

PlatSurface* display_surface() { return plat_display(); }

void ui_flip() { plat_present(); }

uint16_t ui_map_rgb(uint8_t r, uint8_t g, uint8_t b) { return plat_map_rgb(r, g, b); }

void ui_fill_screen(uint16_t colour) {
    PlatSurface* s = display_surface();
    if (!s) return;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) s->pixels[y * s->pitch + x] = colour;
}

void ui_clear_and_flip_twice() {
    for (int i = 0; i < 2; ++i) {
        ui_fill_screen(0);
        ui_flip();
    }
}
