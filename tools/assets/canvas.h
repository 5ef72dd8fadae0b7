// A small RGB canvas with the drawing primitives the artwork needs, and a PNG writer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

constexpr Rgb rgb(int r, int g, int b) {
    return Rgb{uint8_t(r), uint8_t(g), uint8_t(b)};
}

// Linear mix: t = 0 gives a, t = 256 gives b.
Rgb mix(Rgb a, Rgb b, int t);
// Scale every channel by k / 256 (k may exceed 256 to brighten; channels saturate).
Rgb scale(Rgb c, int k);

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // w * h * 3 bytes, rows top to bottom

    Image(int width, int height, Rgb fill = {});
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    Rgb get(int x, int y) const;
    void set(int x, int y, Rgb c);
    // alpha 0..256 over the current pixel
    void blend(int x, int y, Rgb c, int alpha);
};

struct Font {
    const uint8_t* data;
    int w, h;
    int advance;  // pen step; narrower than w for the 5-pixel glyphs of the 8x8 table
    bool pixel(uint8_t ch, int col, int row) const {
        return (data[ch * h + row] >> (w - 1 - col)) & 1;
    }
};

const Font& font_6x10();
const Font& font_8x8();
// The 8x8 table with a 5-pixel pen step: its glyphs only use the left columns.
const Font& font_8x8_compact();

void fill_rect(Image& img, int x, int y, int w, int h, Rgb c);
void blend_rect(Image& img, int x, int y, int w, int h, Rgb c, int alpha);
void frame_rect(Image& img, int x, int y, int w, int h, Rgb c);
void hline(Image& img, int x0, int x1, int y, Rgb c);
void vline(Image& img, int x, int y0, int y1, Rgb c);
void line(Image& img, int x0, int y0, int x1, int y1, Rgb c);
void vgradient(Image& img, int x, int y, int w, int h, Rgb top, Rgb bottom);

// Rounded rectangles; the corner radius is in pixels.
bool in_round_rect(int px, int py, int x, int y, int w, int h, int radius);
void round_rect(Image& img, int x, int y, int w, int h, int radius, Rgb c);
void round_rect_blend(Image& img, int x, int y, int w, int h, int radius, Rgb c, int alpha);
void round_frame(Image& img, int x, int y, int w, int h, int radius, Rgb c);

// Text, foreground pixels only; each glyph pixel becomes a scale x scale block.
int text_width(const Font& f, std::string_view s, int scale = 1);
void text(Image& img, const Font& f, int x, int y, std::string_view s, Rgb c, int scale = 1);
void text_centred(Image& img, const Font& f, int cx, int y, std::string_view s, Rgb c, int scale = 1);
// Text filled with a vertical gradient over its height.
void text_gradient(Image& img, const Font& f, int x, int y, std::string_view s, Rgb top,
                   Rgb bottom, int scale);
// Text surrounded by an outline `thick` pixels wide (drawn first, so the fill stays crisp).
void text_outlined(Image& img, const Font& f, int x, int y, std::string_view s, Rgb fill,
                   Rgb outline, int scale = 1, int thick = 1);

void blit(Image& dst, const Image& src, int x, int y);
Image crop(const Image& src, int x, int y, int w, int h);

bool write_png(const Image& img, const char* path);
