#include "frontend/desktop_keys.h"

#include "frontend/display.h"
#include "frontend/input.h"
#include "frontend/pc_keyboard.h"
#include "frontend/save_slots.h"
#include "frontend/screenshot.h"
#include "platform/platform.h"
#include "sound/snd_hub.h"
#include "video/frame_output.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

DesktopKeysState desktop_keys;

namespace {

constexpr uint32_t PAUSE_POLL_MS = 10;
// The notice sits low in the emulated picture, which every render mode redraws on each shown
// frame, so it goes once it is no longer drawn.
constexpr int NOTICE_X = 28;
constexpr int NOTICE_Y = 214;
constexpr const char* PAUSE_TEXT = " Paused - F9 or Pause: go on ";

DesktopKeysState& dk = desktop_keys;

void set_fast_forward(bool on) {
    if (dk.fast_forward == on) return;
    dk.fast_forward = on;
    frame_set_fast_forward(on);
    snd_set_muted(on);
}

void quick_save() {
    frame_capture();  // the thumbnail is taken from the ScreenBuffer
    char text[sizeof dk.notice];
    const bool ok = slot_save(current_slot) == 0;
    std::snprintf(text, sizeof text, ok ? "Saved to slot %d" : "Cannot save slot %d", current_slot);
    desktop_notice(text, ok);
}

void quick_load() {
    char text[sizeof dk.notice];
    bool ok = false;
    if (!slot_in_use(current_slot)) std::snprintf(text, sizeof text, "Slot %d is empty", current_slot);
    else if ((ok = slot_load(current_slot) == 0)) std::snprintf(text, sizeof text, "Loaded slot %d", current_slot);
    else std::snprintf(text, sizeof text, "Cannot load slot %d", current_slot);
    desktop_notice(text, ok);
}

// The picture stays as it was, with the mark over it, and the sound fades out; nothing runs
// until the pause key comes again. Buttons are read (so their state is current afterwards) but
// do nothing.
void pause() {
    PlatSurface* s = plat_display();
    if (!s) return;
    snd_pause();
    // Keys typed while paused are not the machine's; keys held are let go (as for a menu).
    pc_keyboard.live = false;
    pc_keyboard_release_all();
    std::vector<uint16_t> saved(s->pixels, s->pixels + size_t(s->pitch) * s->h);
    const int w = int(std::strlen(PAUSE_TEXT)) * 6;
    ui_draw_text_opaque((s->w - w) / 2, s->h / 2 - 5, PAUSE_TEXT, UI_COLOUR_INFO, UI_COLOUR_BLACK);
    plat_present();
    while (!plat_quit_requested()) {
        PadState pad;
        pad_read(pad);
        if (plat_take_hotkeys().pressed & PLAT_HOTKEY_PAUSE) break;
        plat_delay_ms(PAUSE_POLL_MS);
    }
    std::memcpy(s->pixels, saved.data(), saved.size() * sizeof(uint16_t));
    plat_present();
    pc_keyboard.live = true;
    snd_resume();
}

} // namespace

void desktop_notice(const char* text, bool ok) {
    std::snprintf(dk.notice, sizeof dk.notice, "%s", text);
    dk.notice_ok = ok;
    dk.notice_until_ms = plat_ticks_ms() + DESKTOP_NOTICE_MS;
}

void desktop_draw_notice() {
    if (!dk.notice[0]) return;
    if (int32_t(plat_ticks_ms() - dk.notice_until_ms) >= 0) {
        dk.notice[0] = 0;
        return;
    }
    // A blank cell on either side, so the text stands out of any picture.
    char text[sizeof dk.notice + 2];
    const size_t n = strnlen(dk.notice, sizeof dk.notice);
    text[0] = ' ';
    std::memcpy(text + 1, dk.notice, n);
    text[n + 1] = ' ';
    ui_draw_text_opaque(NOTICE_X, NOTICE_Y, std::string_view(text, n + 2),
                        dk.notice_ok ? UI_COLOUR_INFO : UI_COLOUR_FAILURE, UI_COLOUR_BLACK);
}

void desktop_keys_frame() {
    const PlatHotkeys h = plat_take_hotkeys();
    if (h.pressed & PLAT_HOTKEY_PAUSE) {
        set_fast_forward(false);
        pause();
        return;
    }
    set_fast_forward((h.held & PLAT_HOTKEY_FAST_FORWARD) != 0);
    if (h.pressed & PLAT_HOTKEY_QUICK_SAVE) quick_save();
    if (h.pressed & PLAT_HOTKEY_QUICK_LOAD) quick_load();
    if (h.pressed & PLAT_HOTKEY_SCREENSHOT) {
        dk.shot_pending = true;
        input_state.screenshot_countdown = 1;
    }
}

void desktop_after_flip() {
    if (dk.shot_pending && input_state.screenshot_countdown == 1) {
        dk.shot_pending = false;
        input_state.screenshot_countdown = 0;
        const bool ok = screenshot_take() == 0;
        desktop_notice(ok ? "Screenshot saved" : "Cannot write the screenshot", ok);
    }
    screenshot_frame_shown();
}

void desktop_keys_reset() {
    set_fast_forward(false);
    dk = DesktopKeysState{};
}
