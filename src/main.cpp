// Process entry of the handheld and desktop program.
#include "frontend/display.h"
#include "startup.h"

#include <cstdio>

int main(int argc, char** argv) {
    const ProgramArgs args = parse_program_args(argc, argv);
    if (args.action == ProgramArgs::Help) {
        std::fputs(PROGRAM_USAGE, stdout);
        return 0;
    }
    if (args.action == ProgramArgs::Error) {
        std::fprintf(stderr, "pocketmsx: %s\n%s", args.error.c_str(), PROGRAM_USAGE);
        return 2;
    }
    ui_desktop_labels = POCKETMSX_DESKTOP_LABELS;  // the desktop names its PC keys
    return pocketmsx_main(StartOptions{args.file});
}
