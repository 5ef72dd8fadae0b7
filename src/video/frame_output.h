// Frame output: the ScreenBuffer the renderers draw into, the render modes that bring it to the
// 320x240 display, the frame skip, and the pacing of the emulation (speed limiter, fps counter).
#pragma once

#include "video/render.h"

#include <cstdint>

// The emulated picture: 272 x 228 display pixels, pitch 272; also the source of screenshots and
// slot thumbnails.
extern uint16_t screen_buffer[SCREEN_W * SCREEN_H];

struct FramePacing {
    uint64_t deadline_us;    // next speed-limiter deadline
    uint32_t fps_deadline_ms;
    int fps_count;
    int fps;                 // last measured emulated frames per second
    int present_countdown;   // frames still skipped before the next one is shown
    bool fast_forward;       // no waiting; frames drawn only as often as FAST_FORWARD_SHOW_MS
    uint32_t fast_forward_shown_ms;  // tick count when fast-forward last drew a frame
};
extern FramePacing pacing;

// Mode 0 or below draws straight into the display surface at (24, 6); anything else into the
// ScreenBuffer. Stores the mode in the settings.
void frame_set_render_mode(int mode);
// In the direct mode, copies the picture from the display into the ScreenBuffer, so menus and
// thumbnails always find the last picture there.
void frame_capture();
// Called at the start of each frame that follows a drawn frame.
void frame_output();
// The real time an emulated frame of `frame_us` takes under the speed limiter: at least its
// emulated length (so a 50 Hz machine runs at 50 frames a second) and at least 1/limiter
// seconds; 0 (no pacing) when the limiter is off.
uint32_t frame_pace_period_us(uint32_t frame_us, int32_t limiter);
// Fast-forward (the desktop's key held): the speed limiter stops waiting, and of the frames that
// would be drawn only one per FAST_FORWARD_SHOW_MS of real time is, so the emulation runs as
// fast as the host allows instead of drawing pictures nobody can see.
inline constexpr uint32_t FAST_FORWARD_SHOW_MS = 20;
void frame_set_fast_forward(bool on);
// At the start of a frame that would be drawn: true when fast-forward skips drawing it.
bool frame_fast_forward_skips();
// Called at the start of every emulated frame, `frame_us` long: waits for the speed limiter's
// deadline and counts the frame for the fps display.
void frame_pace(uint32_t frame_us);
