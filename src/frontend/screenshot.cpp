#include "frontend/screenshot.h"

#include "frontend/input.h"
#include "frontend/png_file.h"
#include "video/frame_output.h"

#include <dirent.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr const char* BASE_DIR = ".";
constexpr const char* PREFIX = "screenshot_";
constexpr const char* SUFFIX = ".png";

int screenshot_number = -1;  // -1: not known yet, found from the files in scr/ when asked

// The number of a file named "screenshot_N.png" (N plain decimal digits), -1 for any other name.
int number_of(const char* name) {
    const size_t prefix = std::strlen(PREFIX), suffix = std::strlen(SUFFIX), len = std::strlen(name);
    if (len <= prefix + suffix || std::strncmp(name, PREFIX, prefix) != 0 ||
        std::strcmp(name + len - suffix, SUFFIX) != 0)
        return -1;
    long long n = 0;
    for (size_t i = prefix; i < len - suffix; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
        if (n >= INT_MAX) return -1;
    }
    return int(n);
}

// One after the highest number in scr/, so that earlier screenshots (of this run or of an
// earlier one) are never overwritten; 0 when there is none.
int first_free_number() {
    const std::string dir_path = std::string(BASE_DIR) + "/scr";
    DIR* d = opendir(dir_path.c_str());
    if (!d) return 0;
    int highest = -1;
    while (const dirent* e = readdir(d)) {
        const int n = number_of(e->d_name);
        if (n > highest) highest = n;
    }
    closedir(d);
    return highest + 1;
}

} // namespace

int screenshot_take() {
    frame_capture();  // in the direct mode the picture is only on the display
    const int number = screenshot_next_number();
    const std::string path = std::string(BASE_DIR) + "/scr/" + PREFIX + std::to_string(number) + SUFFIX;
    screenshot_number = number < INT_MAX - 1 ? number + 1 : number;
    return png_write_pixels(path.c_str(), screen_buffer, SCREEN_W, SCREEN_H, SCREEN_W) ? 0 : 1;
}

int screenshot_next_number() {
    if (screenshot_number < 0) screenshot_number = first_free_number();
    return screenshot_number;
}

void screenshot_reset_numbering() { screenshot_number = -1; }

void screenshot_frame_shown() {
    int& countdown = input_state.screenshot_countdown;
    if (countdown <= 0) {
        countdown = 0;
        return;
    }
    if (--countdown == 0) screenshot_take();
}
