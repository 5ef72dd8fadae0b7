// The options a settings file holds, in two records: how the machine is built, and how the
// front-end presents and drives it. One table of keys serves the reader and the writer. A file is
// an overlay: keys it does not name keep their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The machine's configuration. A new model, RAM size or cartridge mapper needs a rebuild; the
// sound chips take effect on the running machine. The video standard is what the MSX1's video
// chip keeps (from the next frame on) and, on the MSX2 and MSX2+, the power-on value of the chip's
// 50/60 Hz bit (from the next reset on): there software chooses the frame rate (the scanline
// timing).
struct MachineSettings {
    int32_t msx_version;    // 0 MSX1, 1 MSX2, 2 MSX2+
    int32_t msx_ram_pages;  // 16 KB pages
    int32_t msx_ntsc;       // 0 PAL (50 Hz), otherwise NTSC (60 Hz)
    int32_t msx_use_2413;   // OPLL (FM-PAC)
    int32_t msx_use_8950;   // MSX-AUDIO
    // Cartridge A's mapper: 0 guessed from the image, 1 + CartType chosen (cartridge.h). A game's
    // own; the global file gives it to no other game.
    int32_t msx_rom_type;
};

// The front-end's preferences: nothing of the emulated machine depends on them.
struct FrontendPrefs {
    int32_t kiv_cpu_clock;
    int32_t kiv_reverse_analog;
    int32_t kiv_skip_max_frame;
    int32_t kiv_sound_volume;
    int32_t msx_snd_enable;
    int32_t msx_render_mode;
    int32_t msx_vsync;  // kept in the file; nothing uses it
    int32_t msx_speed_limiter;
    int32_t msx_auto_fire_period;
    int32_t msx_view_fps;
};

// Both records as one: the fields keep their key names (settings.msx_version), and each part can
// be handed on alone.
struct Settings : MachineSettings, FrontendPrefs {};

extern Settings settings;

// A settings-file key and the field it names.
struct SettingsKey {
    const char* name;
    int32_t Settings::*field;
};
// Every key, in the order of the written file.
std::span<const SettingsKey> settings_keys();

// The defaults table.
Settings settings_defaults();
// Lines of a settings, key-map or joystick file are kept up to this length; the rest of a longer
// line is dropped (never read as a line of its own). No more than SETTINGS_FILE_MAX_BYTES of a
// file is read.
inline constexpr size_t SETTINGS_LINE_MAX = 511;
inline constexpr size_t SETTINGS_FILE_MAX_BYTES = 1 << 20;
// Calls assign(name, value_text) for every "name=value" line that is not a "#" comment, the name
// before the first "=", both cut at the line's first carriage return; false when the file cannot
// be opened (open_regular).
bool settings_read_lines(const char* path, void (*assign)(void* context, const char* name, const char* value),
                         void* context);
// Reads a file onto `into` (an overlay); false, with `into` unchanged, when it cannot be opened.
bool settings_read_file(const char* path, Settings& into);
// Whether going from `from` to `to` needs a machine rebuild (model, RAM size or cartridge A's
// mapper).
bool settings_need_rebuild(const MachineSettings& from, const MachineSettings& to);
// Makes `s` the settings in force and applies what takes effect at once: the render mode, and the
// handheld clock when it changed. Never rebuilds the machine.
void settings_store(const Settings& s);

// The defaults stored (settings_store).
void settings_apply_defaults();
// Reads a file onto the settings in force and stores them; a model, RAM or mapper change rebuilds
// the machine once, after the whole file was read, keeping its media. An unreadable file changes
// nothing and gives false.
bool settings_load_file(const char* path);
// The value reader of the settings format: leading blanks, optional sign, digits up to the first
// non-digit; 0 when there are none. Saturates instead of overflowing.
int32_t settings_parse_int(const char* text);
