#include "machine/settings.h"

#include "machine/frontend_hooks.h"
#include "machine/msx.h"
#include "video/frame_output.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

Settings settings;

namespace {

constexpr int CYCLES_NTSC = 59736;
constexpr int CYCLES_PAL = 71364;

struct Key {
    const char* name;
    int32_t Settings::*field;
};

// Keys stored as soon as they are read; msx_version and msx_ram_pages are held aside.
constexpr Key IMMEDIATE_KEYS[] = {
    {"kiv_cpu_clock", &Settings::kiv_cpu_clock},
    {"kiv_reverse_analog", &Settings::kiv_reverse_analog},
    {"kiv_skip_max_frame", &Settings::kiv_skip_max_frame},
    {"kiv_sound_volume", &Settings::kiv_sound_volume},
    {"msx_use_8950", &Settings::msx_use_8950},
    {"msx_use_2413", &Settings::msx_use_2413},
    {"msx_snd_enable", &Settings::msx_snd_enable},
    {"msx_render_mode", &Settings::msx_render_mode},
    {"msx_vsync", &Settings::msx_vsync},
    {"msx_view_fps", &Settings::msx_view_fps},
    {"msx_auto_fire_period", &Settings::msx_auto_fire_period},
    {"msx_speed_limiter", &Settings::msx_speed_limiter},
    {"msx_ntsc", &Settings::msx_ntsc},
};

void apply_frame_settings(int32_t old_clock) {
    machine_cfg.cycles_per_frame = settings.msx_ntsc ? CYCLES_NTSC : CYCLES_PAL;
    frame_set_render_mode(settings.msx_render_mode);
    if (settings.kiv_cpu_clock != old_clock) frontend_hooks.apply_cpu_clock();
}

} // namespace

int32_t settings_parse_int(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t v = 0;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + (*text++ - '0');
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return int32_t(v);
}

void settings_apply_defaults() {
    const int32_t old_clock = settings.kiv_cpu_clock;
    settings.msx_version = 1;
    settings.msx_ram_pages = 16;
    settings.msx_ntsc = 1;
    settings.msx_speed_limiter = 60;
    settings.msx_render_mode = 1;
    settings.msx_snd_enable = 1;
    settings.msx_use_2413 = 0;
    settings.msx_use_8950 = 0;
    settings.msx_auto_fire_period = 6;
    settings.msx_view_fps = 0;
    settings.msx_vsync = 0;
    settings.kiv_cpu_clock = 200;
    settings.kiv_sound_volume = 1;
    settings.kiv_reverse_analog = 0;
    settings.kiv_skip_max_frame = 0;
    machine_cfg.cycles_per_frame = CYCLES_NTSC;
    frame_set_render_mode(settings.msx_render_mode);
    if (settings.kiv_cpu_clock != old_clock) frontend_hooks.apply_cpu_clock();
}

void settings_load_file(const char* path) {
    const int32_t old_version = settings.msx_version;
    const int32_t old_ram = settings.msx_ram_pages;
    const int32_t old_clock = settings.kiv_cpu_clock;
    FILE* f = std::fopen(path, "r");
    if (!f) return;

    int32_t new_version = old_version;
    int32_t new_ram = old_ram;
    // Lines longer than the buffer arrive in pieces; each piece is read as a line of its own.
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        if (line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const int32_t value = settings_parse_int(eq + 1);
        bool found = false;
        for (const Key& k : IMMEDIATE_KEYS)
            if (strcasecmp(line, k.name) == 0) {
                settings.*k.field = value;
                found = true;
                break;
            }
        if (found) continue;
        if (strcasecmp(line, "msx_version") == 0) new_version = value;
        else if (strcasecmp(line, "msx_ram_pages") == 0) new_ram = value;
    }
    std::fclose(f);
    apply_frame_settings(old_clock);

    if (new_version == old_version && new_ram == old_ram) return;
    settings.msx_version = new_version;
    settings.msx_ram_pages = new_ram;
    machine_restart();
}
