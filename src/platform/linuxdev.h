// Configuration and pieces of the Linux device backend (linuxdev.cpp): the program on a Linux
// device without SDL, drawing into the framebuffer device, reading the buttons from input event
// devices and playing through OSS. Every device it opens is named in one record, so tests point
// it at stand-ins: a regular file for the framebuffer, FIFOs for the buttons, a regular file for
// the sound.
#pragma once

#include <linux/fb.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct LinuxDevPaths {
    // The framebuffer device. A regular file of exactly 320*240*2 bytes stands in for one whose
    // ioctls are refused: it is used as a 320x240 RGB565 picture with lines of 640 bytes.
    std::string fb = "/dev/fb0";
    // A directory whose event* entries are the button devices (looked at again every second, so
    // a device plugged in later is found), or device files separated by ':'. Character devices
    // are kept when they offer one of the buttons' key codes; FIFOs are read as streams of
    // `struct input_event` records in this system's own layout.
    std::string input = "/dev/input";
    // The OSS sound device. A regular file or FIFO receives the raw stream (44100 Hz, signed
    // 16-bit little-endian stereo), written at the real rate by the monotonic clock.
    std::string dsp = "/dev/dsp";
    std::string mixer = "/dev/mixer";
    // The console switched to graphics mode while the program runs. Empty: left alone.
    std::string tty = "/dev/tty0";
};

struct LinuxDevConfig {
    LinuxDevPaths paths;
    uint32_t until_ms = 0; // quit once this many milliseconds have passed since start; 0: never
    uint64_t frames = 0;   // quit after this many emulated frames; 0: never
};

// The defaults, each replaced by its environment variable when set: POCKETMSX_FB,
// POCKETMSX_INPUT, POCKETMSX_DSP, POCKETMSX_MIXER, POCKETMSX_TTY.
LinuxDevPaths linuxdev_paths_from_env();

// Installs a configuration before anything is opened; the clock starts again at 0.
void linuxdev_configure(const LinuxDevConfig& cfg);

// How a framebuffer of the given geometry is used: refused with the reason, or shown with one
// page (copied into the page on screen) or two (drawn into the hidden one, then panned to it).
struct FbLayout {
    bool ok = false;
    std::string why;        // the reason for a refusal
    int pages = 0;
    size_t line_bytes = 0;  // bytes from one line to the next
    size_t map_bytes = 0;   // how much of the device to map
    size_t first_page = 0;  // byte offset of the page on screen when there is one page
};
FbLayout linuxdev_fb_layout(const fb_var_screeninfo& var, const fb_fix_screeninfo& fix);

// Copies the 320x240 picture (pitch in pixels) into a page whose lines are `line_bytes` apart;
// the bytes past each line's 640 are left as they are.
void linuxdev_copy_page(uint8_t* page, size_t line_bytes, const uint16_t* src, int src_pitch);

// Whether the key code is one of the twelve buttons'.
bool linuxdev_button_code(int code);

// What the backend has done, for tests and the program's --stats.
struct LinuxDevStats {
    uint64_t frames = 0;          // emulated frames
    uint64_t wall_ms = 0;         // since start
    uint64_t presents = 0;
    uint64_t audio_bytes = 0;     // bytes handed to the sound device or file
    uint64_t audio_callbacks = 0;
    int input_devices = 0;        // button devices open now
    int fb_pages = 0;
    bool vsync = false;           // the driver waits for the vertical blank on request
};
LinuxDevStats linuxdev_stats();
