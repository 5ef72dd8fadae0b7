// Configuration and results of the headless backend, used by the headless runner and by
// end-to-end tests. The virtual clock starts at 0 and moves only by the program's own waits,
// by emulated frames and by idle button polls (a busy loop that polls without anything else
// happening counts each empty poll as 1 ms), so every run is deterministic.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// What the machine's clock chip shows at virtual time 0: Saturday 2000-01-01 00:00:00. The
// clock chip then follows the virtual clock, a second per virtual second.
inline constexpr time_t HEADLESS_CLOCK_START = 946684800;

struct HeadlessPress {
    int key_code = 0;      // Linux input key code of the button
    uint32_t at_ms = 0;    // virtual time of the key-down event
    uint32_t hold_ms = 100;
    int host_key = 0;      // a desktop keyboard's key (USB usage id) instead; key_code is then -1
    uint32_t hotkey = 0;   // in place of the button: a desktop hotkey (PLAT_HOTKEY_...)
};

struct HeadlessShot {
    uint32_t at_ms = 0;
    std::string file;      // PNG of the presented 320x240 display at that time
};

// A file dropped on the (virtual) window at a virtual time.
struct HeadlessDrop {
    uint32_t at_ms = 0;
    std::string path;
};

struct HeadlessConfig {
    uint32_t until_ms = 0;  // 0: no time limit
    uint64_t frames = 0;    // 0: no frame limit
    std::vector<HeadlessPress> presses;
    std::vector<HeadlessShot> shots;
    std::vector<HeadlessDrop> drops;
    std::string wav;        // empty: keep no audio
    // false: the presented display is kept only while a shot is still to be taken (the runner
    // needs nothing else, and copying every presented picture is most of a menu's cost)
    bool keep_presented = true;
};

struct HeadlessStats {
    uint64_t frames = 0;       // emulated frames
    uint64_t virtual_ms = 0;
    uint64_t audio_frames = 0; // stereo frames the audio callback produced
    int shot_failures = 0;     // shots that could not be written
};

// Resets the backend (clock, queues, display) and installs a configuration.
void headless_configure(const HeadlessConfig& cfg);
// Writes the shots still due at the final time and the WAV file; false if a file failed.
bool headless_finish();
HeadlessStats headless_stats();
// The last presented display (320x240 RGB565), for tests (with keep_presented set).
const std::vector<uint16_t>& headless_presented();
// Maps a button name of the runner's command line to its Linux key code; -1 if unknown.
int headless_button_code(const std::string& name);
// Maps a desktop hotkey name (FASTFORWARD PAUSE SCREENSHOT QUICKSAVE QUICKLOAD) to its
// PLAT_HOTKEY_ bit; 0 if unknown.
uint32_t headless_hotkey_bit(const std::string& name);
