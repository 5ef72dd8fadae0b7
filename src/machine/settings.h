// The options record and its file reader. One 32-bit field per settings-file key; a file is an
// overlay: keys it does not name keep their values.
#pragma once

#include <cstdint>

struct Settings {
    int32_t kiv_cpu_clock;
    int32_t kiv_reverse_analog;
    int32_t kiv_skip_max_frame;
    int32_t kiv_sound_volume;
    int32_t msx_snd_enable;
    int32_t msx_use_2413;
    int32_t msx_use_8950;
    int32_t msx_render_mode;
    int32_t msx_vsync;
    int32_t msx_speed_limiter;
    int32_t msx_auto_fire_period;
    int32_t msx_view_fps;
    int32_t msx_ntsc;
    int32_t msx_version;
    int32_t msx_ram_pages;
};

extern Settings settings;

// The defaults table, plus cycles per frame, the render mode and the handheld clock.
void settings_apply_defaults();
// Reads and applies a settings file; a model or RAM change rebuilds the machine once, at the end.
// An unreadable file changes nothing.
void settings_load_file(const char* path);
// The value reader of the settings format: leading blanks, optional sign, digits up to the first
// non-digit; 0 when there are none. Saturates instead of overflowing.
int32_t settings_parse_int(const char* text);
