#include "platform/png_io.h"

#include <png.h>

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

bool png_read_rgb(const char* path, PlatPicture& out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) return false;
    img.format = PNG_FORMAT_RGB;
    // Refuse absurd sizes before allocating.
    if (img.width == 0 || img.height == 0 || img.width > 4096 || img.height > 4096) {
        png_image_free(&img);
        return false;
    }
    std::vector<uint8_t> rgb(size_t(PNG_IMAGE_SIZE(img)));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    out.w = int(img.width);
    out.h = int(img.height);
    out.rgb = std::move(rgb);
    png_image_free(&img);
    return true;
}
