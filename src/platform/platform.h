// The platform seam: the only way the program reaches the host's display, buttons, clock and
// sound device. Three backends implement it: SDL2 (window, game controllers, audio device), Linux
// devices without SDL (framebuffer, input event devices, OSS: the handheld's program), and
// headless (an in-memory display, a scripted button source and a virtual clock that moves only
// with the program's own waits and with emulated time, so that every run is deterministic).
// Nothing above this header includes SDL.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// ---- video ----------------------------------------------------------------------------------

inline constexpr int PLAT_SCREEN_W = 320;
inline constexpr int PLAT_SCREEN_H = 240;

// A 16-bit RGB565 pixel surface; pitch is in pixels.
struct PlatSurface {
    uint16_t* pixels = nullptr;
    int w = 0;
    int h = 0;
    int pitch = 0;
};

// Opens the 320x240 RGB565 display. False when no display can be had.
bool plat_video_open();
// The surface the program draws into; valid after plat_video_open succeeded.
PlatSurface* plat_display();
// Shows the display surface.
void plat_present();
// The window's title (UTF-8); backends without a window ignore it.
void plat_set_title(const char* title);
// Colour in the display's pixel format.
inline uint16_t plat_map_rgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}
// Splits a display pixel into 8-bit channels (the low bits replicated from the high ones).
inline void plat_unmap_rgb(uint16_t p, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = static_cast<uint8_t>(((p >> 11) & 0x1F) << 3 | ((p >> 13) & 7));
    g = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2 | ((p >> 9) & 3));
    b = static_cast<uint8_t>((p & 0x1F) << 3 | ((p >> 2) & 7));
}

// A picture loaded from a file, kept as 8-bit RGB triples (row-major, no padding).
struct PlatPicture {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
};
// Loads a PNG picture. False (and `out` untouched) when the file is missing or unreadable.
bool plat_load_picture(const char* path, PlatPicture& out);

// ---- input ----------------------------------------------------------------------------------

// One key event with its Linux input key code (the handheld's buttons send these). A desktop
// keyboard's key also carries its position as a USB keyboard usage id (0: none, as from the
// handheld's buttons and game controllers); its code is -1 when it is not one of the buttons.
struct PlatKeyEvent {
    bool down = false;
    int code = 0;
    int host_key = 0;
};
// Takes one pending key event; false when none is pending.
bool plat_poll_key(PlatKeyEvent& ev);
// Takes the oldest file dropped on the window that the program has not taken yet (the events are
// gathered while plat_poll_key reads the host's queue); false when none is waiting. Only the SDL
// backend has a window to drop on; the headless one plays its scripted drops.
bool plat_take_dropped_file(std::string& path);

// ---- desktop hotkeys -------------------------------------------------------------------------

// Keys of a desktop keyboard that act on the program rather than on the machine. Only the SDL
// backend has them (F6 quick save, F7 quick load, F8 screenshot, F9 and Pause pause, F12 fast
// forward while held; F11 and Alt+Enter toggle fullscreen inside the backend); the handheld's
// backend reports none, and the headless one those its script names.
inline constexpr uint32_t PLAT_HOTKEY_FAST_FORWARD = 0x01;
inline constexpr uint32_t PLAT_HOTKEY_PAUSE = 0x02;
inline constexpr uint32_t PLAT_HOTKEY_SCREENSHOT = 0x04;
inline constexpr uint32_t PLAT_HOTKEY_QUICK_SAVE = 0x08;
inline constexpr uint32_t PLAT_HOTKEY_QUICK_LOAD = 0x10;

struct PlatHotkeys {
    uint32_t held = 0;     // down now
    uint32_t pressed = 0;  // went down since the last call
};
// The hotkeys seen by the key polls so far (plat_poll_key takes their events from the host's
// queue); `pressed` starts afresh after each call.
PlatHotkeys plat_take_hotkeys();

// ---- time -----------------------------------------------------------------------------------

uint32_t plat_ticks_ms();             // milliseconds since start
uint64_t plat_ticks_us();             // microseconds since start
void plat_delay_ms(uint32_t ms);      // sleep for ms
void plat_sleep_until_ms(uint32_t t); // sleep until plat_ticks_ms() >= t
// Called once per emulated frame with its length in microseconds of emulated time. The headless
// clock advances by it; the SDL backend ignores it.
void plat_emulated_frame(uint32_t frame_us);
// The date and time of day the machine's clock chip shows: seconds since 1970-01-01 00:00 on a
// calendar without time zone (the digits of a wall clock, counted as if they were UTC). The SDL
// and Linux device backends read the host's clock in its local zone; the headless one counts
// from a fixed date by the virtual clock, so a run's bytes never depend on the host's clock.
time_t plat_local_time();

// ---- audio ----------------------------------------------------------------------------------

inline constexpr int PLAT_AUDIO_RATE = 44100;
inline constexpr int PLAT_AUDIO_FRAMES = 512;

// Fills `frames` stereo frames (interleaved signed 16-bit, left first) into `stream`.
using PlatAudioCallback = void (*)(void* user, int16_t* stream, int frames);

// Opens the sound device (44100 Hz, signed 16-bit stereo, 512-frame buffers) paused.
// On success *granted_frames holds the buffer size the device really uses.
bool plat_audio_open(PlatAudioCallback cb, void* user, int* granted_frames);
void plat_audio_pause(bool pause);
void plat_audio_lock();
void plat_audio_unlock();
void plat_audio_close();
// Whether the callback runs on a thread of its own, in real time (false: the headless clock
// calls it as virtual time passes).
bool plat_audio_threaded();
// Adds `src` into `dst` at `volume` (0..128), saturating: the device's own mixing rule.
void plat_mix_audio(int16_t* dst, const int16_t* src, int samples, int volume);

// Sets the hardware output level (OSS: left in the low byte, right in the next). Failures are
// ignored; the headless backend keeps no device.
void plat_mixer_write_volume(int32_t value);

// ---- lifetime -------------------------------------------------------------------------------

// True once the host asked the program to end (window closed, or the headless run reached its
// end); the machine's frame tick and every waiting loop look at it.
bool plat_quit_requested();
// Releases the host's media layer.
void plat_quit();
