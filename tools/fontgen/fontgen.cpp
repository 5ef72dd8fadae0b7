// fontgen: turns BDF bitmap fonts into the fixed-cell glyph tables the front-end draws with.
//
//   fontgen OUT.cpp NAME WIDTH HEIGHT FONT.bdf [NAME WIDTH HEIGHT FONT.bdf]...
//
// Each table holds 256 glyphs indexed by the Latin-1 byte, HEIGHT bytes per glyph (one per row,
// top first), bit WIDTH-1 the leftmost pixel. Glyphs are placed by their BDF bounding box
// relative to the font's baseline; a font narrower or lower than the cell is centred in it (extra
// column or row on the right/bottom). Control codes (0..31, 127..159) are blank whatever the font
// holds there, except glyph 1, a small arrow the text editor shows for a tab.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct BdfGlyph {
    int encoding = -1;
    int bbw = 0, bbh = 0, bbx = 0, bby = 0;
    std::vector<uint32_t> rows;  // bit 31 = leftmost pixel of the bounding box
};

struct BdfFont {
    int ascent = -1, descent = -1;
    int width = 0;        // advance of the (fixed) font, from FONTBOUNDINGBOX or the glyphs
    int x_height = -1;
    int fbb_h = 0, fbb_y = 0;
    std::vector<BdfGlyph> glyphs;
};

bool starts_with(const char* line, const char* key) {
    size_t n = std::strlen(key);
    return std::strncmp(line, key, n) == 0 && (line[n] == ' ' || line[n] == '\0' || line[n] == '\n' ||
                                                line[n] == '\r');
}

bool read_bdf(const char* path, BdfFont& font) {
    FILE* f = std::fopen(path, "r");
    if (!f) {
        std::fprintf(stderr, "fontgen: cannot open %s\n", path);
        return false;
    }
    char line[512];
    BdfGlyph cur;
    bool in_char = false, in_bitmap = false;
    int dwidth = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (in_bitmap) {
            if (starts_with(line, "ENDCHAR")) {
                in_bitmap = in_char = false;
                if (cur.encoding >= 0 && cur.encoding < 256) font.glyphs.push_back(cur);
                continue;
            }
            // Rows are hex, padded to whole bytes, leftmost pixel in the top bit.
            uint32_t v = 0;
            int digits = 0;
            for (const char* p = line; *p && digits < 8; ++p) {
                int d;
                if (*p >= '0' && *p <= '9') d = *p - '0';
                else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
                else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
                else break;
                v = (v << 4) | static_cast<uint32_t>(d);
                ++digits;
            }
            if (digits > 0) v <<= 32 - 4 * digits;
            cur.rows.push_back(v);
            continue;
        }
        if (starts_with(line, "FONT_ASCENT")) {
            font.ascent = std::atoi(line + 11);
        } else if (starts_with(line, "FONT_DESCENT")) {
            font.descent = std::atoi(line + 12);
        } else if (starts_with(line, "X_HEIGHT")) {
            font.x_height = std::atoi(line + 8);
        } else if (starts_with(line, "FONTBOUNDINGBOX")) {
            int w, h, x, y;
            if (std::sscanf(line + 15, "%d %d %d %d", &w, &h, &x, &y) == 4) {
                font.width = w;
                font.fbb_h = h;
                font.fbb_y = y;
            }
        } else if (starts_with(line, "STARTCHAR")) {
            cur = BdfGlyph{};
            in_char = true;
        } else if (in_char && starts_with(line, "ENCODING")) {
            cur.encoding = std::atoi(line + 8);
        } else if (in_char && starts_with(line, "DWIDTH")) {
            dwidth = std::atoi(line + 6);
            if (dwidth > font.width) font.width = dwidth;
        } else if (in_char && starts_with(line, "BBX")) {
            std::sscanf(line + 3, "%d %d %d %d", &cur.bbw, &cur.bbh, &cur.bbx, &cur.bby);
        } else if (in_char && starts_with(line, "BITMAP")) {
            in_bitmap = true;
        }
    }
    std::fclose(f);
    if (font.ascent < 0 || font.descent < 0) {
        // No properties: fall back to the font's bounding box.
        font.ascent = font.fbb_h + font.fbb_y;
        font.descent = -font.fbb_y;
    }
    if (font.glyphs.empty() || font.width <= 0) {
        std::fprintf(stderr, "fontgen: no usable glyphs in %s\n", path);
        return false;
    }
    return true;
}

bool is_control(int c) { return c < 32 || (c >= 127 && c < 160); }

struct Cell {
    int w, h;
    int pad_x, pad_y;  // where the font's box starts inside the cell
    int baseline;      // cell row just below the baseline
};

void set_pixel(std::vector<uint8_t>& table, const Cell& cell, int c, int col, int row) {
    if (col < 0 || col >= cell.w || row < 0 || row >= cell.h) return;
    table[c * cell.h + row] |= static_cast<uint8_t>(1u << (cell.w - 1 - col));
}

// Glyph 1: a right-pointing arrow on the x-height's middle, one column short of the advance so
// that two tabs in a row stay apart.
void draw_tab_arrow(std::vector<uint8_t>& table, const Cell& cell, const BdfFont& font) {
    int xh = font.x_height > 0 ? font.x_height : font.ascent / 2;
    int mid = cell.baseline - 1 - xh / 2;
    int len = font.width - 1;
    if (len < 3) len = 3;
    for (int i = 0; i < len; ++i) set_pixel(table, cell, 1, cell.pad_x + i, mid);
    set_pixel(table, cell, 1, cell.pad_x + len - 2, mid - 1);
    set_pixel(table, cell, 1, cell.pad_x + len - 2, mid + 1);
    set_pixel(table, cell, 1, cell.pad_x + len - 3, mid - 2);
    set_pixel(table, cell, 1, cell.pad_x + len - 3, mid + 2);
}

bool build_table(const BdfFont& font, int w, int h, std::vector<uint8_t>& table, const char* name) {
    table.assign(static_cast<size_t>(256 * h), 0);
    Cell cell{w, h, 0, 0, 0};
    int font_h = font.ascent + font.descent;
    if (font.width > w || font_h > h) {
        std::fprintf(stderr, "fontgen: %s: font %dx%d does not fit a %dx%d cell\n", name, font.width,
                     font_h, w, h);
        return false;
    }
    cell.pad_x = (w - font.width) / 2;
    cell.pad_y = (h - font_h) / 2;
    cell.baseline = cell.pad_y + font.ascent;
    int clipped = 0;
    for (const BdfGlyph& g : font.glyphs) {
        if (is_control(g.encoding)) continue;
        for (int r = 0; r < g.bbh && r < static_cast<int>(g.rows.size()); ++r) {
            // Row r of the box lies (bby + bbh - 1 - r) pixels above the baseline.
            int row = cell.baseline - 1 - (g.bby + g.bbh - 1 - r);
            for (int x = 0; x < g.bbw && x < 32; ++x) {
                if (!(g.rows[r] & (0x80000000u >> x))) continue;
                int col = cell.pad_x + g.bbx + x;
                if (col < 0 || col >= w || row < 0 || row >= h) {
                    ++clipped;
                    continue;
                }
                set_pixel(table, cell, g.encoding, col, row);
            }
        }
    }
    if (clipped) std::fprintf(stderr, "fontgen: %s: %d pixels outside the cell dropped\n", name, clipped);
    draw_tab_arrow(table, cell, font);
    return true;
}

void write_table(FILE* out, const char* name, int w, int h, const std::vector<uint8_t>& table,
                 const char* source) {
    std::fprintf(out, "\n// %dx%d, from %s.\nconst uint8_t %s[%d] = {\n", w, h, source, name, 256 * h);
    for (int c = 0; c < 256; ++c) {
        std::fprintf(out, "   ");
        for (int r = 0; r < h; ++r) std::fprintf(out, " 0x%02X,", table[c * h + r]);
        std::fprintf(out, "  // %d\n", c);
    }
    std::fprintf(out, "};\n");
}

const char* base_name(const char* path) {
    const char* s = std::strrchr(path, '/');
    return s ? s + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || (argc - 2) % 4 != 0) {
        std::fprintf(stderr, "usage: fontgen OUT.cpp NAME WIDTH HEIGHT FONT.bdf [NAME WIDTH HEIGHT FONT.bdf]...\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> tables;
    for (int i = 2; i < argc; i += 4) {
        int w = std::atoi(argv[i + 1]), h = std::atoi(argv[i + 2]);
        if (w < 1 || w > 8 || h < 1 || h > 32) {
            std::fprintf(stderr, "fontgen: %s: cell %dx%d unsupported (width 1..8)\n", argv[i], w, h);
            return 1;
        }
        BdfFont font;
        if (!read_bdf(argv[i + 3], font)) return 1;
        std::vector<uint8_t> table;
        if (!build_table(font, w, h, table, argv[i])) return 1;
        tables.push_back(std::move(table));
    }
    // Write to a temporary name first so an interrupted run leaves no half file for the build.
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", tmp.c_str());
        return 1;
    }
    std::fprintf(out, "// Generated by tools/fontgen from the public-domain misc-fixed fonts. Do not edit.\n"
                      "#include \"frontend/fonts.h\"\n");
    for (int i = 2, t = 0; i < argc; i += 4, ++t)
        write_table(out, argv[i], std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), tables[t],
                    base_name(argv[i + 3]));
    bool ok = std::fflush(out) == 0 && !std::ferror(out);
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
