/*
 * Converts between 16-bit 5-6-5 pixel surfaces and PNG files through libpng. Writing passes down
 * from a thumbnail or surface to png_write_pixels, whose checks protect the row buffer, and then
 * through the atomic writer's callback to the encoder. Reading decodes the whole file into a
 * static buffer first and touches the caller's surface after that has succeeded. Because the
 * buffers are shared, two reads or two writes must not overlap in time.
 */
#include "frontend/png_file.h"

#include "machine/atomic_file.h"
#include "machine/regular_file.h"
#include "video/frame_output.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// The display format's channels.
constexpr uint16_t R_MASK = 0xF800, G_MASK = 0x07E0, B_MASK = 0x001F;
constexpr int R_SHIFT = 11, G_SHIFT = 5, B_SHIFT = 0;

// Static so that reading and writing never allocate: one RGB row for writing, a whole decoded
// picture (at most four bytes a pixel after the transforms) for reading.
png_byte write_row[PNG_MAX_W * 3];
// Sized for the largest accepted picture; read_png_stream refuses anything that would not fit.
png_byte read_image[PNG_MAX_W * PNG_MAX_H * 4];
png_bytep read_rows[PNG_MAX_H];

// Expects channels already reduced to 5, 6 and 5 bits; the masks cut off higher bits. For example
// (1, 2, 3) gives 0x0800 + 0x0040 + 0x0003 = 0x0843.
uint16_t compose(unsigned r, unsigned g, unsigned b) {
    return uint16_t(((r << R_SHIFT) & R_MASK) | ((g << G_SHIFT) & G_MASK) | ((b << B_SHIFT) & B_MASK));
}

// The libpng parts are kept free of objects with destructors because libpng reports errors by
// longjmp. True when everything was written.
bool write_png_stream(FILE* file, const uint16_t* pixels, int w, int h, int pitch) {
    // With no handlers given, libpng uses its own, and its default error handler jumps to the
    // setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in any later libpng call returns here with a nonzero value. png and info are not
    // changed after this point, so they still hold good values for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Without interlacing the rows go out once, from top to bottom, which is why a single row
    // buffer is enough.
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        // The pitch counts pixels, not bytes, and may be larger than w.
        const uint16_t* src = pixels + y * pitch;
        for (int x = 0; x < w; ++x) {
            const uint16_t p = src[x];
            // The low bits of each channel stay 0, as the display never had them.
            write_row[3 * x + 0] = png_byte(((p & R_MASK) >> R_SHIFT) << 3);
            // Green has six bits and so moves up by two, the others by three: 0xFFFF becomes 248,
            // 252, 248.
            write_row[3 * x + 1] = png_byte(((p & G_MASK) >> G_SHIFT) << 2);
            write_row[3 * x + 2] = png_byte(((p & B_MASK) >> B_SHIFT) << 3);
        }
        png_write_row(png, write_row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The decoded picture's shape, filled by read_png_stream.
struct Decoded {
    // The colour type is the one after the transforms, not the one stored in the file, and tells
    // the reader how many bytes a pixel takes. Filled on success alone.
    int w;
    int h;
    int colour_type;
};

// Decodes the file (signature already consumed) into read_image, refusing pictures larger than
// max_w x max_h. True when the whole picture was decoded.
bool read_png_stream(FILE* file, int max_w, int max_h, Decoded& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // A truncated or damaged file ends up here too. read_image may then be partly overwritten.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    // The caller has read the eight signature bytes, so libpng must not look for them again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // Checked before any row is decoded: the caller's limits protect its surface, the PNG_MAX
    // limits protect the static buffers.
    if (w == 0 || h == 0 || w > png_uint_32(max_w) || h > png_uint_32(max_h) || w > png_uint_32(PNG_MAX_W) ||
        h > png_uint_32(PNG_MAX_H)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The transforms bring each accepted file to one byte per channel. They must be set before
    // png_read_update_info, which works out the resulting format.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_expand(png);  // palette and low-depth grey to 8 bits, transparency to alpha
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Has to follow the update, or it would give the row size of the untransformed file.
    const size_t row_bytes = png_get_rowbytes(png, info);
    if (row_bytes > size_t(w) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Rows lie end to end without padding, and png_read_into relies on that when it works out the
    // same row size from the colour type.
    for (png_uint_32 y = 0; y < h; ++y) read_rows[y] = read_image + size_t(y) * row_bytes;
    png_read_image(png, read_rows);
    png_read_end(png, nullptr);
    out.w = int(w);
    out.h = int(h);
    out.colour_type = png_get_color_type(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

namespace {

// Carries the picture through the writer's single context pointer. The pixels are borrowed, not
// copied.
struct PixelSource {
    const uint16_t* pixels;
    int w, h, pitch;
};

// Streams the picture into the replacement file the atomic writer made (its descriptor stays
// the writer's).
bool write_png_fd(int fd, void* context) {
    const PixelSource& src = *static_cast<const PixelSource*>(context);
    // fclose closes the descriptor under its stream, so the stream gets a duplicate and fd stays
    // open for the writer.
    const int own = ::dup(fd);
    if (own < 0) return false;
    FILE* file = ::fdopen(own, "wb");
    if (!file) {
        ::close(own);
        // A failed fdopen takes no ownership, hence the separate close above.
        return false;
    }
    bool ok = write_png_stream(file, src.pixels, src.w, src.h, src.pitch);
    // The call stands left of && so that it runs even after a failure. Buffered data may fail to
    // reach the disk as late as the flush or the close, and the stream must be closed in every
    // case.
    ok = std::fflush(file) == 0 && ok;
    ok = std::ferror(file) == 0 && ok;
    return std::fclose(file) == 0 && ok;
}

} // namespace

bool png_write_pixels(const char* path, const uint16_t* pixels, int w, int h, int pitch) {
    // The width is limited by write_row; the height needs no upper limit here because rows are
    // streamed one at a time.
    if (!path || !pixels || w <= 0 || h <= 0 || w > PNG_MAX_W || pitch < w) return false;
    PixelSource src{pixels, w, h, pitch};
    return atomic_write_with(path, write_png_fd, &src);
}

bool png_write_surface(const UiSurface& surface, const char* path) {
    // The buffer must cover the stated size, since the encoder trusts w and h. Rows are packed, so
    // the width also serves as the pitch.
    if (surface.w <= 0 || surface.h <= 0 || surface.pixels.size() < size_t(surface.w) * size_t(surface.h))
        return false;
    return png_write_pixels(path, surface.pixels.data(), surface.w, surface.h, surface.w);
}

// The surface keeps its size and sets the largest picture accepted. A smaller picture lands in the
// top left corner and the rest keeps its old pixels: 16 by 8 read into 20 by 10 leaves columns 16
// to 19 and rows 8 and 9 alone.
bool png_read_into(UiSurface& surface, const char* path) {
    if (!path || surface.w <= 0 || surface.h <= 0 ||
        surface.pixels.size() < size_t(surface.w) * size_t(surface.h))
        return false;
    FILE* file = open_regular(path, "rb");
    if (!file) return false;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        std::fclose(file);
        return false;
    }
    Decoded pic{};
    const bool ok = read_png_stream(file, surface.w, surface.h, pic);
    std::fclose(file);
    if (!ok) return false;

    // Must equal the row size used while decoding, or each row after the first would be read from
    // the wrong place.
    const size_t row_bytes = size_t(pic.w) * (pic.colour_type == PNG_COLOR_TYPE_GRAY         ? 1
                                              : pic.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                              : pic.colour_type == PNG_COLOR_TYPE_RGB        ? 3
                                                                                             : 4);
    for (int y = 0; y < pic.h; ++y) {
        const png_byte* row = read_image + size_t(y) * row_bytes;
        uint16_t* dst = surface.pixels.data() + size_t(y) * size_t(surface.w);
        for (int x = 0; x < pic.w; ++x) {
            unsigned r = 0, g = 0, b = 0;
            switch (pic.colour_type) {
            case PNG_COLOR_TYPE_GRAY:
                // Dropping the low bits undoes the shifts made when writing, so a picture saved
                // from a surface reads back unchanged: 31 is stored as 248, and 248 >> 3 is 31.
                r = b = row[x] >> 3u;
                g = row[x] >> 2u;
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                r = b = row[2 * x] >> 3u;
                g = row[2 * x] >> 2u;
                break;
            case PNG_COLOR_TYPE_RGB:  // B, G, R order
                b = row[3 * x + 0] >> 3u;
                g = row[3 * x + 1] >> 2u;
                r = row[3 * x + 2] >> 3u;
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:  // B, G, R, A; alpha ignored
                b = row[4 * x + 0] >> 3u;
                g = row[4 * x + 1] >> 2u;
                r = row[4 * x + 2] >> 3u;
                break;
            default: break;  // black
            }
            dst[x] = compose(r, g, b);
        }
    }
    return true;
}

// Halves the screen by taking every second pixel of every second line, without averaging:
// thumbnail pixel (3, 5) comes from screen pixel (6, 10). The surface is brought to thumbnail size
// first and holds the new picture even if writing the file fails.
bool thumbnail_write(UiSurface& slot_surface, const char* path) {
    if (slot_surface.w != UI_THUMB_W || slot_surface.h != UI_THUMB_H ||
        slot_surface.pixels.size() != size_t(UI_THUMB_W) * UI_THUMB_H) {
        slot_surface.w = UI_THUMB_W;
        slot_surface.h = UI_THUMB_H;
        slot_surface.pixels.assign(size_t(UI_THUMB_W) * UI_THUMB_H, 0);
    }
    for (int y = 0; y < UI_THUMB_H; ++y)
        for (int x = 0; x < UI_THUMB_W; ++x)
            slot_surface.pixels[size_t(y) * UI_THUMB_W + size_t(x)] = screen_buffer[(2 * y) * SCREEN_W + 2 * x];
    return png_write_surface(slot_surface, path);
}
