// The windowed program under a virtual X server (Xvfb): started in a prepared run directory,
// driven with xdotool, looked at through PNG grabs of its window. Every outside program is
// started with an argument vector (no shell), on the test's own display.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

// An RGB picture read from a PNG file.
struct RgbPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // w * h * 3
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};
bool read_png_rgb(const std::string& path, RgbPicture& out);

// Runs `argv` (argv[0] looked up in PATH) with DISPLAY set when `display` is not empty, waits for
// it and returns its exit status (-1 when it could not start or did not exit normally).
// Standard output goes to `out` when given.
int run_with_display(const std::vector<std::string>& argv, const std::string& display, std::string* out = nullptr);

// True when Xvfb, xdotool and ImageMagick's import are installed.
bool window_tools_present();

// One window session: an Xvfb of its own, the program started in `dir` with `args`.
struct WindowRun {
    TempDir dir;            // the run directory (prepare_run_dir is done by start)
    std::string display;    // ":N" once the server runs
    pid_t server = -1;
    pid_t program = -1;
    std::string window;     // the program's window id, once found

    WindowRun() = default;
    ~WindowRun();
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // Starts the X server and the program (build/bin/pocketmsx unless `program` says otherwise)
    // with the arguments and extra environment entries ("NAME=value"); waits until its window is
    // shown (up to `timeout_s`). False when anything fails (the reason in `error`).
    bool start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
               const std::string& program = "pocketmsx", double timeout_s = 20);
    // Keys to the program's window (given the focus): key (press and release), keydown, keyup, X key names
    // ("y", "Return", "F11", "alt+Return").
    bool key(const std::string& name);
    bool key_down(const std::string& name);
    bool key_up(const std::string& name);
    // The window's picture as a PNG file; false when the grab fails.
    bool grab(const std::string& png_path);
    // The window's size on the screen, from xdotool; false when unknown.
    bool geometry(int& w, int& h);
    // True while the program runs.
    bool running();
    // Ends the program (SIGTERM, then SIGKILL after `grace_s`) and returns its exit status
    // (-1 when it was killed by a signal); the X server is stopped by the destructor.
    int stop(double grace_s = 5);
    // Waits up to `timeout_s` for the program to exit by itself; its status, or -2 on timeout.
    int wait_exit(double timeout_s);

    std::string error;

  private:
    // Looks up the program's newest visible window into `window`; false when it has none.
    bool find_window();
    // Runs `act` on `window`, looking the window up again between up to three attempts.
    bool with_window(const std::function<bool()>& act);
    bool focused_key(const char* action, const std::string& name);
};

// Sleeps for wall-clock milliseconds (window tests run on real time).
void sleep_ms(int ms);
