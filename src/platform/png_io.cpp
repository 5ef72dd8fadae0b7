#include "platform/png_io.h"

#include "machine/regular_file.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool png_write_rgb565(const char* path, const uint16_t* pixels, int w, int h, int pitch) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* d = &rgb[(size_t(y) * w + x) * 3];
            plat_unmap_rgb(pixels[size_t(y) * pitch + x], d[0], d[1], d[2]);
        }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(w);
    img.height = png_uint_32(h);
    img.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&img, path, 0, rgb.data(), w * 3, nullptr);
    png_image_free(&img);
    return ok != 0;
}

namespace {

// The picture of an opened PNG file; `img` is freed by the caller.
bool read_opened(png_image& img, FILE* file, PlatPicture& out) {
    if (!png_image_begin_read_from_stdio(&img, file)) return false;
    img.format = PNG_FORMAT_RGB;
    // Refuse absurd sizes before allocating.
    if (img.width == 0 || img.height == 0 || img.width > 4096 || img.height > 4096) return false;
    std::vector<uint8_t> rgb(size_t(PNG_IMAGE_SIZE(img)));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return false;
    out.w = int(img.width);
    out.h = int(img.height);
    out.rgb = std::move(rgb);
    return true;
}

} // namespace

bool png_read_rgb(const char* path, PlatPicture& out) {
    // A FIFO or device where a picture is expected is refused, never waited on.
    FILE* file = open_regular(path, "rb");
    if (!file) return false;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    const bool ok = read_opened(img, file, out);
    png_image_free(&img);
    std::fclose(file);
    return ok;
}
