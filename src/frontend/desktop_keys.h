// The desktop's hotkeys during emulation: fast-forward while held, pause, screenshot, quick save
// and quick load of the current slot, each with a short notice over the picture. They come from
// the platform (plat_take_hotkeys), so a backend without a desktop keyboard (the handheld)
// never triggers them.
#pragma once

#include <cstdint>

inline constexpr uint32_t DESKTOP_NOTICE_MS = 2000;  // how long a notice stays on the picture

struct DesktopKeysState {
    bool fast_forward = false;
    bool shot_pending = false;     // the screenshot key asked for the next shown frame
    uint32_t notice_until_ms = 0;  // the notice shows while the tick count is before this
    bool notice_ok = true;         // success in yellow, failure in red
    char notice[48] = {};
};
extern DesktopKeysState desktop_keys;

// Once per emulated frame from the input module: acts on the hotkeys pressed since the last
// frame; the pause key stops here until it is pressed again (or the program is to end).
void desktop_keys_frame();
// A notice over the picture for DESKTOP_NOTICE_MS: in yellow when `ok`, else in red.
void desktop_notice(const char* text, bool ok);
// The notice, if one is due; called with the overlays of every shown frame.
void desktop_draw_notice();
// After every shown frame: the screenshot the key asked for (with its notice), then the
// screenshot countdown of the button hotkey.
void desktop_after_flip();
// Fast-forward off, no notice, no pending screenshot.
void desktop_keys_reset();
