// The handheld's screen: surfaces, pictures, fonts and the drawing routines of every menu.
// Everything is drawn by the CPU into the 320x240 RGB565 display surface; every routine clips to
// it, whatever the coordinates.
#pragma once

#include "frontend/fonts.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- surfaces and pictures ------------------------------------------------------------------

// An off-screen 16-bit surface in the display's format, pitch = w. Also holds the pictures loaded
// from PNG files (converted once at load); w == 0 means "none".
struct UiSurface {
    int w = 0;
    int h = 0;
    std::vector<uint16_t> pixels;
};

inline constexpr int UI_THUMB_W = 136;
inline constexpr int UI_THUMB_H = 114;
inline constexpr int UI_SLOT_COUNT = 5;

extern UiSurface slot_thumbnails[UI_SLOT_COUNT];  // one per save slot
extern UiSurface preview_thumbnail;               // beside the file requester's list

// The pictures of the working directory; empty (w == 0) until loaded, or when missing.
struct UiPictures {
    bool menu_loaded = false;    // background + placeholder tried
    bool help_loaded = false;
    bool splash_loaded = false;
    UiSurface background_picture;     // "./background.png"
    UiSurface placeholder_thumbnail;  // "./thumb.png"
    UiSurface help_picture;           // "./help.png"
    UiSurface splash_picture;         // "./splash.png"
};
extern UiPictures ui_pictures;

// The picture last drawn as full-screen background; text cells are restored from it. nullptr
// when none (cells become black).
extern const UiSurface* current_background;

// Set by the desktop program before start-up: the menus name the PC keys (a hint line, the
// requester's folder) instead of the handheld's buttons. Off on the handheld and in the runner.
extern bool ui_desktop_labels;

// Loads a PNG into a surface in the display format; false (and `out` emptied) when missing or
// unreadable.
bool ui_load_picture(const char* path, UiSurface& out);

// ---- fonts ------------------------------------------------------------------------------------

struct UiFont {
    const uint8_t* glyphs;
    int w;
    int h;
};
inline constexpr UiFont UI_FONT_6X10{FONT_6X10, FONT_6X10_W, FONT_6X10_H};
inline constexpr UiFont UI_FONT_8X8{FONT_8X8, FONT_8X8_W, FONT_8X8_H};
// FONT_8X8 until ui_video_init selects FONT_6X10, which every menu uses.
extern UiFont current_font;

// ---- colours ------------------------------------------------------------------------------

// The display format is RGB565 (platform seam), so the interface colours can be constants;
// ui_map_rgb gives the same values.
constexpr uint16_t ui_rgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}
inline constexpr uint16_t UI_COLOUR_BLACK = ui_rgb(0, 0, 0);
inline constexpr uint16_t UI_COLOUR_ITEM = ui_rgb(128, 128, 128);          // unselected item/row
inline constexpr uint16_t UI_COLOUR_SELECTED = ui_rgb(0, 255, 255);        // selected item/row
inline constexpr uint16_t UI_COLOUR_HELP_ITEM = ui_rgb(0, 255, 0);         // "Help", unselected
inline constexpr uint16_t UI_COLOUR_EXIT_ITEM = ui_rgb(255, 0, 0);         // "Exit", unselected
inline constexpr uint16_t UI_COLOUR_SELECTED_SLOT = ui_rgb(255, 0, 128);   // slot list
inline constexpr uint16_t UI_COLOUR_INFO = ui_rgb(255, 255, 0);            // success, information
inline constexpr uint16_t UI_COLOUR_FAILURE = ui_rgb(255, 0, 0);           // failure, confirmation
inline constexpr uint16_t UI_COLOUR_TITLE = ui_rgb(255, 255, 255);         // game title line
inline constexpr uint16_t UI_COLOUR_VERSION = ui_rgb(160, 160, 160);       // splash version

// Where the main menu shows its status messages.
inline constexpr int UI_MENU_MESSAGE_X = 120;
inline constexpr int UI_MENU_MESSAGE_Y = 100;

inline constexpr const char* UI_VERSION_TEXT = "1.1.0";

// ---- set-up and whole-screen operations ---------------------------------------------------

// Start-up of the display; false when no display can be had. Shows the splash.
bool ui_video_init();
// The 320x240 surface everything is drawn into (nullptr before ui_video_init).
PlatSurface* display_surface();
void ui_flip();
uint16_t ui_map_rgb(uint8_t r, uint8_t g, uint8_t b);
void ui_fill_screen(uint16_t colour);
// Fills the emulated picture (screen_buffer).
void ui_clear_screen_buffer(uint16_t colour);
// Black and flip, twice, so both buffers of a double-buffered display are black.
void ui_clear_and_flip_twice();

// Copies a whole surface with its top left at (x, y), clipped to the screen.
void ui_blit_at(int x, int y, const UiSurface& surface);
void ui_blit_at(int x, int y, const uint16_t* pixels, int w, int h, int pitch);

// Full-screen backgrounds; both become current_background (nullptr when the picture is missing).
// The menu background falls back to black; a missing help picture leaves the screen as it is.
void ui_draw_menu_background();
void ui_draw_help_background();
// Columns x..x+w, rows y..y+h (inclusive) from current_background, or black without one.
void ui_restore_rect(int x, int y, int w, int h);

// ---- text and shapes ----------------------------------------------------------------------

// Text layout of all menus: two-byte UTF-8 (0xC2/0xC3 leads) folded to Latin-1, wrap at the
// right edge back to the starting x, stop before row 240. Glyph pixels in `colour`, the rest of
// each cell restored from current_background.
void ui_draw_text(int x, int y, std::string_view text, uint16_t colour);
// Same layout, every cell painted fully in fg or bg.
void ui_draw_text_opaque(int x, int y, std::string_view text, uint16_t fg, uint16_t bg);
// Same layout, glyph pixels only.
void ui_draw_text_transparent(int x, int y, std::string_view text, uint16_t colour);
// One glyph of the current font at (x, y).
void ui_draw_glyph(int x, int y, uint8_t c, uint16_t fg, uint16_t bg, bool draw_fg, bool draw_bg);
// Columns x..x+w, rows y..y+h (inclusive) filled; with invert, every pixel but the four corners
// XORed with colour, so drawing it twice restores the screen.
void ui_draw_rect(int x, int y, int w, int h, uint16_t colour, bool invert);

// Pads with spaces, or cuts, to exactly n characters. The char* form needs room for n + 1.
void ui_pad_to_width(std::string& text, size_t n);
void ui_pad_to_width(char* text, size_t n);

// Where the main menu's top row leaves room for the title: its value ("Save Screenshot :"'s
// number, 4 characters from x = 120) and one character of space.
inline constexpr int UI_TITLE_LEFT = 120 + 4 * 6 + 6;
// "Game: <name>" in white, right-aligned at x = 300, y = 5, cut to the room from x = `left`
// (a cut name ends in "...").
void ui_draw_game_title(int left = UI_TITLE_LEFT);

// Status message at (x, y) in `colour` (UI_COLOUR_INFO or UI_COLOUR_FAILURE), shown, then one
// second's pause.
void ui_show_message(int x, int y, std::string_view text, uint16_t colour);

// The splash picture and version, twice; then up to 50 button polls, ending early on B or START.
void ui_show_splash();
