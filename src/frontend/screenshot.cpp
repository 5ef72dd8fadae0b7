#include "frontend/screenshot.h"

#include "frontend/input.h"
#include "video/frame_output.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

namespace {

constexpr const char* BASE_DIR = ".";
constexpr int SCREENSHOT_FILES = 10;
constexpr int MAX_PNG_WIDTH = 320;  // the display; also bounds the static row buffer

int screenshot_number = 0;

// One RGB row; static so that writing never allocates.
png_byte row_buffer[MAX_PNG_WIDTH * 3];

// The libpng part, kept free of objects with destructors because libpng reports errors by
// longjmp. Returns true when everything was written.
bool write_png_stream(FILE* file, const uint16_t* pixels, int w, int h, int pitch) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const uint16_t* src = pixels + y * pitch;
        for (int x = 0; x < w; ++x) {
            const uint16_t p = src[x];
            // The low bits of each channel stay 0, as the display never had them.
            row_buffer[3 * x + 0] = png_byte(((p & 0xF800) >> 11) << 3);
            row_buffer[3 * x + 1] = png_byte(((p & 0x07E0) >> 5) << 2);
            row_buffer[3 * x + 2] = png_byte((p & 0x001F) << 3);
        }
        png_write_row(png, row_buffer);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int png_write_pixels(const char* path, const uint16_t* pixels, int w, int h, int pitch) {
    if (!path || !pixels || w <= 0 || h <= 0 || w > MAX_PNG_WIDTH || pitch < w) return 1;
    char temp[512];
    const int n = std::snprintf(temp, sizeof temp, "%s.tmp", path);
    if (n < 0 || size_t(n) >= sizeof temp) return 1;
    FILE* file = std::fopen(temp, "wb");
    if (!file) return 1;
    bool ok = write_png_stream(file, pixels, w, h, pitch);
    ok = std::fflush(file) == 0 && ok;
    ok = std::ferror(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(temp, path) == 0) return 0;
    std::remove(temp);
    return 1;
}

int screenshot_take() {
    frame_capture();  // in the direct mode the picture is only on the display
    char path[256];
    std::snprintf(path, sizeof path, "%s/scr/screenshot_%d.png", BASE_DIR, screenshot_number);
    if (++screenshot_number >= SCREENSHOT_FILES) screenshot_number = 0;
    return png_write_pixels(path, screen_buffer, SCREEN_W, SCREEN_H, SCREEN_W);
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
