// The program's start-up sequence, shared by the handheld/desktop entry and the headless runner.
#pragma once

#include <cstdint>
#include <string>

// What the program starts with besides its working directory.
struct StartOptions {
    // A file to load once the machine runs, as the file requester loads one (by its extension);
    // the machine then starts without the main menu. Empty: none, the main menu opens.
    std::string file;
};

// Runs the whole program: start-up, emulation until the quit request, tear-down.
// Returns the process exit status (0 after a normal end, 1 when start-up failed). A file that
// cannot be loaded is reported on screen and on standard error; the machine runs on.
int pocketmsx_main(const StartOptions& options = {});

// The desktop program's command line: pocketmsx [--help] [--] [FILE].
struct ProgramArgs {
    enum Action { Run, Help, Error } action = Run;
    std::string file;   // empty: none given
    std::string error;  // for Error: what was wrong
};
ProgramArgs parse_program_args(int argc, const char* const* argv);
// The desktop program's usage text.
extern const char* const PROGRAM_USAGE;
// One-time initialisation of the emulated machine and the front-end around it.
int machine_init();
// A command-line number of the programs: whole, decimal, fitting 32 bits unsigned.
inline bool parse_u32(const std::string& s, uint32_t& out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    out = uint32_t(v);
    return true;
}
