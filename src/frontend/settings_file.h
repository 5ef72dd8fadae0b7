// The game's own settings file ("./set/<game>.set") and the settings menu's working copy.
#pragma once

#include <cstdint>

// The fields the settings menu shows, edited there and applied by settings_commit.
struct SettingsEdit {
    int32_t msx_snd_enable;
    int32_t msx_use_2413;
    int32_t msx_use_8950;
    int32_t kiv_sound_volume;
    int32_t msx_ntsc;
    int32_t msx_speed_limiter;
    int32_t kiv_skip_max_frame;
    int32_t msx_view_fps;
    int32_t msx_version;
    int32_t msx_ram_pages;
    int32_t msx_render_mode;
    int32_t kiv_cpu_clock;
};
extern SettingsEdit settings_edit;

// Writes all 15 settings; 0 on success, 1 when the file cannot be written (the old one is kept).
int settings_save_game();
// Reads the game's settings file as an overlay; a missing file changes nothing.
void settings_load_game();
// Copies the settings into the working copy.
void settings_begin_edit();
// Applies the working copy; a new model or RAM size rebuilds the machine.
void settings_commit();

// The auto-fire period kept within 0..19: a file may hold any integer.
int settings_autofire_period();

// The default settings with the front-end's own part: screenshot numbering back to 0 and
// auto-fire off with the fire line released.
void settings_reset_all();
