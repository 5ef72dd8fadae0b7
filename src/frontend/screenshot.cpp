#include "frontend/screenshot.h"

#include "frontend/input.h"
#include "frontend/png_file.h"
#include "video/frame_output.h"

#include <cstdio>

namespace {

constexpr const char* BASE_DIR = ".";
constexpr int SCREENSHOT_FILES = 10;

int screenshot_number = 0;

} // namespace

int screenshot_take() {
    frame_capture();  // in the direct mode the picture is only on the display
    char path[256];
    std::snprintf(path, sizeof path, "%s/scr/screenshot_%d.png", BASE_DIR, screenshot_number);
    if (++screenshot_number >= SCREENSHOT_FILES) screenshot_number = 0;
    return png_write_pixels(path, screen_buffer, SCREEN_W, SCREEN_H, SCREEN_W) ? 0 : 1;
}

int screenshot_next_number() { return screenshot_number; }

void screenshot_reset_numbering() { screenshot_number = 0; }

void screenshot_frame_shown() {
    int& countdown = input_state.screenshot_countdown;
    if (countdown <= 0) {
        countdown = 0;
        return;
    }
    if (--countdown == 0) screenshot_take();
}
