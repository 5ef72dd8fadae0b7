#include "video/frame_output.h"

#include "machine/frontend_hooks.h"
#include "machine/settings.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

alignas(4) uint16_t screen_buffer[SCREEN_W * SCREEN_H];
FramePacing pacing;
RenderTarget render_target = {screen_buffer, SCREEN_W};

namespace {

constexpr int DISPLAY_X = 24;
constexpr int DISPLAY_Y = 6;

uint16_t* display_origin() {
    PlatSurface* s = plat_display();
    return s ? s->pixels + DISPLAY_Y * s->pitch + DISPLAY_X : nullptr;
}

bool direct_mode() { return render_target.pixels != screen_buffer; }

// One row of the picture. Display rows are 4-byte aligned in practice; told so, the compiler
// copies whole words instead of the unaligned stores it uses for an unknown destination.
inline void copy_row(uint16_t* dst, const uint16_t* src) {
    constexpr size_t BYTES = SCREEN_W * sizeof(uint16_t);
    if (((reinterpret_cast<uintptr_t>(dst) | reinterpret_cast<uintptr_t>(src)) & 3) == 0) [[likely]]
        std::memcpy(__builtin_assume_aligned(dst, 4), __builtin_assume_aligned(src, 4), BYTES);
    else
        std::memcpy(dst, src, BYTES);
}

void copy_to_display() {
    PlatSurface* s = plat_display();
    if (!s) return;
    for (int y = 0; y < SCREEN_H; ++y)
        copy_row(s->pixels + (DISPLAY_Y + y) * s->pitch + DISPLAY_X, screen_buffer + y * SCREEN_W);
}

// The whole picture, border included, scaled by the same factor both ways to the display's
// height (228 rows to 240: 272 columns to 286) and centred; nothing is cut and the picture keeps
// its shape. Nearest pixels: one row and one column in 19 is shown twice.
constexpr int FIT_W = (SCREEN_W * PLAT_SCREEN_H + SCREEN_H / 2) / SCREEN_H;
constexpr int FIT_X = (PLAT_SCREEN_W - FIT_W) / 2;
static_assert(FIT_W <= PLAT_SCREEN_W && SCREEN_H <= PLAT_SCREEN_H);

struct FitColumns {
    uint16_t src[FIT_W];
};
constexpr FitColumns make_fit_columns() {
    FitColumns t{};
    for (int x = 0; x < FIT_W; ++x) t.src[x] = uint16_t(x * SCREEN_W / FIT_W);
    return t;
}
constexpr FitColumns FIT_COLUMNS = make_fit_columns();
static_assert(FIT_COLUMNS.src[FIT_W - 1] == SCREEN_W - 1, "the last column is shown");

void fit_to_display() {
    PlatSurface* s = plat_display();
    if (!s) return;
    for (int y = 0; y < PLAT_SCREEN_H; ++y) {
        const uint16_t* src = screen_buffer + (y * SCREEN_H / PLAT_SCREEN_H) * SCREEN_W;
        uint16_t* dst = s->pixels + y * s->pitch;
        // The bars beside the picture are cleared, so nothing drawn there earlier stays.
        std::fill(dst, dst + FIT_X, uint16_t(0));
        for (int x = 0; x < FIT_W; ++x) dst[FIT_X + x] = src[FIT_COLUMNS.src[x]];
        std::fill(dst + FIT_X + FIT_W, dst + PLAT_SCREEN_W, uint16_t(0));
    }
}

} // namespace

void frame_set_render_mode(int mode) {
    settings.msx_render_mode = mode;
    uint16_t* origin = mode <= 0 ? display_origin() : nullptr;
    PlatSurface* s = plat_display();
    render_target = origin ? RenderTarget{origin, s->pitch} : RenderTarget{screen_buffer, SCREEN_W};
}

void frame_capture() {
    if (!direct_mode()) return;
    for (int y = 0; y < SCREEN_H; ++y)
        std::memcpy(screen_buffer + y * SCREEN_W, render_target.pixels + y * render_target.pitch,
                    SCREEN_W * sizeof(uint16_t));
}

void frame_output() {
    frontend_hooks.apply_cheats();

    if (pacing.present_countdown <= 0) {
        // A value from a settings file is not range-checked; a huge one would freeze the display.
        pacing.present_countdown = std::clamp(settings.kiv_skip_max_frame, 0, 25);
        if (settings.msx_render_mode == 1) copy_to_display();
        else if (settings.msx_render_mode >= 2) fit_to_display();
        frontend_hooks.draw_overlays();
        frontend_hooks.flip();
        if (direct_mode()) {
            uint16_t* origin = display_origin();
            if (origin) render_target.pixels = origin;
        }
        frontend_hooks.after_flip();
    } else {
        --pacing.present_countdown;
    }
}

uint32_t frame_pace_period_us(uint32_t frame_us, int32_t limiter) {
    if (limiter <= 0) return 0;
    return std::max(frame_us, uint32_t(1000000 / std::min<int32_t>(limiter, 1000000)));
}

void frame_set_fast_forward(bool on) {
    pacing.fast_forward = on;
    pacing.fast_forward_shown_ms = plat_ticks_ms();
}

bool frame_fast_forward_skips() {
    if (!pacing.fast_forward) return false;
    const uint32_t now = plat_ticks_ms();
    if (now - pacing.fast_forward_shown_ms < FAST_FORWARD_SHOW_MS) return true;
    pacing.fast_forward_shown_ms = now;
    return false;
}

void frame_pace(uint32_t frame_us) {
    // Fast-forward does not wait; when it ends, the deadline is behind and starts again from now.
    const uint32_t period = pacing.fast_forward ? 0 : frame_pace_period_us(frame_us, settings.msx_speed_limiter);
    if (period) {
        // The deadline is kept in microseconds, so whole milliseconds of sleep do not add up to a
        // wrong rate; waking before it by less than a millisecond is made up by the next frame.
        plat_sleep_until_ms(uint32_t(pacing.deadline_us / 1000));
        const uint64_t now = plat_ticks_us();
        pacing.deadline_us += period;
        // Behind (a menu, a slow host): no catching up, the next frame starts from now.
        if (pacing.deadline_us < now) pacing.deadline_us = now + period;
    }

    if (settings.msx_view_fps) {
        ++pacing.fps_count;
        const uint32_t now = plat_ticks_ms();
        if (int32_t(now - pacing.fps_deadline_ms) >= 0) {
            pacing.fps = pacing.fps_count;
            pacing.fps_count = 0;
            pacing.fps_deadline_ms = now + 1000;
        }
    }
}
