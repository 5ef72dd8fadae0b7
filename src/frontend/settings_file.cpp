#include "frontend/settings_file.h"

#include "frontend/cpu_clock.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "machine/atomic_file.h"
#include "frontend/screenshot.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "video/frame_output.h"

#include <cstdio>
#include <string>

SettingsEdit settings_edit;

namespace {

constexpr int CYCLES_NTSC = 59736;
constexpr int CYCLES_PAL = 71364;

struct Line {
    const char* key;
    int32_t Settings::*field;
};

// The order of the written file.
constexpr Line FILE_LINES[] = {
    {"kiv_cpu_clock", &Settings::kiv_cpu_clock},
    {"kiv_reverse_analog", &Settings::kiv_reverse_analog},
    {"kiv_skip_max_frame", &Settings::kiv_skip_max_frame},
    {"kiv_sound_volume", &Settings::kiv_sound_volume},
    {"msx_snd_enable", &Settings::msx_snd_enable},
    {"msx_use_2413", &Settings::msx_use_2413},
    {"msx_use_8950", &Settings::msx_use_8950},
    {"msx_render_mode", &Settings::msx_render_mode},
    {"msx_vsync", &Settings::msx_vsync},
    {"msx_speed_limiter", &Settings::msx_speed_limiter},
    {"msx_auto_fire_period", &Settings::msx_auto_fire_period},
    {"msx_view_fps", &Settings::msx_view_fps},
    {"msx_ntsc", &Settings::msx_ntsc},
    {"msx_version", &Settings::msx_version},
    {"msx_ram_pages", &Settings::msx_ram_pages},
};

std::string settings_path() { return std::string(".") + "/set/" + current_game_name() + ".set"; }

} // namespace

int settings_save_game() {
    std::string text;
    for (const Line& l : FILE_LINES) {
        char buf[64];
        const int n = std::snprintf(buf, sizeof buf, "%s=%d\n", l.key, int(settings.*l.field));
        if (n > 0 && size_t(n) < sizeof buf) text.append(buf, size_t(n));
    }
    return atomic_write_file(settings_path().c_str(), text.data(), text.size()) ? 0 : 1;
}

void settings_load_game() { settings_load_file(settings_path().c_str()); }

void settings_begin_edit() {
    settings_edit.msx_snd_enable = settings.msx_snd_enable;
    settings_edit.msx_use_2413 = settings.msx_use_2413;
    settings_edit.msx_use_8950 = settings.msx_use_8950;
    settings_edit.kiv_sound_volume = settings.kiv_sound_volume;
    settings_edit.msx_ntsc = settings.msx_ntsc;
    settings_edit.msx_speed_limiter = settings.msx_speed_limiter;
    settings_edit.kiv_skip_max_frame = settings.kiv_skip_max_frame;
    settings_edit.msx_view_fps = settings.msx_view_fps;
    settings_edit.msx_version = settings.msx_version;
    settings_edit.msx_ram_pages = settings.msx_ram_pages;
    settings_edit.msx_render_mode = settings.msx_render_mode;
    settings_edit.kiv_cpu_clock = settings.kiv_cpu_clock;
}

void settings_commit() {
    const SettingsEdit& e = settings_edit;
    settings.msx_snd_enable = e.msx_snd_enable;
    settings.msx_use_8950 = e.msx_use_8950;
    settings.msx_use_2413 = e.msx_use_2413;
    settings.kiv_cpu_clock = e.kiv_cpu_clock;
    settings.msx_speed_limiter = e.msx_speed_limiter;
    settings.msx_render_mode = e.msx_render_mode;
    settings.msx_ntsc = e.msx_ntsc;

    machine_cfg.cycles_per_frame = settings.msx_ntsc ? CYCLES_NTSC : CYCLES_PAL;
    frame_set_render_mode(settings.msx_render_mode);

    if (e.msx_version != settings.msx_version || e.msx_ram_pages != settings.msx_ram_pages) {
        settings.msx_version = e.msx_version;
        settings.msx_ram_pages = e.msx_ram_pages;
        machine_restart();
    }

    settings.kiv_skip_max_frame = e.kiv_skip_max_frame;
    settings.msx_view_fps = e.msx_view_fps;
    settings.kiv_sound_volume = e.kiv_sound_volume;
    // The next drawn frame is shown and starts counting with the new skip value.
    pacing.present_countdown = 0;

    if (settings.kiv_cpu_clock != clock_get_mhz()) clock_set_mhz(settings.kiv_cpu_clock);
}

int settings_autofire_period() {
    const int32_t p = settings.msx_auto_fire_period;
    return p < 0 ? 0 : p > 19 ? 19 : int(p);
}

void settings_reset_all() {
    settings_apply_defaults();
    screenshot_reset_numbering();
    input_set_autofire(false);
}
