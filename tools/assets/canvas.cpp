/*
 * Draws into RGB pictures held as packed bytes, from shapes and bitmap-font text to the final PNG
 * file. Shapes and text reach the pixels through Image::set or Image::blend, which drop
 * coordinates outside the picture, so a drawing may overhang an edge. Blends and gradients share a
 * fixed-point scale in which 256 is the whole. The rounded shapes share one inside test, and the
 * text functions share one glyph walk, differing in how they paint a pixel. Later calls paint over
 * earlier ones, so their order decides what shows.
 */
#include "canvas.h"

#include <algorithm>
#include <cstdlib>

#include <png.h>

#include "frontend/fonts.h"

namespace {

// Clamps before narrowing, as a bare cast would wrap: 300 would become 44.
uint8_t clamp8(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

}  // namespace

// t = 0 gives a and t = 256 gives b: from 10 to 20 at t = 128 is 10 + 1280 / 256 = 15. Values of t
// outside that range extrapolate until clamped.
Rgb mix(Rgb a, Rgb b, int t) {
    return Rgb{clamp8(a.r + ((b.r - a.r) * t) / 256), clamp8(a.g + ((b.g - a.g) * t) / 256),
               clamp8(a.b + ((b.b - a.b) * t) / 256)};
}

// k = 256 leaves the colour as it is and larger values brighten it: 100 at k = 300 becomes 117.
Rgb scale(Rgb c, int k) {
    return Rgb{clamp8(c.r * k / 256), clamp8(c.g * k / 256), clamp8(c.b * k / 256)};
}

Image::Image(int width, int height, Rgb fill) : w(width), h(height), px(size_t(width * height * 3)) {
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = fill.r;
        px[i + 1] = fill.g;
        px[i + 2] = fill.b;
    }
}

Rgb Image::get(int x, int y) const {
    if (!inside(x, y)) return {};
    const uint8_t* p = &px[size_t((y * w + x) * 3)];
    return Rgb{p[0], p[1], p[2]};
}

void Image::set(int x, int y, Rgb c) {
    if (!inside(x, y)) return;
    uint8_t* p = &px[size_t((y * w + x) * 3)];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

void Image::blend(int x, int y, Rgb c, int alpha) {
    if (!inside(x, y)) return;
    set(x, y, mix(get(x, y), c, alpha));
}

const Font& font_6x10() {
    static const Font f{FONT_6X10, FONT_6X10_W, FONT_6X10_H, FONT_6X10_W};
    return f;
}

const Font& font_8x8() {
    static const Font f{FONT_8X8, FONT_8X8_W, FONT_8X8_H, FONT_8X8_W};
    return f;
}

// Advancing 5 pixels per character lets neighbouring glyph cells overlap; this works because clear
// glyph pixels are never painted.
const Font& font_8x8_compact() {
    static const Font f{FONT_8X8, FONT_8X8_W, FONT_8X8_H, 5};
    return f;
}

void fill_rect(Image& img, int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) img.set(i, j, c);
}

void blend_rect(Image& img, int x, int y, int w, int h, Rgb c, int alpha) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) img.blend(i, j, c, alpha);
}

void frame_rect(Image& img, int x, int y, int w, int h, Rgb c) {
    hline(img, x, x + w - 1, y, c);
    hline(img, x, x + w - 1, y + h - 1, c);
    vline(img, x, y, y + h - 1, c);
    vline(img, x + w - 1, y, y + h - 1, c);
}

void hline(Image& img, int x0, int x1, int y, Rgb c) {
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) img.set(x, y, c);
}

void vline(Image& img, int x, int y0, int y1, Rgb c) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) img.set(x, y, c);
}

// Bresenham's line for every direction, both ends included. From (0,0) to (2,1), err starts at 1
// and the pixels are (0,0), (1,1), (2,1).
void line(Image& img, int x0, int y0, int x1, int y1, Rgb c) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        img.set(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        // Taken before err changes, so both tests below judge the same error and one pass can step
        // diagonally.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void vgradient(Image& img, int x, int y, int w, int h, Rgb top, Rgb bottom) {
    for (int j = 0; j < h; ++j) {
        // Dividing by h - 1 makes the last row exactly `bottom`; a single row takes `top` and
        // avoids dividing by zero.
        const Rgb c = mix(top, bottom, h > 1 ? j * 256 / (h - 1) : 0);
        hline(img, x, x + w - 1, y + j, c);
    }
}

// Clamping needs w and h of at least 2 * radius + 1, otherwise its lower bound would exceed the
// upper one.
bool in_round_rect(int px, int py, int x, int y, int w, int h, int radius) {
    if (px < x || py < y || px >= x + w || py >= y + h) return false;
    // Distance from the nearest corner centre, measured at pixel centres.
    const int cx = std::clamp(px, x + radius, x + w - 1 - radius);
    const int cy = std::clamp(py, y + radius, y + h - 1 - radius);
    const int dx = px - cx, dy = py - cy;
    // The extra radius / 2 softens the corners: with radius 4 the limit is 18, so the pixel one
    // step in from the corner on both axes (9 + 9) is kept and the corner itself (32) is not. Away
    // from the corners dx or dy is 0 and the test passes.
    return dx * dx + dy * dy <= radius * radius + radius / 2;
}

void round_rect(Image& img, int x, int y, int w, int h, int radius, Rgb c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (in_round_rect(i, j, x, y, w, h, radius)) img.set(i, j, c);
}

// Visits each pixel once, so alpha is never applied twice to the same place.
void round_rect_blend(Image& img, int x, int y, int w, int h, int radius, Rgb c, int alpha) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (in_round_rect(i, j, x, y, w, h, radius)) img.blend(i, j, c, alpha);
}

// The edge lies within the shape, so the same arguments as round_rect put the frame on its
// outermost pixels.
void round_frame(Image& img, int x, int y, int w, int h, int radius, Rgb c) {
    // A pixel of the shape with a 4-neighbour outside it lies on the edge.
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            if (!in_round_rect(i, j, x, y, w, h, radius)) continue;
            if (!in_round_rect(i - 1, j, x, y, w, h, radius) ||
                !in_round_rect(i + 1, j, x, y, w, h, radius) ||
                !in_round_rect(i, j - 1, x, y, w, h, radius) ||
                !in_round_rect(i, j + 1, x, y, w, h, radius))
                img.set(i, j, c);
        }
}

int text_width(const Font& f, std::string_view s, int scale) {
    return int(s.size()) * f.advance * scale;
}

namespace {

// Calls paint for each screen pixel of the set glyph pixels, each blown up to a scale by scale
// block.
template <typename Paint>
void glyphs(const Font& f, int x, int y, std::string_view s, int scale, Paint paint) {
    for (size_t k = 0; k < s.size(); ++k) {
        // Unsigned, so that characters above 127 such as \xb7 do not become negative glyph
        // indexes.
        const uint8_t ch = uint8_t(s[k]);
        const int gx = x + int(k) * f.advance * scale;
        for (int row = 0; row < f.h; ++row)
            for (int col = 0; col < f.w; ++col)
                if (f.pixel(ch, col, row))
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            paint(gx + col * scale + sx, y + row * scale + sy);
    }
}

}  // namespace

void text(Image& img, const Font& f, int x, int y, std::string_view s, Rgb c, int scale) {
    glyphs(f, x, y, s, scale, [&](int px, int py) { img.set(px, py, c); });
}

void text_centred(Image& img, const Font& f, int cx, int y, std::string_view s, Rgb c, int scale) {
    text(img, f, cx - text_width(f, s, scale) / 2, y, s, c, scale);
}

void text_gradient(Image& img, const Font& f, int x, int y, std::string_view s, Rgb top,
                   Rgb bottom, int scale) {
    const int h = f.h * scale;
    glyphs(f, x, y, s, scale, [&](int px, int py) {
        // Measured from the top of the text, so all letters share one ramp, from `top` on the
        // first row to `bottom` on the last.
        img.set(px, py, mix(top, bottom, (py - y) * 256 / std::max(1, h - 1)));
    });
}

void text_outlined(Image& img, const Font& f, int x, int y, std::string_view s, Rgb fill,
                   Rgb outline, int scale, int thick) {
    // The whole outline goes down before any fill; done letter by letter, the outline of one glyph
    // could cover the fill of its neighbour.
    glyphs(f, x, y, s, scale, [&](int px, int py) {
        for (int dy = -thick; dy <= thick; ++dy)
            for (int dx = -thick; dx <= thick; ++dx) img.set(px + dx, py + dy, outline);
    });
    text(img, f, x, y, s, fill, scale);
}

void blit(Image& dst, const Image& src, int x, int y) {
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i) dst.set(x + i, y + j, src.get(i, j));
}

// Copies, so the result stays unchanged when src is drawn on later.
Image crop(const Image& src, int x, int y, int w, int h) {
    Image out(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.set(i, j, src.get(x + i, y + j));
    return out;
}

bool write_png(const Image& img, const char* path) {
    // The simplified API reports errors through its return value, so no setjmp is needed.
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = png_uint_32(img.w);
    out.height = png_uint_32(img.h);
    out.format = PNG_FORMAT_RGB;
    // Rows are packed without padding, hence a stride of w * 3 bytes.
    const int ok = png_image_write_to_file(&out, path, 0, img.px.data(), img.w * 3, nullptr);
    png_image_free(&out);
    return ok != 0;
}
