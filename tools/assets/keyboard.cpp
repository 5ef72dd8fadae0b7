// The on-screen keyboard skin: for each layout (letters "keys", numbers "nums") and shift
// state, the full keyboard, a dimmed copy, and a 3x3 sheet of 64x64 highlighted tiles.
//
// Geometry shared with the program: the keyboard is 150x150; cell (c, r) has its 64x64 tile
// placed at (43c, 43r), so the visual centre of a cell is (43c + 32, 43r + 32). Each key cap is
// drawn 41 pixels square around that centre; the highlighted cap grows to 57 pixels and
// overlaps the gaps, while the rest of each tile repeats the picture underneath it, so the
// tile blends in whichever picture (full or dimmed) it is drawn over.
//
// The face buttons sit in a diamond: X top, Y left, A right, B bottom. Each cap shows its four
// characters in those places, colour-coded per button.
#include "keyboard.h"

#include <array>
#include <string>

#include "canvas.h"

namespace {

constexpr int KB_SIZE = 150;
constexpr int PITCH = 43;
constexpr int TILE = 64;
constexpr int CAP_HALF = 20;      // normal cap: centre +- 20 = 41 pixels
constexpr int POP_HALF = 28;      // highlighted cap: 57 pixels
constexpr int DIM = 112;          // brightness of the dimmed keyboard, /256

// Button order within a cell: X, Y, B, A.
enum Button { BX, BY, BB, BA };

using Cell = std::array<uint8_t, 4>;
using Grid = std::array<std::array<Cell, 3>, 3>;  // [row][column]

// Control codes the program turns into keys.
constexpr uint8_t CTL = 3, DEL = 9, ESC = 11, SHF = 22, RET = 23, TAB = 24, CAP = 26, HOM = 28;
constexpr uint8_t F(int n) { return uint8_t(12 + n); }

// [layout][shifted]
constexpr std::array<std::array<Grid, 2>, 2> LAYOUT = {{
    {{
        {{{{{',', 'a', 'b', 'c'}, {'.', 'd', 'e', 'f'}, {'!', 'g', 'h', 'i'}}},
          {{{'-', 'j', 'k', 'l'}, {DEL, 'm', ' ', 'n'}, {'?', 'o', 'p', 'q'}}},
          {{{'(', 'r', 's', 't'}, {':', 'u', 'v', 'w'}, {')', 'x', 'y', 'z'}}}}},
        {{{{{'^', 'A', 'B', 'C'}, {'@', 'D', 'E', 'F'}, {'*', 'G', 'H', 'I'}}},
          {{{'_', 'J', 'K', 'L'}, {DEL, 'M', ' ', 'N'}, {'"', 'O', 'P', 'Q'}}},
          {{{'=', 'R', 'S', 'T'}, {';', 'U', 'V', 'W'}, {'/', 'X', 'Y', 'Z'}}}}},
    }},
    {{
        {{{{{CTL, F(1), SHF, '1'}, {ESC, F(2), CAP, '2'}, {4, F(3), SHF, '3'}}},
          {{{TAB, F(4), 0, '4'}, {DEL, F(5), ' ', '5'}, {RET, F(6), HOM, '6'}}},
          {{{0, F(7), 0, '7'}, {0, F(8), 0, '8'}, {25, F(9), '0', '9'}}}}},
        {{{{{',', '(', '.', ')'}, {'"', '<', '\'', '>'}, {'-', '[', '_', ']'}}},
          {{{'!', '{', '?', '}'}, {8, 0, ' ', 0}, {'+', '\\', '=', '/'}}},
          {{{':', '@', ';', '#'}, {'~', '$', '`', '%'}, {'*', '^', '|', '&'}}}}},
    }},
}};

std::string label(uint8_t code) {
    switch (code) {
        case CTL: return "CTL";
        case DEL: return "DEL";
        case ESC: return "ESC";
        case SHF: return "SHF";
        case RET: return "RET";
        case TAB: return "TAB";
        case CAP: return "CAP";
        case HOM: return "HOM";
        case ' ': return "spc";
        default: break;
    }
    if (code >= 12 && code <= 21) return {'F', char('0' + code - 12)};
    if (code < 32) return {};  // codes that type nothing get no label
    return std::string(1, char(code));
}

// One colour per face button, bright enough on the dark caps.
constexpr std::array<Rgb, 4> INK = {rgb(130, 190, 255), rgb(120, 235, 130), rgb(255, 220, 90),
                                    rgb(255, 130, 130)};

constexpr Rgb PLATE = rgb(20, 22, 32);
constexpr Rgb PLATE_EDGE = rgb(120, 130, 165);
constexpr Rgb PLATE_INNER = rgb(42, 46, 62);
constexpr Rgb CAP_TOP = rgb(62, 68, 92);
constexpr Rgb CAP_BOTTOM = rgb(44, 48, 68);
constexpr Rgb CAP_LIGHT = rgb(96, 104, 136);
constexpr Rgb CAP_SHADE = rgb(24, 26, 38);
constexpr Rgb POP_TOP = rgb(70, 96, 150);
constexpr Rgb POP_BOTTOM = rgb(40, 58, 104);
constexpr Rgb POP_EDGE = rgb(0, 255, 255);
constexpr Rgb TITLE = rgb(235, 235, 245);
constexpr Rgb HINT = rgb(150, 156, 180);

void cap(Image& img, int cx, int cy, int half, bool popped) {
    const int x = cx - half, y = cy - half, size = 2 * half + 1;
    if (popped) {
        // Drop shadow first, so the raised cap reads as lifted above its neighbours.
        round_rect_blend(img, x + 2, y + 3, size, size, 5, rgb(0, 0, 0), 200);
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
                if (in_round_rect(x + i, y + j, x, y, size, size, 5))
                    img.set(x + i, y + j, mix(POP_TOP, POP_BOTTOM, j * 256 / size));
        round_frame(img, x, y, size, size, 5, POP_EDGE);
        round_frame(img, x + 1, y + 1, size - 2, size - 2, 4, mix(POP_EDGE, POP_TOP, 128));
        return;
    }
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
            if (in_round_rect(x + i, y + j, x, y, size, size, 4))
                img.set(x + i, y + j, mix(CAP_TOP, CAP_BOTTOM, j * 256 / size));
    round_frame(img, x, y, size, size, 4, CAP_SHADE);
    // Bevel: light along the top and left, shade along the bottom and right.
    hline(img, x + 3, x + size - 4, y + 1, CAP_LIGHT);
    vline(img, x + 1, y + 3, y + size - 4, mix(CAP_LIGHT, CAP_TOP, 128));
    hline(img, x + 3, x + size - 4, y + size - 2, mix(CAP_SHADE, CAP_BOTTOM, 96));
    vline(img, x + size - 2, y + 3, y + size - 4, mix(CAP_SHADE, CAP_BOTTOM, 128));
}

// Draw one label centred on (cx, cy); single characters are doubled on a popped cap.
void cap_label(Image& img, int cx, int cy, const std::string& s, Rgb ink, bool big) {
    const Font& f = font_6x10();
    const int k = big && s.size() == 1 ? 2 : 1;
    const int w = text_width(f, s, k);
    // The glyph cell is 10 rows, the ink mostly rows 1..8: centre on row 4.5.
    const int x = cx - w / 2;
    const int y = cy - (f.h * k) / 2;
    if (big) text_outlined(img, f, x, y, s, ink, rgb(10, 14, 30), k);
    else text(img, f, x, y, s, ink, k);
}

void cell(Image& img, const Cell& chars, int c, int r, bool popped) {
    const int cx = PITCH * c + 32, cy = PITCH * r + 32;
    const int half = popped ? POP_HALF : CAP_HALF;
    cap(img, cx, cy, half, popped);
    const int d = popped ? 15 : 11;   // label distance from the centre, vertical
    const int dx = popped ? 15 : 12;  // and horizontal
    struct Spot {
        Button b;
        int x, y;
    };
    const std::array<Spot, 4> spots = {
        {{BX, cx, cy - d}, {BY, cx - dx, cy}, {BB, cx, cy + d}, {BA, cx + dx, cy}}};
    for (const Spot& s : spots) {
        const std::string name = label(chars[s.b]);
        if (name.empty()) continue;
        Rgb ink = INK[s.b];
        if (popped) ink = mix(ink, rgb(255, 255, 255), 90);
        cap_label(img, s.x, s.y + 1, name, ink, popped);
    }
}

struct Names {
    const char* title;
    const char* hint;
};

Image keyboard(int layout, int shifted) {
    static constexpr std::array<std::array<Names, 2>, 2> NAMES = {{
        {{{"abc", "L:123  R:ABC"}, {"ABC", "L:sym  R:abc"}}},
        {{{"123", "L:abc  R:sym"}, {"sym", "L:ABC  R:123"}}},
    }};
    Image img(KB_SIZE, KB_SIZE, rgb(0, 0, 0));
    round_rect(img, 0, 0, KB_SIZE, KB_SIZE, 4, PLATE);
    round_frame(img, 0, 0, KB_SIZE, KB_SIZE, 4, PLATE_EDGE);
    round_frame(img, 1, 1, KB_SIZE - 2, KB_SIZE - 2, 3, PLATE_INNER);
    const Names& n = NAMES[size_t(layout)][size_t(shifted)];
    const Font& small = font_8x8_compact();
    text(img, small, 8, 2, n.title, TITLE);
    text(img, small, KB_SIZE - 7 - text_width(small, n.hint), 2, n.hint, HINT);
    // The face-button legend along the bottom edge, in the cap colours.
    const char* names[4] = {"X", "Y", "B", "A"};
    int x = 8;
    for (int b : {BX, BY, BB, BA}) {
        text(img, small, x, 140, names[b], INK[size_t(b)]);
        x += 7;
    }
    text(img, small, KB_SIZE - 7 - text_width(small, "START:hide"), 140, "START:hide", HINT);
    const Grid& g = LAYOUT[size_t(layout)][size_t(shifted)];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cell(img, g[size_t(r)][size_t(c)], c, r, false);
    return img;
}

Image dimmed(const Image& src) {
    Image out = src;
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) out.set(x, y, scale(src.get(x, y), DIM));
    return out;
}

Image sheet(int layout, int shifted, const Image& full, const Image& dim) {
    Image out(3 * TILE, 3 * TILE);
    const Grid& g = LAYOUT[size_t(layout)][size_t(shifted)];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The centre tile is drawn over the full keyboard, every other one over the dimmed.
            Image base = (c == 1 && r == 1) ? full : dim;
            cell(base, g[size_t(r)][size_t(c)], c, r, true);
            blit(out, crop(base, PITCH * c, PITCH * r, TILE, TILE), TILE * c, TILE * r);
        }
    return out;
}

}  // namespace

bool write_keyboard_skin(const std::string& dir) {
    static constexpr const char* STEM[2] = {"keys", "nums"};
    for (int layout = 0; layout < 2; ++layout)
        for (int shifted = 0; shifted < 2; ++shifted) {
            const std::string base = dir + "/" + STEM[layout] + (shifted ? "_c" : "");
            const std::string sheet_name = dir + "/" + STEM[layout] + (shifted ? "_s_c" : "_s");
            const Image full = keyboard(layout, shifted);
            const Image dim = dimmed(full);
            if (!write_png(full, (base + ".png").c_str())) return false;
            if (!write_png(dim, (base + "_t.png").c_str())) return false;
            if (!write_png(sheet(layout, shifted, full, dim), (sheet_name + ".png").c_str()))
                return false;
        }
    return true;
}
