// Start-up sequence and tear-down of the program.
#include "startup.h"

#include "frontend/cheats.h"
#include "frontend/cpu_clock.h"
#include "frontend/desktop_keys.h"
#include "frontend/display.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/leftovers.h"
#include "frontend/media_open.h"
#include "frontend/notice.h"
#include "frontend/settings_file.h"
#include "frontend/osk.h"
#include "frontend/pc_keyboard.h"
#include "frontend/screenshot.h"
#include "machine/frontend_hooks.h"
#include "machine/io_ports.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "platform/platform.h"
#include "sound/snd_hub.h"
#include "video/colours.h"
#include "video/frame_output.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const char* const BASE_DIR = ".";
// Carries the outcome of machine_start to pocketmsx_main, because machine_init returns 1 even when
// the machine did not start.
bool machine_started = false;

// Runs at process exit through atexit and closes the clock that pocketmsx_main opened first. Both
// streams are closed here, so an exit handler that runs after this one can no longer print.
void exit_handler() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::fclose(stdout);
    std::fclose(stderr);
    clock_close();
}

// frame_output calls apply_cheats, draw_overlays, flip and after_flip without a null check, so the
// hooks must be in place before the first frame. The lambdas capture nothing and read settings and
// input state afresh at each call.
void install_frontend_hooks() {
    frontend_hooks.reset_game_name = [] { game_set_name(""); };
    frontend_hooks.set_game_name = [](const char* file) { game_set_name(file); };
    frontend_hooks.apply_cpu_clock = [] { clock_set_mhz(settings.kiv_cpu_clock); };
    frontend_hooks.flip = [] { ui_flip(); };
    frontend_hooks.draw_overlays = [] {
        if (input_state.osk_visible) osk_draw();
        // The keyboard mode's label sits in the margin the MSX picture does not cover, so it is
        // painted out once the mode ends.
        static bool mode_label_shown = false;
        // The flag keeps this branch alive for one more call after the mode ends; that call draws
        // the same text black on black, then clears the flag.
        if (pc_keyboard.mode || mode_label_shown) {
            constexpr std::string_view MODE_TEXT = "KEYBOARD";
            const uint16_t black = ui_map_rgb(0, 0, 0);
            ui_draw_text_opaque(PLAT_SCREEN_W - 8 * int(MODE_TEXT.size()), 0, MODE_TEXT,
                                pc_keyboard.mode ? ui_map_rgb(255, 255, 0) : black, black);
            mode_label_shown = pc_keyboard.mode;
        }
        notice_draw();
        desktop_draw_notice();
        // This return makes the speed text the last overlay: anything added below it would show
        // only while msx_view_fps is set.
        if (!settings.msx_view_fps) return;
        char text[16];
        // The field widths keep the text at seven characters for values up to 999, so each opaque
        // redraw covers the previous one: 66 and 60 give "066  60".
        std::snprintf(text, sizeof text, "%03d %3d", clock_get_mhz(), pacing.fps);
        ui_draw_text_opaque(0, 0, text, ui_map_rgb(255, 255, 255), ui_map_rgb(0, 0, 0));
    };
    frontend_hooks.input_frame = [] {
        media_open_dropped();
        input_frame();
    };
    frontend_hooks.after_flip = desktop_after_flip;
    frontend_hooks.apply_cheats = cheat_apply_all;
}


// Falls back to "." when getcwd fails, for instance on a path that does not fit the buffer, so a
// start-up error can still be printed.
std::string cwd_for_messages() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

} // namespace

// Defaults come first, then the settings, keys and cheats loaded for the empty game name, and
// machine_start last, so the machine is built from loaded values.
int machine_init() {
    log_level = 0;
    settings_reset_all();
    joy_reset();
    keymap_reset();
    media = MediaNames{{"carta.rom", "cartb.rom"}, {"drivea.dsk", "driveb.dsk"}, "default.cas"};
    kbd_reset();
    colours_build();
    // The result is not checked: without an audio device the program carries on, and the chip
    // models still take writes. On success the call blocks for a second.
    snd_open(PLAT_AUDIO_RATE, log_level);
    game_set_name("");
    // The global settings decide the model before the machine is first built, with carta.rom in.
    settings_store(settings_for_game());
    // snd_open has already sent the initial level to the mixer, so the level read here has to be
    // sent again.
    snd_mixer_level = settings_read_mixer_level(snd_mixer_level);  // the level the main menu saved
    snd_mixer_apply();
    keymap_load_game();
    joy_load_game();
    cheat_load_game();
    if (settings.kiv_cpu_clock != clock_get_mhz()) clock_set_mhz(settings.kiv_cpu_clock);
    machine_started = machine_start() == 1;
    return 1;
}

const char* const PROGRAM_USAGE =
    "usage: pocketmsx [--help] [--] [FILE]\n"
    "\n"
    "Runs the MSX emulator in a window, with the system ROMs, pictures and keyboard skin of the\n"
    "working directory (./run.sh prepares run/ and starts it there).\n"
    "  FILE    a cartridge (.rom .mx1 .mx2), a disk image (.dsk .dsz, into drive A) or a zip\n"
    "          archive holding either, loaded as the file requester loads it; the machine starts\n"
    "          with it instead of the main menu. A file can also be dropped on the window.\n"
    "  --      the next argument is the file, even when it starts with '-'\n"
    "  --help  show this text\n";

// Arguments are taken left to right and the first help request or error ends the parse, dropping a
// file already found: "a.rom --help" gives Help. After "--" everything is a file name, even a
// second "--".
ProgramArgs parse_program_args(int argc, const char* const* argv) {
    ProgramArgs args;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty string, which is then reported as an empty file name.
        const std::string arg = argv[i] ? argv[i] : "";
        if (!options_done && arg == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && (arg == "--help" || arg == "-h")) {
            return ProgramArgs{ProgramArgs::Help, "", ""};
        }
        // A lone "-" is too short to count as an option and is taken as a file name.
        if (!options_done && arg.size() > 1 && arg[0] == '-') {
            args = ProgramArgs{ProgramArgs::Error, "", "unknown option: " + arg + " (a file name starting with '-' goes after --)"};
            return args;
        }
        // An empty name must be refused, since an empty file means "none given" to the caller and
        // would open the main menu.
        if (arg.empty() || !args.file.empty()) {
            const std::string what = arg.empty() ? "empty file name" : "only one file can be given: " + arg;
            args = ProgramArgs{ProgramArgs::Error, "", what};
            return args;
        }
        args.file = arg;
    }
    return args;
}

int pocketmsx_main(const StartOptions& options) {
    clock_open();
    static bool handler_registered = false;
    // A second call in the same process must not register the handler again, or exit would close
    // the standard streams twice.
    if (!handler_registered) {
        std::atexit(exit_handler);
        handler_registered = true;
    }
    install_frontend_hooks();
    clear_leftover_temp_files();  // what a write cut short left behind, before anything is written
    if (!ui_video_init()) {
        std::fprintf(stderr, "pocketmsx: no display available; cannot start\n");
        return 1;
    }
    machine_init();
    if (!machine_started) {
        const char* rom = machine_missing_rom();
        const char* problem = machine_rom_problem();
        // The choice rests on the exact text "is missing": if machine_rom_problem worded it
        // differently, an absent ROM would get the advice to replace it. A null problem also
        // counts as missing.
        if (rom && problem && std::string_view(problem) != "is missing")
            std::fprintf(stderr,
                         "pocketmsx: the system ROM \"%s\" %s. Replace it with the ROM image in the working"
                         " directory (%s).\n",
                         rom, problem, cwd_for_messages().c_str());
        else if (rom)
            std::fprintf(stderr,
                         "pocketmsx: the system ROM \"%s\" is missing. Put it in the working directory (%s);"
                         " ./run.sh places C-BIOS there when no ROM of your own is present.\n",
                         rom, cwd_for_messages().c_str());
        else
            std::fprintf(stderr, "pocketmsx: the MSX machine could not be started (out of memory)\n");
        machine_trash();
        machine_shutdown();
        plat_quit();
        return 1;
    }
    ui_clear_and_flip_twice();
    // The menu choice is made before machine_run, which returns only when emulation ends. A given
    // file is opened on the machine that machine_init has already started.
    input_set_menu_at_start(options.file.empty());
    if (!options.file.empty()) media_open_and_tell(options.file);
    machine_run();
    machine_trash();
    machine_shutdown();
    plat_quit();
    return 0;
}
