/*
 * Turns menu drawing requests into direct pixel writes on the platform's display surface, which
 * reach the screen once ui_flip presents them. Rectangles, blits and glyph cells pass through
 * clip_rect, and the three string routines share layout_text, differing only in how they paint a
 * cell. Drawing a background also records it in current_background, so later text and
 * ui_restore_rect can bring back the pixels behind them. ui_video_init has to come first: it opens
 * the display, selects the menu font, and sizes the thumbnails.
 */
#include "frontend/display.h"

#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/osk.h"
#include "video/frame_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

UiSurface slot_thumbnails[UI_SLOT_COUNT];
UiSurface preview_thumbnail;
UiPictures ui_pictures;
// Points into ui_pictures rather than owning anything, so that object's pictures must outlive its
// use; one reset to w == 0 simply reads as black.
const UiSurface* current_background = nullptr;
bool ui_desktop_labels = false;
UiFont current_font = UI_FONT_8X8;

namespace {

constexpr int SW = PLAT_SCREEN_W;
constexpr int SH = PLAT_SCREEN_H;

// The width is widened before the multiplication so the pixel count is computed in size_t. The
// zero fill makes a new surface black.
UiSurface make_surface(int w, int h) {
    UiSurface s;
    s.w = w;
    s.h = h;
    s.pixels.assign(static_cast<size_t>(w) * h, 0);
    return s;
}

// Screen rectangle [x0, x1) x [y0, y1) after clipping; empty when x0 >= x1 or y0 >= y1. Taken in
// 64 bits so that no caller coordinate can overflow the arithmetic.
struct Clip {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Both edges are clamped separately: x = -5 with w = 8 gives columns 0 to 3, and x = 318 with w =
// 6 gives 318 to 320. A rectangle wholly off one side collapses to equal edges, which empty()
// reports.
Clip clip_rect(long long x, long long y, long long w, long long h) {
    Clip c;
    c.x0 = static_cast<int>(std::clamp<long long>(x, 0, SW));
    c.y0 = static_cast<int>(std::clamp<long long>(y, 0, SH));
    c.x1 = static_cast<int>(std::clamp<long long>(x + w, 0, SW));
    c.y1 = static_cast<int>(std::clamp<long long>(y + h, 0, SH));
    return c;
}

// The background pixel behind screen position (sx, sy): from current_background, black where
// there is none or the picture does not reach.
uint16_t background_pixel(int sx, int sy) {
    const UiSurface* bg = current_background;
    // Only the upper bounds are tested, so callers must pass coordinates already clipped to the
    // screen, never negative ones.
    if (!bg || sx >= bg->w || sy >= bg->h) return UI_COLOUR_BLACK;
    return bg->pixels[static_cast<size_t>(sy) * bg->w + sx];
}

// Draws a picture over the whole screen; where it is smaller than the screen the rest is black,
// so the screen matches what ui_restore_rect would bring back.
void draw_full_screen(const UiSurface& pic) {
    PlatSurface* s = display_surface();
    if (!s) return;
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x)
            s->pixels[y * s->pitch + x] =
                (x < pic.w && y < pic.h) ? pic.pixels[static_cast<size_t>(y) * pic.w + x] : UI_COLOUR_BLACK;
}

// The text layout shared by every text routine; `draw(x, y, c)` paints one glyph.
template <typename DrawGlyph>
void layout_text(int x, int y, std::string_view text, DrawGlyph draw) {
    const int w = current_font.w, h = current_font.h;
    long long px = x, py = y;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        // Folds a two-byte sequence into one glyph index: 0xC2 leaves the second byte as it is,
        // 0xC3 adds 0x40, so 0xC3 0xA9 becomes 0xE9. A lead byte that ends the text is drawn as a
        // character of its own.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            const uint8_t b = static_cast<uint8_t>(text[++i]);
            c = c == 0xC2 ? b : static_cast<uint8_t>(b | 0x40);
        }
        // A row must fit whole. Since py only grows, nothing after this point could fit either.
        if (py + h > SH) return;
        // Cells wholly outside the screen are skipped but still advance the position, so the
        // visible part of the text keeps its place.
        if (px > -w && px < SW && py > -h) draw(static_cast<int>(px), static_cast<int>(py), c);
        px += w;
        // With the 6-pixel font the wrap comes at x = 314. Text starting at 0 therefore has its
        // last cell at 312, which makes 53 characters a row.
        if (px >= SW - w) {
            px = x;
            py += h;
        }
    }
}

} // namespace

// ---- pictures ---------------------------------------------------------------------------------

bool ui_load_picture(const char* path, UiSurface& out) {
    // Emptied before anything can fail, because callers recognise a missing picture by w == 0.
    out = UiSurface{};
    PlatPicture pic;
    if (!plat_load_picture(path, pic)) return false;
    // The conversion below reads three bytes per pixel, so a short buffer is refused here.
    if (pic.w <= 0 || pic.h <= 0 || pic.rgb.size() < static_cast<size_t>(pic.w) * pic.h * 3) return false;
    out = make_surface(pic.w, pic.h);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = ui_map_rgb(pic.rgb[3 * i], pic.rgb[3 * i + 1], pic.rgb[3 * i + 2]);
    return true;
}

// ---- set-up and whole-screen operations -------------------------------------------------------

bool ui_video_init() {
    // A fresh start: nothing loaded, nothing drawn.
    ui_pictures = UiPictures{};
    current_background = nullptr;
    current_font = UI_FONT_8X8;
    if (!plat_video_open()) return false;
    // Selected only once the display is open, and before the splash, which already draws its
    // version text with it.
    current_font = UI_FONT_6X10;
    ui_show_splash();
    // Without its keyboard skin the program does not start (osk_load_skin ends it).
    osk_load_skin();
    osk_place(0, 0);
    for (UiSurface& t : slot_thumbnails) t = make_surface(UI_THUMB_W, UI_THUMB_H);
    preview_thumbnail = make_surface(UI_THUMB_W, UI_THUMB_H);
    return true;
}

PlatSurface* display_surface() { return plat_display(); }

void ui_flip() { plat_present(); }

uint16_t ui_map_rgb(uint8_t r, uint8_t g, uint8_t b) { return plat_map_rgb(r, g, b); }

void ui_fill_screen(uint16_t colour) {
    PlatSurface* s = display_surface();
    if (!s) return;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) s->pixels[y * s->pitch + x] = colour;
}

void ui_clear_screen_buffer(uint16_t colour) { std::fill(std::begin(screen_buffer), std::end(screen_buffer), colour); }

void ui_clear_and_flip_twice() {
    for (int i = 0; i < 2; ++i) {
        ui_fill_screen(UI_COLOUR_BLACK);
        ui_flip();
    }
}

void ui_blit_at(int x, int y, const uint16_t* pixels, int w, int h, int pitch) {
    PlatSurface* s = display_surface();
    if (!s || !pixels || w <= 0 || h <= 0) return;
    const Clip c = clip_rect(x, y, w, h);
    if (c.empty()) return;
    for (int sy = c.y0; sy < c.y1; ++sy) {
        // Skips the source rows and columns that were clipped away: at x = -5 copying starts at
        // source column 5. The pitch counts pixels, not bytes.
        const uint16_t* src = pixels + static_cast<size_t>(sy - y) * pitch + (c.x0 - x);
        std::copy(src, src + (c.x1 - c.x0), s->pixels + sy * s->pitch + c.x0);
    }
}

void ui_blit_at(int x, int y, const UiSurface& surface) {
    if (surface.pixels.size() < static_cast<size_t>(surface.w) * surface.h) return;
    ui_blit_at(x, y, surface.pixels.data(), surface.w, surface.h, surface.w);
}

void ui_draw_menu_background() {
    UiPictures& p = ui_pictures;
    if (!p.menu_loaded) {
        ui_load_picture("./background.png", p.background_picture);
        ui_load_picture("./thumb.png", p.placeholder_thumbnail);
        // Set even when loading failed, so a missing file is not looked for again on each redraw.
        p.menu_loaded = true;
    }
    if (p.background_picture.w == 0) {
        current_background = nullptr;
        ui_fill_screen(UI_COLOUR_BLACK);
        return;
    }
    draw_full_screen(p.background_picture);
    current_background = &p.background_picture;
}

void ui_draw_help_background() {
    UiPictures& p = ui_pictures;
    if (!p.help_loaded) {
        ui_load_picture("./help.png", p.help_picture);
        p.help_loaded = true;
    }
    if (p.help_picture.w == 0) {
        // The screen is left untouched here; editor_draw checks for the null background and fills
        // with black itself.
        current_background = nullptr;
        return;
    }
    draw_full_screen(p.help_picture);
    current_background = &p.help_picture;
}

void ui_restore_rect(int x, int y, int w, int h) {
    PlatSurface* s = display_surface();
    if (!s || w < 0 || h < 0) return;
    // The extra 1 makes the far edges inclusive, so w = 0 still covers one column. Widening first
    // keeps the addition from overflowing.
    const Clip c = clip_rect(x, y, static_cast<long long>(w) + 1, static_cast<long long>(h) + 1);
    for (int sy = c.y0; sy < c.y1; ++sy)
        for (int sx = c.x0; sx < c.x1; ++sx) s->pixels[sy * s->pitch + sx] = background_pixel(sx, sy);
}

// ---- text and shapes --------------------------------------------------------------------------

void ui_draw_glyph(int x, int y, uint8_t c, uint16_t fg, uint16_t bg, bool draw_fg, bool draw_bg) {
    PlatSurface* s = display_surface();
    if (!s || !current_font.glyphs) return;
    const int w = current_font.w, h = current_font.h;
    // Glyphs are stored one byte per row, h bytes per character.
    const uint8_t* rows = current_font.glyphs + c * h;
    const Clip clip = clip_rect(x, y, w, h);
    for (int sy = clip.y0; sy < clip.y1; ++sy) {
        const uint8_t bits = rows[sy - y];
        for (int sx = clip.x0; sx < clip.x1; ++sx) {
            // The leftmost pixel is bit w - 1, so a 6-pixel glyph uses bits 5 down to 0.
            const bool on = (bits >> (w - 1 - (sx - x))) & 1;
            if (on ? draw_fg : draw_bg) s->pixels[sy * s->pitch + sx] = on ? fg : bg;
        }
    }
}

void ui_draw_text(int x, int y, std::string_view text, uint16_t colour) {
    PlatSurface* s = display_surface();
    if (!s) return;
    layout_text(x, y, text, [&](int gx, int gy, uint8_t c) {
        // Background first, then the glyph over it: one pass per cell either way.
        const Clip clip = clip_rect(gx, gy, current_font.w, current_font.h);
        for (int sy = clip.y0; sy < clip.y1; ++sy)
            for (int sx = clip.x0; sx < clip.x1; ++sx) s->pixels[sy * s->pitch + sx] = background_pixel(sx, sy);
        ui_draw_glyph(gx, gy, c, colour, 0, true, false);
    });
}

void ui_draw_text_opaque(int x, int y, std::string_view text, uint16_t fg, uint16_t bg) {
    // No surface check is needed, as ui_draw_glyph makes its own.
    layout_text(x, y, text, [&](int gx, int gy, uint8_t c) { ui_draw_glyph(gx, gy, c, fg, bg, true, true); });
}

void ui_draw_text_transparent(int x, int y, std::string_view text, uint16_t colour) {
    layout_text(x, y, text, [&](int gx, int gy, uint8_t c) { ui_draw_glyph(gx, gy, c, colour, 0, true, false); });
}

void ui_draw_rect(int x, int y, int w, int h, uint16_t colour, bool invert) {
    PlatSurface* s = display_surface();
    if (!s || w < 0 || h < 0) return;
    // Corners are compared with the unclipped edges, so a rectangle hanging off the screen does
    // not lose pixels where the screen cuts it.
    const long long right = static_cast<long long>(x) + w, bottom = static_cast<long long>(y) + h;
    const Clip c = clip_rect(x, y, static_cast<long long>(w) + 1, static_cast<long long>(h) + 1);
    for (int sy = c.y0; sy < c.y1; ++sy) {
        const bool edge_row = sy == y || sy == bottom;
        for (int sx = c.x0; sx < c.x1; ++sx) {
            uint16_t& p = s->pixels[sy * s->pitch + sx];
            if (!invert) {
                p = colour;
            } else if (!(edge_row && (sx == x || sx == right))) {
                p ^= colour;
            }
        }
    }
}

void ui_pad_to_width(std::string& text, size_t n) { text.resize(n, ' '); }

void ui_pad_to_width(char* text, size_t n) {
    if (!text) return;
    const size_t len = strnlen(text, n);
    // Text of n characters or more leaves nothing to fill and is cut by the terminator; "AB" with
    // n = 5 gains three blanks.
    std::memset(text + len, ' ', n - len);
    text[n] = '\0';
}

void ui_draw_game_title(int left) {
    // The menus' layout assumes the 6-pixel font here, whatever is selected.
    constexpr int GLYPH_W = 6;
    constexpr int RIGHT = 300;
    // The default left of 150 gives (300 - 150) / 6 = 25 characters; a 10-character title then
    // starts at x = 240.
    const size_t room = left < RIGHT ? size_t((RIGHT - left) / GLYPH_W) : 0;
    const std::string title = game_menu_title(current_game_name(), room);
    ui_draw_text(RIGHT - GLYPH_W * int(title.size()), 5, title, UI_COLOUR_TITLE);
}

void ui_show_message(int x, int y, std::string_view text, uint16_t colour) {
    ui_draw_text(x, y, text, colour);
    ui_flip();
    plat_delay_ms(1000);
}

void ui_show_splash() {
    UiPictures& p = ui_pictures;
    // Twice, so that both buffers of a double-buffered display carry the splash.
    for (int i = 0; i < 2; ++i) {
        if (!p.splash_loaded) {
            ui_load_picture("./splash.png", p.splash_picture);
            p.splash_loaded = true;
        }
        if (p.splash_picture.w > 0) draw_full_screen(p.splash_picture);
        // Drawn without cell backgrounds: at start-up current_background is null, and ui_draw_text
        // would put black boxes on the splash.
        ui_draw_text_transparent(140, 224, UI_VERSION_TEXT, UI_COLOUR_VERSION);
        ui_flip();
    }
    PadState pad;
    // The loop adds no delay of its own, so how long the splash stays depends on how long pad_read
    // takes.
    for (int i = 0; i < 50; ++i) {
        pad_read(pad);
        if (pad.buttons & (PAD_B | PAD_START)) break;
    }
}
