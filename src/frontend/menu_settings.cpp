// The settings screen: edits a working copy of the options and applies it on the way out.
#include "frontend/menus.h"

#include "frontend/display.h"
#include "frontend/file_requester.h"
#include "frontend/option_menu.h"
#include "frontend/settings_file.h"
#include "machine/cartridge.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

enum SettingsItem {
    ITEM_SOUND,
    ITEM_FM_PAC,
    ITEM_MUSIC_MODULE,
    ITEM_VOLUME,
    ITEM_VIDEO_MODE,
    ITEM_SPEED_LIMITER,
    ITEM_SKIP_FRAME,
    ITEM_VIEW_FPS,
    ITEM_VERSION,
    ITEM_RAM,
    ITEM_RENDER_MODE,
    ITEM_CLOCK,
    ITEM_ROM_TYPE,
    ITEM_LOAD,
    ITEM_SAVE,
    ITEM_RESET,
    ITEM_BACK,
    ITEM_COUNT
};
// The file items come last, in the order the edit screens' loop expects.
static_assert(ITEM_LOAD == ITEM_COUNT - OPTION_FILE_ITEMS && ITEM_SAVE == ITEM_LOAD + 1 &&
              ITEM_RESET == ITEM_SAVE + 1 && ITEM_BACK == ITEM_RESET + 1);

// Ten extra pixels after "ROM mapper" and after "Reset settings".
constexpr OptionItemRow ITEMS[ITEM_COUNT] = {
    {"Sound enabled      :", 5, 4},    {"Music FM-PAC       :", 15, 4},  {"Music Module       :", 25, 4},
    {"Sound Volume       :", 35, 7},   {"Video Mode         :", 45, 5},  {"Speed limiter      :", 55, 7},
    {"Skip frame         :", 65, 4},   {"Display fps        :", 75, 4},  {"MSX version        :", 85, 6},
    {"MSX ram size       :", 95, 10},  {"Render mode        :", 105, 13}, {"Clock frequency    :", 115, 4},
    {"ROM mapper         :", 125, 19}, {"Load settings", 145, 0},        {"Save settings", 155, 0},
    {"Reset settings", 165, 0},        {"Back to Menu", 185, 0},
};

constexpr int VALUE_X = 140;
constexpr int MESSAGE_X = 170;
constexpr int MESSAGE_Y = 110;

constexpr int MAX_VOLUME = 10;
constexpr int MAX_SPEED = 60;
constexpr int MAX_SKIP = 25;
constexpr int MAX_VERSION = 2;
constexpr int MIN_CLOCK = 160;
constexpr int MAX_CLOCK = 430;
constexpr int CLOCK_STEP = 10;

int selected_item = ITEM_LOAD;  // kept between visits

const char* yes_no(int32_t v) { return v ? "yes" : "no"; }

std::string value_text(int item) {
    const SettingsEdit& e = settings_edit;
    static constexpr const char* VERSIONS[] = {"MSX1", "MSX2", "MSX2+"};
    static constexpr const char* RENDER_MODES[] = {"fast", "normal", "fit"};
    char buf[32];
    switch (item) {
    case ITEM_SOUND: return yes_no(e.msx_snd_enable);
    case ITEM_FM_PAC: return yes_no(e.msx_use_2413);
    case ITEM_MUSIC_MODULE: return yes_no(e.msx_use_8950);
    case ITEM_VOLUME: return std::to_string(e.kiv_sound_volume);
    case ITEM_VIDEO_MODE: return e.msx_ntsc ? "NTSC" : "PAL";
    case ITEM_SPEED_LIMITER:
        if (e.msx_speed_limiter == 0) return "no";
        std::snprintf(buf, sizeof buf, "%d fps", int(e.msx_speed_limiter));
        return buf;
    case ITEM_SKIP_FRAME: return std::to_string(e.kiv_skip_max_frame);
    case ITEM_VIEW_FPS: return yes_no(e.msx_view_fps);
    // A file may hold any number; it is shown as the nearest choice the menu offers.
    case ITEM_VERSION: return VERSIONS[std::clamp<int32_t>(e.msx_version, 0, MAX_VERSION)];
    case ITEM_RAM:
        std::snprintf(buf, sizeof buf, "%d kB", int(e.msx_ram_pages) * 16);
        return buf;
    case ITEM_RENDER_MODE: return RENDER_MODES[std::clamp<int32_t>(e.msx_render_mode, 0, 2)];
    case ITEM_CLOCK: return std::to_string(e.kiv_cpu_clock);
    case ITEM_ROM_TYPE: {
        // A chosen type by its name; the guess with what it gives for the game's image.
        const CartType chosen = cart_type_of_choice(e.msx_rom_type);
        if (chosen != CART_UNKNOWN) return cart_type_name(chosen);
        const CartType guess = cart_slot_guess(0);
        return guess == CART_UNKNOWN ? std::string("guess") : std::string("guess (") + cart_type_name(guess) + ")";
    }
    default: return {};
    }
}

// The whole screen, not yet flipped.
void draw_screen() { option_draw_items(ITEMS, ITEM_COUNT, selected_item, VALUE_X, value_text); }

constexpr OptionScreen SCREEN{draw_screen, MESSAGE_X, MESSAGE_Y};

void toggle(int32_t& v) { v = v ? 0 : 1; }

// Numeric steps: `up` for RIGHT, otherwise LEFT (and A or B).
void step_wrapping(int32_t& v, bool up, int32_t lo, int32_t hi) {
    if (up) v = v >= hi ? lo : std::max(v + 1, lo);
    else v = v <= lo ? hi : std::min(v - 1, hi);
}

void step_bounded(int32_t& v, bool up, int32_t lo, int32_t hi, int32_t step) {
    v = up ? std::min(v + step, hi) : std::max(v - step, lo);
    v = std::clamp(v, lo, hi);
}

void step_ram(int32_t& pages, bool up) {
    if (up) pages = pages < 16 ? 16 : 32;
    else pages = pages > 16 ? 16 : 8;
}

void reset_settings() {
    option_notice(SCREEN, "Reset Settings !", UI_COLOUR_FAILURE);
    // The defaults go straight into the live options, but model, RAM size and mapper must keep
    // describing the machine that is running: the working copy carries the defaults, and
    // committing it is what rebuilds the machine when they differ.
    const int32_t version = settings.msx_version;
    const int32_t ram_pages = settings.msx_ram_pages;
    const int32_t rom_type = settings.msx_rom_type;
    settings_reset_all();
    settings_begin_edit();
    settings.msx_version = version;
    settings.msx_ram_pages = ram_pages;
    settings.msx_rom_type = rom_type;
    plat_delay_ms(1000);
}

// The items before the file items; `up` for RIGHT.
void act(bool up) {
    SettingsEdit& e = settings_edit;
    switch (selected_item) {
    case ITEM_SOUND: toggle(e.msx_snd_enable); break;
    case ITEM_FM_PAC: toggle(e.msx_use_2413); break;
    case ITEM_MUSIC_MODULE: toggle(e.msx_use_8950); break;
    case ITEM_VOLUME: step_wrapping(e.kiv_sound_volume, up, 1, MAX_VOLUME); break;
    case ITEM_VIDEO_MODE: toggle(e.msx_ntsc); break;
    case ITEM_SPEED_LIMITER: step_wrapping(e.msx_speed_limiter, up, 0, MAX_SPEED); break;
    case ITEM_SKIP_FRAME: step_bounded(e.kiv_skip_max_frame, up, 0, MAX_SKIP, 1); break;
    case ITEM_VIEW_FPS: toggle(e.msx_view_fps); break;
    case ITEM_VERSION: step_bounded(e.msx_version, up, 0, MAX_VERSION, 1); break;
    case ITEM_RAM: step_ram(e.msx_ram_pages, up); break;
    case ITEM_RENDER_MODE: step_wrapping(e.msx_render_mode, up, 0, 2); break;
    case ITEM_CLOCK: step_bounded(e.kiv_cpu_clock, up, MIN_CLOCK, MAX_CLOCK, CLOCK_STEP); break;
    case ITEM_ROM_TYPE: step_wrapping(e.msx_rom_type, up, CART_CHOICE_GUESS, CART_CHOICE_MAX); break;
    default: break;
    }
}

// The working copy into force. A model the machine cannot be built as leaves the one that ran
// (the rebuild puts its values back into the settings): the copy follows, and the menu says why.
void apply() {
    const SettingsEdit& e = settings_edit;
    const int32_t version = e.msx_version;
    const int32_t ram_pages = e.msx_ram_pages;
    const bool rebuild = version != settings.msx_version || ram_pages != settings.msx_ram_pages;
    settings_commit();
    if (!rebuild || (settings.msx_version == version && settings.msx_ram_pages == ram_pages)) return;
    settings_edit.msx_version = settings.msx_version;
    settings_edit.msx_ram_pages = settings.msx_ram_pages;
    const char* rom = machine_missing_rom();
    const char* problem = machine_rom_problem();
    const std::string text = !rom ? std::string("Can't start the machine !")
                             : !problem || std::string_view(problem) == "is missing" ? std::string(rom) + " missing"
                                                                                     : std::string(rom) + " " + problem;
    option_message(SCREEN, text, UI_COLOUR_FAILURE);
}

} // namespace

void menu_settings() {
    settings_begin_edit();
    option_edit_run({.screen = SCREEN,
                     .selected = &selected_item,
                     .count = ITEM_COUNT,
                     .file_kind = FILE_SETTINGS,
                     // A loaded file goes into the live options; the copy taken again shows what it brought.
                     .loaded = settings_begin_edit,
                     .save = settings_save_game,
                     .act = act,
                     .reset = reset_settings,
                     .apply = apply});
}
