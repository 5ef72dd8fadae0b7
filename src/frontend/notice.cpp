// The notice over the running machine.
#include "frontend/notice.h"

#include "frontend/display.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>

namespace {

constexpr int MARGIN = 2;
// Counts six pixels to a character, with the margin kept free on both sides.
constexpr size_t MAX_COLUMNS = (PLAT_SCREEN_W - 2 * MARGIN) / 6;

struct Notice {
    std::array<std::string, 2> lines;
    uint16_t colour = UI_COLOUR_INFO;
    uint32_t until_ms = 0;
    bool up = false;
    int rows_drawn = 0;  // text rows on screen, to clear when the notice ends
};

Notice notice;

int top_of(int rows) { return PLAT_SCREEN_H - MARGIN - rows * current_font.h; }

// Clears from MARGIN above the text down to the bottom edge, using the rows really drawn; with
// none drawn it does nothing.
void clear_drawn() {
    if (notice.rows_drawn == 0) return;
    const int top = top_of(notice.rows_drawn);
    ui_draw_rect(0, top - MARGIN, PLAT_SCREEN_W - 1, PLAT_SCREEN_H - 1 - (top - MARGIN), UI_COLOUR_BLACK, false);
    notice.rows_drawn = 0;
}

} // namespace

void notice_show(const std::string& line1, const std::string& line2, uint16_t colour) {
    // The old notice goes first, as a one-line notice would not cover a two-line one.
    clear_drawn();
    notice.lines = {line1.substr(0, MAX_COLUMNS), line2.substr(0, MAX_COLUMNS)};
    notice.colour = colour;
    notice.until_ms = plat_ticks_ms() + NOTICE_MS;
    notice.up = true;
}

void notice_draw() {
    if (!notice.up) return;
    // The signed difference survives the tick counter's wrap: now 0xFFFFFFF0 and an end of 0x10
    // give -32, so the notice stays up.
    if (int32_t(plat_ticks_ms() - notice.until_ms) >= 0) {
        notice.up = false;
        notice.lines = {};
        clear_drawn();
        return;
    }
    // Empty lines take no row, so a single line sits at the bottom.
    const int rows = int(std::count_if(notice.lines.begin(), notice.lines.end(),
                                       [](const std::string& l) { return !l.empty(); }));
    int y = top_of(rows);
    for (const std::string& line : notice.lines) {
        if (line.empty()) continue;
        ui_draw_text_opaque(MARGIN, y, line, notice.colour, UI_COLOUR_BLACK);
        y += current_font.h;
    }
    notice.rows_drawn = std::max(notice.rows_drawn, rows);
}

const std::string& notice_line(int index) {
    // Static, so the reference returned for a bad index stays valid.
    static const std::string none;
    return index >= 0 && index < 2 ? notice.lines[size_t(index)] : none;
}
