/*
 * Turns button masks into characters typed on a three by three grid and paints that grid from a
 * set of skin pictures. Two globals carry the state: osk holds the selected cell, layout, shift
 * and position, and skins holds the directory listing and the loaded pictures. Each step goes
 * through osk_navigate, which updates osk, looks a pressed face button up in the layout table and
 * marks the picture stale. osk_draw then paints from the same fields and clears the mark. A skin
 * has to be loaded before drawing, because osk_draw takes its pictures as they are and loads none.
 */
#include "frontend/osk.h"

#include "frontend/file_requester.h"

#include "frontend/display.h"
#include "frontend/input.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

OskState osk;

// Entry points kept out of the header: the loading work without the fatal ending, and a way
// back to the start-up state (no list, no pictures, the program's own choice of skin).
enum OskSkinStatus { OSK_SKIN_LOADED = 0, OSK_SKIN_NO_DIRECTORY = 1, OSK_SKIN_BAD_PICTURE = 2 };
// On failure detail receives the directory or the picture path that could not be used; on success
// it is left empty.
int osk_try_load_skin(std::string& detail);
void osk_forget_skins();

namespace {

// ---- layouts ------------------------------------------------------------------------------

constexpr int CELL_BYTES = 5;  // X, Y, B, A, then a 0

// Short names keep the table below in columns. They are bytes because the table stores bytes.
constexpr uint8_t CTL = OSK_CODE_CTRL, DEL = OSK_CODE_DELETE, ESC = OSK_CODE_ESC, SHF = OSK_CODE_SHIFT,
                  RET = OSK_CODE_RETURN, TAB = OSK_CODE_TAB, CAP = OSK_CODE_CAPSLOCK, HOM = OSK_CODE_HOME;
// Valid for 0 to 9: fkey(1) is 13 and fkey(9) is 21, while fkey(10) would be 22, which is already
// the SHIFT code.
constexpr uint8_t fkey(int n) { return uint8_t(OSK_CODE_F0 + n); }

// [layout][shifted][row][column][button]; rows top to bottom, columns left to right.
constexpr uint8_t LAYOUTS[2][2][3][3][CELL_BYTES] = {
    {
        // letters
        {
            {{',', 'a', 'b', 'c', 0}, {'.', 'd', 'e', 'f', 0}, {'!', 'g', 'h', 'i', 0}},
            {{'-', 'j', 'k', 'l', 0}, {DEL, 'm', ' ', 'n', 0}, {'?', 'o', 'p', 'q', 0}},
            {{'(', 'r', 's', 't', 0}, {':', 'u', 'v', 'w', 0}, {')', 'x', 'y', 'z', 0}},
        },
        // letters, shifted
        {
            {{'^', 'A', 'B', 'C', 0}, {'@', 'D', 'E', 'F', 0}, {'*', 'G', 'H', 'I', 0}},
            {{'_', 'J', 'K', 'L', 0}, {DEL, 'M', ' ', 'N', 0}, {'"', 'O', 'P', 'Q', 0}},
            {{'=', 'R', 'S', 'T', 0}, {';', 'U', 'V', 'W', 0}, {'/', 'X', 'Y', 'Z', 0}},
        },
    },
    {
        // numbers and functions
        {
            {{CTL, fkey(1), SHF, '1', 0}, {ESC, fkey(2), CAP, '2', 0}, {4, fkey(3), SHF, '3', 0}},
            {{TAB, fkey(4), 0, '4', 0}, {DEL, fkey(5), ' ', '5', 0}, {RET, fkey(6), HOM, '6', 0}},
            {{0, fkey(7), 0, '7', 0}, {0, fkey(8), 0, '8', 0}, {25, fkey(9), '0', '9', 0}},
        },
        // symbols
        {
            {{',', '(', '.', ')', 0}, {'"', '<', '\'', '>', 0}, {'-', '[', '_', ']', 0}},
            {{'!', '{', '?', '}', 0}, {8, 0, ' ', 0, 0}, {'+', '\\', '=', '/', 0}},
            {{':', '@', ';', '#', 0}, {'~', '$', '`', '%', 0}, {'*', '^', '|', '&', 0}},
        },
    },
};

// ---- skins --------------------------------------------------------------------------------

constexpr const char* GRAPHICS_DIR = "./graphics/";  // base directory "." + "/graphics/"
constexpr int MAX_SKINS = 128;
// Three variants for each of two shift states and two layouts.
constexpr int PICTURE_COUNT = 12;
constexpr int TILE = 64;          // a highlighted cell in the sheet
// Smaller than TILE, so neighbouring highlighted tiles overlap. The last one starts at 2 * 43 = 86
// and ends at 86 + 64 = 150, exactly the keyboard's edge.
constexpr int CELL_PITCH = 43;    // cells on the keyboard picture
constexpr int KEYBOARD_SIZE = 150;

// Slot = variant + 3 * shifted + 6 * layout; variants: full, dimmed, highlighted sheet.
constexpr std::array<const char*, PICTURE_COUNT> PICTURE_FILES = {
    "/keys.png", "/keys_t.png", "/keys_s.png", "/keys_c.png", "/keys_c_t.png", "/keys_s_c.png",
    "/nums.png", "/nums_t.png", "/nums_s.png", "/nums_c.png", "/nums_c_t.png", "/nums_s_c.png",
};
// The values are the offsets used in the slot formula, so they must follow the order of
// PICTURE_FILES.
enum Variant { FULL = 0, DIMMED = 1, SHEET = 2 };

// Entries of names from count onwards carry no meaning. The index refers to the sorted list, so it
// is valid for one listing and has to be checked again after a new one.
struct Skins {
    bool listed = false;
    int count = 0;
    int index = -1;  // -1: the program chooses
    std::array<std::string, MAX_SKINS> names;  // each with its trailing "/"
    std::array<UiSurface, PICTURE_COUNT> pictures;
};
Skins skins;

// Names compare like the file requester's listing.
bool name_before(const std::string& a, const std::string& b) { return fs_name_before(a.c_str(), b.c_str()); }


// Stops at MAX_SKINS entries, and the cut comes before the sort: with more directories than that,
// the ones kept depend on the order readdir returns them.
void list_skins() {
    skins.count = 0;
    if (DIR* d = ::opendir(GRAPHICS_DIR)) {
        while (skins.count < MAX_SKINS) {
            const dirent* de = ::readdir(d);
            if (!de) break;
            // Skips "." and ".." along with hidden entries.
            if (de->d_name[0] == '.') continue;
            if (!fs_is_directory(GRAPHICS_DIR, de)) continue;
            skins.names[size_t(skins.count++)] = std::string(de->d_name) + "/";
        }
        ::closedir(d);
    }
    // Sorting gives an index the same meaning whatever order the file system uses. The range ends
    // at count to leave the unused entries out.
    std::sort(skins.names.begin(), skins.names.begin() + skins.count, name_before);
    // An empty result does not count as listed, so the next load reads the directory again.
    skins.listed = skins.count > 0;
}

bool same_name_case_blind(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        // std::tolower is defined for unsigned char values and EOF, so a negative char must be
        // converted first.
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    // Both strings have to end together; a mere prefix is no match.
    return i == a.size() && b[i] == '\0';
}

// Prefers the skin called "default" in any letter case, else the first in sorted order. The list
// must not be empty, since 0 is returned even then.
int chosen_skin() {
    for (int i = 0; i < skins.count; ++i)
        if (same_name_case_blind(skins.names[size_t(i)], "default/")) return i;
    return 0;
}

void free_pictures() {
    for (UiSurface& p : skins.pictures) p = UiSurface{};
}

// The slot follows the current layout and shift: the highlighted sheet of the shifted numbers
// layout is 2 + 3 + 6 = 11, the last file in the list.
const UiSurface& picture(int variant) {
    const int layout = osk.layout ? 1 : 0, shifted = osk.shifted ? 1 : 0;
    return skins.pictures[size_t(variant + 3 * shifted + 6 * layout)];
}

} // namespace

// ---- layouts ------------------------------------------------------------------------------

int osk_char(int layout, int shifted, int row, int column, int button) {
    // Every index is checked here because the table lookup itself has no bounds check. Out of
    // range gives 0, the same answer as an empty place in a cell.
    if (layout < 0 || layout > 1 || shifted < 0 || shifted > 1 || row < 0 || row > 2 || column < 0 ||
        column > 2 || button < OSK_X || button > OSK_A)
        return 0;
    return LAYOUTS[layout][shifted][row][column][button];
}

// ---- skins --------------------------------------------------------------------------------

int osk_try_load_skin(std::string& detail) {
    detail.clear();
    if (!skins.listed) list_skins();
    if (!skins.listed) {
        detail = GRAPHICS_DIR;
        return OSK_SKIN_NO_DIRECTORY;
    }
    // This must come after the listing, as count is 0 before it. An index past the end falls back
    // to the chosen skin, not to entry 0.
    if (skins.index < 0 || skins.index >= skins.count) skins.index = chosen_skin();
    const std::string dir = std::string(GRAPHICS_DIR) + skins.names[size_t(skins.index)];
    for (int i = 0; i < PICTURE_COUNT; ++i) {
        const std::string path = dir + PICTURE_FILES[size_t(i)];
        // One bad picture discards the whole set, so pictures of a half-loaded skin are never left
        // behind. The index stays on the skin that failed.
        if (!ui_load_picture(path.c_str(), skins.pictures[size_t(i)])) {
            free_pictures();
            detail = path;
            return OSK_SKIN_BAD_PICTURE;
        }
    }
    return OSK_SKIN_LOADED;
}

// Clearing listed makes the next load read the directory again, and index -1 makes it choose the
// skin anew.
void osk_forget_skins() {
    free_pictures();
    skins.listed = false;
    skins.count = 0;
    skins.index = -1;
    for (std::string& n : skins.names) n.clear();
}

// The keyboard is an essential resource: without it the program does not run.
bool osk_load_skin() {
    std::string detail;
    // Both failures end in std::exit, so a return from here means that all the pictures are
    // loaded.
    switch (osk_try_load_skin(detail)) {
    case OSK_SKIN_NO_DIRECTORY:
        std::fprintf(stderr, "no keyboard skin in %s directory !\n", detail.c_str());
        std::exit(1);
    case OSK_SKIN_BAD_PICTURE:
        std::printf("can't load image %s\n", detail.c_str());
        std::exit(1);
    default: return true;
    }
}

void osk_next_skin(int index) {
    // The old pictures go first, so two full sets are not held at once.
    free_pictures();
    skins.index = index;
    osk_load_skin();
}

int osk_skin_count() { return skins.count; }

int osk_skin_index() { return skins.index; }

const std::string& osk_skin_name(int index) {
    // Gives an out-of-range index something to refer to that outlives the call.
    static const std::string none;
    if (index < 0 || index >= skins.count) return none;
    return skins.names[size_t(index)];
}

// ---- placing, buttons, drawing ------------------------------------------------------------

void osk_place(int dx, int dy) {
    // Without a surface the platform's screen size stands in. On a 320 by 240 surface, offsets of
    // -30 and -75 give 320 - 150 - 30 = 140 and 240 - 150 - 75 = 15.
    const PlatSurface* s = display_surface();
    const int w = s ? s->w : PLAT_SCREEN_W, h = s ? s->h : PLAT_SCREEN_H;
    osk.origin_x = w - KEYBOARD_SIZE + dx;
    osk.origin_y = h - KEYBOARD_SIZE + dy;
}

int osk_navigate(uint32_t buttons) {
    constexpr uint32_t PAD = PAD_UP | PAD_RIGHT | PAD_DOWN | PAD_LEFT;
    const bool left = buttons & PAD_LEFT, right = buttons & PAD_RIGHT;
    const bool up = buttons & PAD_UP, down = buttons & PAD_DOWN;
    // Opposite directions cancel out and no direction means the centre, so the cell follows what
    // is held now: up with left is row 0, column 0, and letting go returns to 1, 1.
    const int column = left && !right ? 0 : right && !left ? 2 : 1;
    const int row = up && !down ? 0 : down && !up ? 2 : 1;
    if (column != osk.column || row != osk.row) {
        osk.column = column;
        osk.row = row;
        osk.needs_redraw = true;
    }
    // Cell and shift are settled before the face buttons are read, so a direction, RTRIGGER and a
    // face button arriving in one step type the character of the new cell.
    const bool shifted = buttons & PAD_RTRIGGER;
    if (shifted != osk.shifted) {
        osk.shifted = shifted;
        osk.needs_redraw = true;
    }

    // Directions and RTRIGGER are left out, so holding them does not block typing.
    const uint32_t other = buttons & ~(PAD | PAD_RTRIGGER);
    int result = 0;
    // Only a step that starts with none of these buttons down acts: one press, one action.
    if (osk.held_other == 0) {
        static constexpr std::array<std::pair<uint32_t, int>, 4> FACE = {
            {{PAD_X, OSK_X}, {PAD_Y, OSK_Y}, {PAD_B, OSK_B}, {PAD_A, OSK_A}}};
        // Set even when the cell has 0 at that place, so an empty key does not fall through to
        // LTRIGGER, SELECT or START. With several face buttons down the first in the order X, Y,
        // B, A wins.
        bool typed = false;
        for (const auto& [bit, button] : FACE)
            if (other & bit) {
                result = osk_char(osk.layout, osk.shifted, osk.row, osk.column, button);
                typed = true;
                break;
            }
        if (!typed) {
            if (other & PAD_LTRIGGER) {
                osk.layout = osk.layout ? 0 : 1;
                osk.needs_redraw = true;
            } else if (other & PAD_SELECT) {
                // 1 and 2 cannot be mistaken for typed characters, since the lowest code in the
                // layouts is 3.
                result = 1;
            } else if (other & PAD_START) {
                result = 2;
            }
        }
    }
    // Stored on every step. If X is held and Y joins it, Y does nothing; all these buttons must be
    // up for one step before the next press counts.
    osk.held_other = other;
    return result;
}

void osk_draw() {
    // The fields are public, so they are clamped before they become offsets into the sheet. The
    // full picture is used while the centre cell is selected, the dimmed one otherwise.
    const int column = std::clamp(osk.column, 0, 2), row = std::clamp(osk.row, 0, 2);
    ui_blit_at(osk.origin_x, osk.origin_y, picture(column == 1 && row == 1 ? FULL : DIMMED));

    // The cell's tile out of the sheet, as much of it as the sheet holds.
    const UiSurface& sheet = picture(SHEET);
    const int sx = TILE * column, sy = TILE * row;
    // Can come out zero or negative when the sheet ends before the tile, and then nothing is
    // drawn. With a sheet 150 wide, column 2 starts at 128 and keeps 22 pixels.
    const int w = std::min(TILE, sheet.w - sx), h = std::min(TILE, sheet.h - sy);
    if (w > 0 && h > 0 && sheet.pixels.size() >= size_t(sheet.w) * sheet.h)
        ui_blit_at(osk.origin_x + CELL_PITCH * column, osk.origin_y + CELL_PITCH * row,
                   sheet.pixels.data() + size_t(sy) * sheet.w + sx, w, h, sheet.w);
    osk.needs_redraw = false;
}
