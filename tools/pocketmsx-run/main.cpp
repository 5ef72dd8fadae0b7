// pocketmsx-run: the whole program on the headless backend, driven by a script of button
// presses on a virtual clock. Same arguments, same bytes out.
#include "platform/headless.h"
#include "startup.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Printed whole to standard output for --help and after the error line for a bad command line.
// Both uses pass it as plain data, not as a format string, so a percent sign in it would print as
// itself.
const char* const USAGE =
    "usage: pocketmsx-run [--dir DIR] [--until MS] [--frames N]\n"
    "                     [--press BUTTON@MS[:HOLD_MS]]... [--shot MS:FILE.png]... [--wav FILE.wav] [--stats]\n"
    "                     [--drop MS:FILE]... [--] [FILE]\n"
    "\n"
    "Runs PocketMSX without a window, on a virtual clock that starts at 0. The MSX's clock chip\n"
    "shows Saturday 2000-01-01 00:00:00 at virtual time 0 and follows the virtual clock.\n"
    "  --dir DIR        working directory (system ROMs, roms/, save/, ...); default: current\n"
    "  --until MS       stop at virtual time MS (milliseconds)\n"
    "  --frames N       stop after N emulated frames\n"
    "  --press B@MS[:H] hold button B from virtual time MS for H ms (default 100); B is one of\n"
    "                   UP RIGHT DOWN LEFT X A B Y SELECT START LTRIGGER RTRIGGER, or one of\n"
    "                   the desktop's hotkeys FASTFORWARD PAUSE SCREENSHOT QUICKSAVE QUICKLOAD\n"
    "  --shot MS:FILE   write the 320x240 display as seen at virtual time MS to FILE (PNG)\n"
    "  --wav FILE       write everything the audio callback produced (44100 Hz, 16-bit stereo)\n"
    "  --stats          print frames=N virtual_ms=N wall_s=F fps=F to standard error at the end\n"
    "  --drop MS:FILE   FILE dropped on the window at virtual time MS (loaded by its extension)\n"
    "  FILE             loaded once the machine runs, as the windowed program does with its FILE\n"
    "                   (no main menu at the start); after --, FILE may start with '-'\n"
    "  --help           show this text\n";

// Returns the exit status 2, so main can report and leave in one return statement. A null arg
// drops the colon and the argument from the message.
int usage_error(const char* what, const char* arg) {
    std::fprintf(stderr, "pocketmsx-run: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", USAGE);
    return 2;
}

// Joins without tidying: with cwd "/work", "out/a.png" becomes "/work/out/a.png", while
// "/tmp/a.png" is returned unchanged. An empty path would yield the directory itself, so the
// callers reject empty names first.
std::string absolute(const std::string& cwd, const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
}

} // namespace

int main(int argc, char** argv) {
    HeadlessConfig cfg;
    cfg.keep_presented = false; // only the shots read the presented display
    std::string dir;
    bool stats = false;
    char cwd_buf[4096];
    // Taken before the chdir below, because file arguments are relative to where the command was
    // started, not to --dir.
    const std::string cwd = getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : ".";

    std::string file;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // A lone "-" counts as a file name, and after "--" so does anything else. An empty
        // argument enters this branch only to be refused.
        if (options_done || opt.empty() || opt[0] != '-' || opt == "-") {
            if (opt.empty()) return usage_error("empty file name", nullptr);
            if (!file.empty()) return usage_error("only one file can be given", argv[i]);
            file = absolute(cwd, opt);
            continue;
        }
        if (opt == "--") {
            options_done = true;
            continue;
        }
        if (opt == "--help" || opt == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (opt == "--stats") {
            stats = true;
            continue;
        }
        // Checked before the value is fetched, so a mistyped option at the end of the line is
        // reported as unknown and not as lacking a value.
        const bool takes_value = opt == "--dir" || opt == "--until" || opt == "--frames" || opt == "--press" ||
                                 opt == "--shot" || opt == "--wav" || opt == "--drop";
        if (!takes_value) return usage_error("unknown option", argv[i]);
        if (i + 1 >= argc) return usage_error("missing value for", argv[i]);
        // The next argument is consumed whatever it looks like, even if it starts with '-'.
        const std::string val = argv[++i];
        if (opt == "--dir") {
            // An empty dir means "option not given" at the chdir below, so an empty value has to
            // be refused here.
            if (val.empty()) return usage_error("empty directory for", "--dir");
            dir = val;
        } else if (opt == "--until") {
            if (!parse_u32(val, cfg.until_ms)) return usage_error("bad --until value", val.c_str());
        } else if (opt == "--frames") {
            uint32_t n = 0;
            if (!parse_u32(val, n) || n == 0) return usage_error("bad --frames value", val.c_str());
            cfg.frames = n;
        } else if (opt == "--press") {
            const size_t at = val.find('@');
            if (at == std::string::npos) return usage_error("bad --press value", val.c_str());
            HeadlessPress p;
            // Button names are tried first, hotkeys only when that lookup gives a negative code. A
            // press with neither a code nor a hotkey bit is an error.
            p.key_code = headless_button_code(val.substr(0, at));
            if (p.key_code < 0) p.hotkey = headless_hotkey_bit(val.substr(0, at));
            if (p.key_code < 0 && !p.hotkey) return usage_error("unknown button in --press", val.c_str());
            const std::string rest = val.substr(at + 1);
            const size_t colon = rest.find(':');
            // For "A@500:50" rest is "500:50", giving at_ms 500 and hold_ms 50. Without a colon,
            // substr takes the whole rest and hold_ms keeps its default.
            if (!parse_u32(rest.substr(0, colon), p.at_ms)) return usage_error("bad --press time", val.c_str());
            if (colon != std::string::npos && !parse_u32(rest.substr(colon + 1), p.hold_ms))
                return usage_error("bad --press hold time", val.c_str());
            cfg.presses.push_back(p);
        } else if (opt == "--shot") {
            const size_t colon = val.find(':');
            HeadlessShot s;
            // The first colon splits the value, so the file name may itself contain colons.
            // "1500:" is refused: the colon is at 4 and the size is 5, leaving no name.
            if (colon == std::string::npos || !parse_u32(val.substr(0, colon), s.at_ms) || colon + 1 >= val.size())
                return usage_error("bad --shot value", val.c_str());
            s.file = absolute(cwd, val.substr(colon + 1));
            cfg.shots.push_back(s);
        } else if (opt == "--drop") {
            const size_t colon = val.find(':');
            HeadlessDrop d;
            if (colon == std::string::npos || !parse_u32(val.substr(0, colon), d.at_ms) || colon + 1 >= val.size())
                return usage_error("bad --drop value", val.c_str());
            d.path = absolute(cwd, val.substr(colon + 1));
            cfg.drops.push_back(d);
        } else if (opt == "--wav") {
            if (val.empty()) return usage_error("empty file for", "--wav");
            cfg.wav = absolute(cwd, val);
        }
    }

    // Runs only after the whole command line has parsed, and before the program starts, so its
    // relative paths resolve inside dir.
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "pocketmsx-run: cannot enter directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }

    headless_configure(cfg);
    // A monotonic clock, so adjusting the system time cannot distort the measurement. Only
    // pocketmsx_main is timed, not headless_finish.
    const auto wall_start = std::chrono::steady_clock::now();
    int status = pocketmsx_main(StartOptions{file});
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    // The call stands first in the condition so that it runs even when the program failed. Its own
    // failure turns status 0 into 1 but does not replace an earlier error status.
    if (!headless_finish() && status == 0) status = 1;
    if (stats) {
        const HeadlessStats st = headless_stats();
        // The casts match %llu whatever integer types the fields have, and a zero wall time prints
        // fps 0.0 instead of dividing. For example, 600 frames in 2 seconds give fps=300.0.
        std::fprintf(stderr, "frames=%llu virtual_ms=%llu wall_s=%.3f fps=%.1f\n", (unsigned long long)st.frames,
                     (unsigned long long)st.virtual_ms, wall_s, wall_s > 0 ? double(st.frames) / wall_s : 0.0);
    }
    return status;
}
