// pocketmsx-assets OUTDIR: draws the front-end's pictures and the default keyboard skin.
//
// Every picture is drawn here from shapes and the program's own bitmap fonts, so the
// checkout carries no picture files. The menus draw their text straight over these
// backgrounds (restoring the picture around each glyph), so everything under text stays dark
// and quiet, and the brighter decoration keeps to the places no menu writes to.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "canvas.h"
#include "keyboard.h"

namespace {

constexpr int W = 320, H = 240;

// The stripe colours used as the project's accent, left to right.
constexpr Rgb STRIPES[5] = {rgb(214, 48, 56), rgb(236, 132, 36), rgb(232, 206, 52),
                            rgb(64, 180, 84), rgb(52, 112, 214)};

// Deterministic noise for star fields and texture.
uint32_t next_random(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

void stripe_bar(Image& img, int x, int y, int w, int h, int alpha) {
    for (int k = 0; k < 5; ++k) {
        const int x0 = x + w * k / 5, x1 = x + w * (k + 1) / 5;
        blend_rect(img, x0, y, x1 - x0, h, STRIPES[k], alpha);
    }
}

// Faint horizontal texture like a monitor's scanlines; kept weak so text stays clean.
void scanlines(Image& img, int k) {
    for (int y = 1; y < img.h; y += 2)
        for (int x = 0; x < img.w; ++x) img.set(x, y, scale(img.get(x, y), k));
}

void cartridge_icon(Image& img, int x, int y, Rgb body, Rgb edge, Rgb label) {
    // A cartridge seen from the front: body with a bevelled top, a label, ribs, the connector.
    round_rect(img, x, y, 46, 58, 4, body);
    round_frame(img, x, y, 46, 58, 4, edge);
    round_rect(img, x + 6, y + 8, 34, 24, 2, label);
    for (int k = 0; k < 4; ++k) hline(img, x + 8, x + 37, y + 37 + 3 * k, edge);
    fill_rect(img, x + 8, y + 58, 30, 5, mix(body, edge, 128));
    for (int k = 0; k < 7; ++k) vline(img, x + 10 + 4 * k, y + 59, y + 62, edge);
}

Image background() {
    Image img(W, H);
    vgradient(img, 0, 0, W, H, rgb(18, 24, 56), rgb(5, 7, 20));
    scanlines(img, 240);

    // Header band behind the screenshot counter, the volume and the game title.
    blend_rect(img, 0, 0, W, 29, rgb(40, 56, 120), 70);
    hline(img, 0, W - 1, 29, rgb(36, 100, 130));
    hline(img, 0, W - 1, 30, rgb(6, 8, 20));

    // Panel behind the menu items (labels from x = 10, at most 13 characters).
    round_rect_blend(img, 3, 33, 92, 204, 5, rgb(60, 80, 170), 34);
    round_frame(img, 3, 33, 92, 204, 5, rgb(36, 46, 94));
    // Panel behind the slot list (x = 100, five rows from y = 35).
    round_rect_blend(img, 97, 32, 220, 56, 5, rgb(60, 80, 170), 34);
    round_frame(img, 97, 32, 220, 56, 5, rgb(36, 46, 94));

    // Frame around the 136x114 slot thumbnail at (170, 115): a little monitor bezel. The
    // inside keeps the plain background: the help screen writes across it.
    const Image plain = img;
    round_rect(img, 164, 110, 148, 124, 5, rgb(34, 42, 80));
    round_frame(img, 164, 110, 148, 124, 5, rgb(70, 86, 140));
    frame_rect(img, 168, 113, 140, 118, rgb(10, 12, 26));
    blit(img, crop(plain, 169, 114, 138, 116), 169, 114);

    // Quiet emblem in the free space between the menu and the thumbnail.
    cartridge_icon(img, 108, 132, rgb(26, 32, 66), rgb(44, 54, 100), rgb(34, 42, 84));
    stripe_bar(img, 114, 141, 34, 6, 60);
    const Font& small = font_8x8_compact();
    text_centred(img, small, 131, 204, "Pocket", rgb(52, 64, 112));
    text_centred(img, small, 131, 213, "MSX", rgb(52, 64, 112));

    // Accent along the bottom edge, below the last menu row.
    stripe_bar(img, 0, 237, W, 3, 200);
    return img;
}

// Letters drawn as a one-pixel outline only, leaving the background inside them.
void hollow_text(Image& img, int x, int y, const char* s, int sc, Rgb edge) {
    Image mask(img.w, img.h);
    text(mask, font_6x10(), x, y, s, rgb(255, 255, 255), sc);
    const auto on = [&](int px, int py) { return mask.get(px, py).r != 0; };
    for (int py = 0; py < img.h; ++py)
        for (int px = 0; px < img.w; ++px)
            if (!on(px, py) && (on(px - 1, py) || on(px + 1, py) || on(px, py - 1) ||
                                on(px, py + 1)))
                img.set(px, py, edge);
}

Image help_background() {
    Image img(W, H);
    vgradient(img, 0, 0, W, H, rgb(14, 20, 44), rgb(4, 6, 16));
    // A faint grid, like graph paper: structure without competing with the text.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x % 16 == 15 || y % 16 == 15) img.set(x, y, scale(img.get(x, y), 300));
    // Large, barely visible hollow monogram in the lower right.
    hollow_text(img, 152, 122, "MSX", 8, rgb(32, 42, 86));
    frame_rect(img, 0, 0, W, H, rgb(30, 40, 80));
    stripe_bar(img, 1, 238, W - 2, 1, 140);
    return img;
}

Image splash() {
    Image img(W, H);
    vgradient(img, 0, 0, W, H, rgb(14, 20, 70), rgb(2, 2, 12));
    uint32_t seed = 0x5eed1234;
    for (int k = 0; k < 90; ++k) {
        const int x = int(next_random(seed) % W), y = int(next_random(seed) % 150);
        const int b = 60 + int(next_random(seed) % 120);
        img.blend(x, y, rgb(200, 210, 255), b);
    }

    const Font& f = font_6x10();
    const int sc = 5;
    const int total = text_width(f, "PocketMSX", sc);
    const int x0 = (W - total) / 2, y0 = 40;
    const int split = text_width(f, "Pocket", sc);
    // Shadow, then outline, then the gradient fill.
    for (int d = 1; d <= 5; ++d) {
        text(img, f, x0 + d, y0 + d, "Pocket", rgb(4, 4, 20), sc);
        text(img, f, x0 + split + d, y0 + d, "MSX", rgb(4, 4, 20), sc);
    }
    text_outlined(img, f, x0, y0, "Pocket", rgb(0, 0, 0), rgb(8, 10, 30), sc, 2);
    text_outlined(img, f, x0 + split, y0, "MSX", rgb(0, 0, 0), rgb(8, 10, 30), sc, 2);
    text_gradient(img, f, x0, y0, "Pocket", rgb(255, 255, 255), rgb(110, 200, 255), sc);
    text_gradient(img, f, x0 + split, y0, "MSX", rgb(255, 236, 90), rgb(235, 80, 50), sc);

    // Slanted colour stripes under the name.
    for (int k = 0; k < 5; ++k)
        for (int y = 0; y < 4; ++y) {
            const int yy = 104 + k * 5 + y;
            for (int x = 30 + (4 - k) * 3; x < 290 - k * 3; ++x) img.set(x, yy, STRIPES[k]);
        }

    // The lower part stays plain: the program writes its version at (140, 224).
    text_centred(img, f, W / 2, 146, "MSX  \xb7  MSX2  \xb7  MSX2+", rgb(200, 210, 240));
    text_centred(img, f, W / 2, 160, "home computer emulator", rgb(130, 140, 180));
    text_centred(img, f, W / 2, 174, "for the pocket", rgb(130, 140, 180));
    return img;
}

Image thumb_placeholder() {
    Image img(136, 114, rgb(14, 18, 36));
    vgradient(img, 0, 0, 136, 114, rgb(22, 28, 54), rgb(10, 12, 26));
    // Dashed border: an empty frame waiting for a picture.
    const Rgb dash = rgb(80, 94, 140);
    for (int x = 4; x < 132; ++x)
        if ((x / 4) % 2 == 0) {
            img.set(x, 4, dash);
            img.set(x, 109, dash);
        }
    for (int y = 4; y < 110; ++y)
        if ((y / 4) % 2 == 0) {
            img.set(4, y, dash);
            img.set(131, y, dash);
        }
    // A small screen with no picture on it.
    const int sx = 46, sy = 20;
    round_rect(img, sx, sy, 44, 34, 3, rgb(40, 48, 86));
    round_frame(img, sx, sy, 44, 34, 3, rgb(110, 124, 170));
    fill_rect(img, sx + 4, sy + 4, 36, 26, rgb(6, 8, 18));
    line(img, sx + 6, sy + 27, sx + 37, sy + 6, rgb(200, 70, 80));
    fill_rect(img, sx + 18, sy + 34, 8, 3, rgb(110, 124, 170));
    fill_rect(img, sx + 12, sy + 37, 20, 2, rgb(110, 124, 170));

    const Font& f = font_6x10();
    text_centred(img, f, 68, 68, "EMPTY SLOT", rgb(220, 226, 245));
    text_centred(img, f, 68, 84, "no picture", rgb(130, 140, 175));
    return img;
}

bool save(const Image& img, const std::string& path) {
    if (write_png(img, path.c_str())) return true;
    std::fprintf(stderr, "pocketmsx-assets: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pocketmsx-assets OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string skin = out + "/graphics/default";
    std::error_code ec;
    std::filesystem::create_directories(skin, ec);
    if (ec) {
        std::fprintf(stderr, "pocketmsx-assets: cannot create %s: %s\n", skin.c_str(),
                     ec.message().c_str());
        return 1;
    }
    bool ok = save(background(), out + "/background.png");
    ok = save(help_background(), out + "/help.png") && ok;
    ok = save(splash(), out + "/splash.png") && ok;
    ok = save(thumb_placeholder(), out + "/thumb.png") && ok;
    if (!write_keyboard_skin(skin)) {
        std::fprintf(stderr, "pocketmsx-assets: cannot write the keyboard skin in %s\n",
                     skin.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
