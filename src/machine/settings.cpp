/*
 * Turns a text file of name=value lines into the settings in force. Lines are split by one reader
 * that hands each pair to a callback; the callback used here looks the name up in a key table and
 * writes the parsed number through a member pointer. Loading works on a copy laid over the current
 * values, so the shared record changes in one step once the file is read. Storing then passes on
 * the render mode and a changed clock, and a machine restart follows only if the build options
 * differ.
 */
#include "machine/settings.h"

#include "machine/frontend_hooks.h"
#include "machine/msx.h"
#include "machine/regular_file.h"
#include "machine/text_lines.h"
#include "video/frame_output.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

Settings settings;

namespace {

// The order of the written file.
constexpr SettingsKey KEYS[] = {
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
    {"msx_rom_type", &Settings::msx_rom_type},
};
// Compares each pair of member pointers once, since j starts after i.
constexpr bool each_field_once() {
    for (size_t i = 0; i < std::size(KEYS); ++i)
        for (size_t j = i + 1; j < std::size(KEYS); ++j)
            if (KEYS[i].field == KEYS[j].field) return false;
    return true;
}
// The size check catches a field added without a key: 16 keys of 4 bytes make 64, matching 24 + 40
// bytes of records. The pair check catches one field named twice in place of another.
static_assert(std::size(KEYS) * sizeof(int32_t) == sizeof(MachineSettings) + sizeof(FrontendPrefs) &&
                  each_field_once(),
              "every field has exactly one key");

constexpr Settings DEFAULTS = [] {
    Settings s{};
    s.msx_version = 1;
    s.msx_ram_pages = 16;
    s.msx_ntsc = 1;
    s.msx_use_2413 = 0;
    s.msx_use_8950 = 0;
    s.msx_rom_type = 0;
    s.kiv_cpu_clock = 200;
    s.kiv_reverse_analog = 0;
    s.kiv_skip_max_frame = 0;
    s.kiv_sound_volume = 1;
    s.msx_snd_enable = 1;
    s.msx_render_mode = 1;
    s.msx_vsync = 0;
    s.msx_speed_limiter = 60;
    s.msx_auto_fire_period = 6;
    s.msx_view_fps = 0;
    return s;
}();

} // namespace

std::span<const SettingsKey> settings_keys() { return KEYS; }

Settings settings_defaults() { return DEFAULTS; }

int32_t settings_parse_int(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t v = 0;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + (*text++ - '0');
        // Clamping after each digit keeps v * 10 far inside 64 bits however long the number is.
        // The cap is one above INT32_MAX so that "-2147483648" still comes out exact.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    // Only a positive value can still be too big here: "2147483648" becomes 2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
    return int32_t(v);
}

bool settings_read_lines(const char* path, void (*assign)(void* context, const char* name, const char* value),
                         void* context) {
    FILE* f = open_regular(path, "r");
    if (!f) return false;
    LineReader r = line_reader(f, SETTINGS_LINE_MAX, SETTINGS_FILE_MAX_BYTES);
    std::string line;
    while (line_reader_next(r, line)) {
        cut_at_line_end(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Ending the name in place lets one buffer serve as both strings, so the callback's
        // pointers hold only until the next line is read.
        line[eq] = '\0';
        assign(context, line.c_str(), line.c_str() + eq + 1);
    }
    std::fclose(f);
    return true;
}

bool settings_read_file(const char* path, Settings& into) {
    Settings read = into;
    const bool opened = settings_read_lines(
        path,
        [](void* context, const char* name, const char* value) {
            // Names match without regard to case, unknown ones are ignored, and the last of
            // several equal keys wins.
            for (const SettingsKey& k : KEYS)
                if (strcasecmp(name, k.name) == 0) {
                    static_cast<Settings*>(context)->*k.field = settings_parse_int(value);
                    return;
                }
        },
        &read);
    if (opened) into = read;
    return opened;
}

bool settings_need_rebuild(const MachineSettings& from, const MachineSettings& to) {
    return from.msx_version != to.msx_version || from.msx_ram_pages != to.msx_ram_pages ||
           from.msx_rom_type != to.msx_rom_type;
}

void settings_store(const Settings& s) {
    const int32_t old_clock = settings.kiv_cpu_clock;
    settings = s;
    frame_set_render_mode(settings.msx_render_mode);
    // Called after the assignment, so the hook finds the new clock in `settings`.
    if (settings.kiv_cpu_clock != old_clock) frontend_hooks.apply_cpu_clock();
}

void settings_apply_defaults() { settings_store(DEFAULTS); }

bool settings_load_file(const char* path) {
    Settings next = settings;
    if (!settings_read_file(path, next)) return false;
    // Must be compared before the store, which overwrites the old values.
    const bool rebuild = settings_need_rebuild(settings, next);
    settings_store(next);
    if (rebuild) machine_restart();
    return true;
}
