// Process entry of the program on the Linux device backend (the handheld's program, and a
// desktop Linux console's): the devices it opens can be named on the command line or in the
// environment, and a run can be given an end, so that tests drive it against stand-in files.
#include "platform/linuxdev.h"
#include "startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The format takes three arguments in order: the program name, a width and an empty string. `%*s`
// pads the second line by the length of the name, so both option columns line up.
const char* const USAGE =
    "usage: %s [--dir DIR] [--fb PATH] [--input PATH] [--dsp PATH] [--mixer PATH] [--tty PATH]\n"
    "       %*s [--until MS] [--frames N] [--stats]\n"
    "\n"
    "Runs PocketMSX on the framebuffer, the input event devices and OSS sound.\n"
    "  --dir DIR     working directory (system ROMs, roms/, save/, ...); default: current\n"
    "  --fb PATH     framebuffer device (default /dev/fb0; env POCKETMSX_FB). A regular file of\n"
    "                153600 bytes stands in for it: a 320x240 RGB565 picture, 640 bytes a line\n"
    "  --input PATH  directory whose event* devices carry the buttons (default /dev/input), or\n"
    "                device files separated by ':' (env POCKETMSX_INPUT); FIFOs are read as\n"
    "                streams of struct input_event records\n"
    "  --dsp PATH    OSS sound device (default /dev/dsp; env POCKETMSX_DSP); a regular file or\n"
    "                FIFO receives the raw 44100 Hz 16-bit stereo stream at the real rate\n"
    "  --mixer PATH  OSS mixer device (default /dev/mixer; env POCKETMSX_MIXER)\n"
    "  --tty PATH    console put in graphics mode while running (default /dev/tty0; env\n"
    "                POCKETMSX_TTY); an empty PATH leaves the console alone\n"
    "  --until MS    quit after MS milliseconds\n"
    "  --frames N    quit after N emulated frames\n"
    "  --stats       print frames=N wall_ms=N presents=N audio_bytes=N to standard error at the end\n"
    "  --help        show this text\n";

void print_usage(FILE* f, const char* self) { std::fprintf(f, USAGE, self, int(std::strlen(self)), ""); }

// A null `arg` drops the colon and the value. The result 2 marks a bad command line, while a
// directory that cannot be entered gives 1.
int usage_error(const char* self, const char* what, const char* arg) {
    std::fprintf(stderr, "%s: %s%s%s\n", self, what, arg ? ": " : "", arg ? arg : "");
    print_usage(stderr, self);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "pocketmsx";
    // Messages show just the part of argv[0] after its last slash.
    if (const char* slash = std::strrchr(self, '/')) self = slash + 1;
    LinuxDevConfig cfg;
    // The environment is read before the options, so an option on the command line replaces the
    // value found there.
    cfg.paths = linuxdev_paths_from_env();
    std::string dir;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            print_usage(stdout, self);
            return 0;
        }
        if (opt == "--stats") {
            stats = true;
            continue;
        }
        // Maps an option that takes a path to the string it fills. A null pointer leaves --until,
        // --frames and unknown options, which are told apart next.
        std::string* path = opt == "--fb"      ? &cfg.paths.fb
                            : opt == "--input" ? &cfg.paths.input
                            : opt == "--dsp"   ? &cfg.paths.dsp
                            : opt == "--mixer" ? &cfg.paths.mixer
                            : opt == "--tty"   ? &cfg.paths.tty
                            : opt == "--dir"   ? &dir
                                               : nullptr;
        // Checked before the value is looked for, so an unknown option at the end of the line is
        // reported as unknown and not as missing its value.
        if (!path && opt != "--until" && opt != "--frames") return usage_error(self, "unknown option", argv[i]);
        if (i + 1 >= argc) return usage_error(self, "missing value for", argv[i]);
        // The next argument is taken whatever it looks like, even when it is empty: `--tty ""`
        // stores an empty path, and `--dir ""` stays in the current directory.
        const std::string val = argv[++i];
        if (path) {
            *path = val;
        } else if (opt == "--until") {
            // Zero is refused in the same way as text that does not parse.
            if (!parse_u32(val, cfg.until_ms) || cfg.until_ms == 0) return usage_error(self, "bad --until value", val.c_str());
        } else {
            // The number goes through a local, so cfg.frames is set only after both checks have
            // passed.
            uint32_t n = 0;
            if (!parse_u32(val, n) || n == 0) return usage_error(self, "bad --frames value", val.c_str());
            cfg.frames = n;
        }
    }
    // Entered before the backend is configured and the program starts, so relative device paths
    // given as options are looked up from the new directory too.
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot enter directory %s: %s\n", self, dir.c_str(), std::strerror(errno));
        return 1;
    }
    // Must come before pocketmsx_main, which gets no arguments here and so cannot be told the
    // devices or limits itself.
    linuxdev_configure(cfg);
    const int status = pocketmsx_main();
    // Read after the run has ended, and printed whether it succeeded or not; the exit status stays
    // that of the run.
    if (stats) {
        const LinuxDevStats st = linuxdev_stats();
        std::fprintf(stderr, "frames=%llu wall_ms=%llu presents=%llu audio_bytes=%llu\n",
                     (unsigned long long)st.frames, (unsigned long long)st.wall_ms, (unsigned long long)st.presents,
                     (unsigned long long)st.audio_bytes);
    }
    return status;
}
