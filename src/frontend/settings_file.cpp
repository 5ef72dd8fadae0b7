/*
 * Keeps settings as "name=value" text files under ./set and moves them in and out of the
 * `settings` in force. A change is first built as a complete `next`, compared with `settings`
 * while that still holds the old values, then stored, and the media are rebuilt last if the
 * comparison asked for it. The menu works on settings_edit between settings_begin_edit and
 * settings_commit. The mixer level shares the global file but is no Settings field, so it has its
 * own reader and writer, and both writers of that file must carry over what the other put there.
 */
#include "frontend/settings_file.h"

#include "frontend/cpu_clock.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/media_load.h"
#include "machine/atomic_file.h"
#include "frontend/screenshot.h"
#include "machine/cartridge.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "machine/text_lines.h"
#include "video/frame_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

SettingsEdit settings_edit;

namespace {

// The global file: the settings of "no game", and what every game starts from.
const char* const GLOBAL_GAME = "carta";

std::string settings_path(const char* game) { return std::string(".") + "/set/" + game + ".set"; }

constexpr const char* MIXER_KEY = "kiv_mixer_level";

// Whether a settings-file line sets the mixer level (keys are compared without regard to case).
bool is_mixer_line(const std::string& line) {
    const size_t eq = line.find('=');
    // The "=" must sit at index 15, the key's length, so a longer key that merely begins the same
    // way does not match.
    return eq != std::string::npos && line[0] != '#' && eq == std::strlen(MIXER_KEY) &&
           strncasecmp(line.c_str(), MIXER_KEY, eq) == 0;
}

} // namespace

int settings_save_game() {
    std::string text;
    for (const SettingsKey& k : settings_keys()) {
        char buf[64];
        const int n = std::snprintf(buf, sizeof buf, "%s=%d\n", k.name, int(settings.*k.field));
        // snprintf returns the length it wanted, so a line that would be cut at 63 characters is
        // left out whole.
        if (n > 0 && size_t(n) < sizeof buf) text.append(buf, size_t(n));
    }
    // The global file also keeps the main menu's level.
    if (std::strcmp(current_game_name(), GLOBAL_GAME) == 0) {
        // The file is rebuilt from scratch, so the level must be read back before the write
        // replaces it. Levels are 0..100, which leaves -1 free to mean that no line was found.
        const int level = settings_read_mixer_level(-1);
        if (level >= 0) text += std::string(MIXER_KEY) + "=" + std::to_string(level) + "\n";
    }
    return atomic_write_file(settings_path(current_game_name()).c_str(), text.data(), text.size()) ? 0 : 1;
}

Settings settings_for_game() {
    Settings s = settings_defaults();
    joy_reset_values(s);
    settings_read_file(settings_path(GLOBAL_GAME).c_str(), s);
    const char* game = current_game_name();
    if (std::strcmp(game, GLOBAL_GAME) != 0) {
        // A mapper fits one image: carta.rom's is no default for the others.
        s.msx_rom_type = CART_CHOICE_GUESS;
        settings_read_file(settings_path(game).c_str(), s);
    }
    return s;
}

void settings_load_game() {
    const Settings next = settings_for_game();
    // This has to come before settings_store, after which old and new could no longer be told
    // apart.
    const bool rebuild = settings_need_rebuild(settings, next);
    settings_store(next);
    if (rebuild) media_rebuild();
}

bool settings_apply_file(const char* path) {
    // Starting from a copy keeps the values the file does not name, and a failed read spoils only
    // the copy.
    Settings next = settings;
    if (!settings_read_file(path, next)) return false;
    const bool rebuild = settings_need_rebuild(settings, next);
    settings_store(next);
    if (rebuild) media_rebuild();
    return true;
}

int settings_read_mixer_level(int fallback) {
    int level = fallback;
    settings_read_lines(
        settings_path(GLOBAL_GAME).c_str(),
        [](void* context, const char* name, const char* value) {
            // The lambda captures nothing and reaches `level` through the context. A later line
            // overwrites an earlier one, and 250 becomes 100; the fallback itself is returned
            // unclamped.
            if (strcasecmp(name, MIXER_KEY) == 0) *static_cast<int*>(context) = std::clamp<int32_t>(settings_parse_int(value), 0, 100);
        },
        &level);
    return level;
}

int settings_save_mixer_level(int level) {
    const std::string path = settings_path(GLOBAL_GAME);
    std::string old;
    bool whole = false;
    // A file that cannot be read starts afresh; one too long to keep whole is not written at all
    // (its other lines are kept as they are, or not touched).
    if (!read_capped_file(path.c_str(), SETTINGS_FILE_MAX_BYTES, old, whole)) whole = true;
    if (!whole) return 1;
    std::string text;
    for (size_t start = 0; start < old.size();) {
        size_t end = old.find('\n', start);
        // `end` lies past the newline: "a=1\r\nb=2" gives the pieces 0..5 and 5..8.
        end = end == std::string::npos ? old.size() : end + 1;
        const std::string line = old.substr(start, end - start);
        std::string bare = line;
        // Without a line break find_first_of gives npos, which erase would reject with an
        // exception; min turns it into an erase of nothing.
        bare.erase(std::min(bare.find_first_of("\r\n"), bare.size()));
        if (!is_mixer_line(bare)) {
            text += line;
            // A last line without a newline gets one, or the mixer line appended below would run
            // into it.
            if (text.back() != '\n') text += '\n';
        }
        start = end;
    }
    text += std::string(MIXER_KEY) + "=" + std::to_string(std::clamp(level, 0, 100)) + "\n";
    return atomic_write_file(path.c_str(), text.data(), text.size()) ? 0 : 1;
}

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
    settings_edit.msx_rom_type = settings.msx_rom_type;
}

void settings_commit() {
    const SettingsEdit& e = settings_edit;
    // Fields the menu does not hold, such as msx_auto_fire_period, keep their values through this
    // copy.
    Settings next = settings;
    next.msx_snd_enable = e.msx_snd_enable;
    next.msx_use_8950 = e.msx_use_8950;
    next.msx_use_2413 = e.msx_use_2413;
    next.kiv_cpu_clock = e.kiv_cpu_clock;
    next.msx_speed_limiter = e.msx_speed_limiter;
    next.msx_render_mode = e.msx_render_mode;
    next.msx_ntsc = e.msx_ntsc;
    next.msx_version = e.msx_version;
    next.msx_ram_pages = e.msx_ram_pages;
    next.kiv_skip_max_frame = e.kiv_skip_max_frame;
    next.msx_view_fps = e.msx_view_fps;
    next.kiv_sound_volume = e.kiv_sound_volume;
    next.msx_rom_type = e.msx_rom_type;
    const bool rebuild = settings_need_rebuild(settings, next);
    settings_store(next);
    if (rebuild) media_rebuild();
    // The next drawn frame is shown and starts counting with the new skip value.
    pacing.present_countdown = 0;
    if (settings.kiv_cpu_clock != clock_get_mhz()) clock_set_mhz(settings.kiv_cpu_clock);
}

int settings_autofire_period() {
    // The stored setting keeps its raw value; just the result is limited, so -3 gives 0 and 50
    // gives 19.
    const int32_t p = settings.msx_auto_fire_period;
    return p < 0 ? 0 : p > 19 ? 19 : int(p);
}

void settings_reset_all() {
    settings_apply_defaults();
    // The next number is looked up in ./scr again: with screenshot_7.png as the highest there, it
    // is 8.
    screenshot_reset_numbering();
    input_set_autofire(false);
}
