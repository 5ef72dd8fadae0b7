// The game's own settings file ("./set/<game>.set") and the settings menu's working copy.
#pragma once

#include "machine/settings.h"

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
    int32_t msx_rom_type;
};
extern SettingsEdit settings_edit;

// Writes all 16 settings (the global file also keeps its mixer level line); 0 on success, 1 when the file cannot be written (the old one is kept).
int settings_save_game();
// The settings the current game runs with: the defaults, the joystick options' start values, the
// global file "./set/carta.set", then the game's own file. Nothing of the game before shows
// through, and the global file's mapper choice belongs to carta itself: another game starts from
// the guess. Only computed: a loader applies it before it builds the machine.
Settings settings_for_game();
// settings_for_game stored; a new model, RAM size or mapper rebuilds the machine, which keeps its
// media.
void settings_load_game();
// A file chosen by the user, read over the settings in force; a new model, RAM size or mapper
// rebuilds the machine, which keeps its media. False, changing nothing, when the file cannot be
// read.
bool settings_apply_file(const char* path);
// Copies the settings into the working copy.
void settings_begin_edit();
// Applies the working copy; a new model, RAM size or mapper rebuilds the machine, which keeps its
// media and the game's name (a new mapper starts the game again on it).
void settings_commit();

// The main menu's output level (0..100) kept in the global file under "kiv_mixer_level": one
// level for every game, so it is neither read from nor written to a game's own file. The level
// the file holds, `fallback` when it holds none.
int settings_read_mixer_level(int fallback);
// Puts `level` into the global file, keeping its other lines; 0 on success, 1 when the file
// cannot be written (the old one is kept).
int settings_save_mixer_level(int level);

// The auto-fire period kept within 0..19: a file may hold any integer.
int settings_autofire_period();

// The default settings with the front-end's own part: screenshot numbering back to 0 and
// auto-fire off with the fire line released.
void settings_reset_all();
