// The program's start-up sequence, shared by the handheld/desktop entry and the headless runner.
#pragma once

#include <cstdint>
#include <string>

// Runs the whole program: start-up, emulation until the quit request, tear-down.
// Returns the process exit status (0 after a normal end, 1 when start-up failed).
int pocketmsx_main();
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
