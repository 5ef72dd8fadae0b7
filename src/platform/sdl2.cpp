// SDL2 backend: a resizable window (3x by default, integer scaling, nearest filtering), the
// keyboard and every game controller as the handheld's twelve buttons (every keyboard key also
// reported by its position, for the MSX keyboard), PNG pictures through
// SDL_image, and the audio device.
#include "platform/host_clock.h"
#include "platform/platform.h"

#include "machine/regular_file.h"
#include "platform/oss_mixer.h"
#include "platform/sdl2_keys.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Window pixels per picture pixel at first opening: 320x240 times 3 gives a 960x720 window.
constexpr int DEFAULT_SCALE = 3;

// All the state this backend keeps, in one instance. The main program's calls and the audio thread
// both reach it, the latter only for `audio_cb` and `audio_user`.
struct SdlState {
    // True from a successful plat_video_open until plat_quit; display, presenting and polling do
    // nothing useful while it is false.
    bool video = false;
    bool quit = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Sized once and never resized, so the pointer that `surface` holds into it stays valid.
    std::vector<uint16_t> pixels = std::vector<uint16_t>(PLAT_SCREEN_W * PLAT_SCREEN_H, 0);
    PlatSurface surface;
    std::vector<SDL_GameController*> controllers;
    std::deque<std::string> dropped;  // files dropped on the window, not yet taken
    std::string title = "PocketMSX";

    PlatHotkeys hotkeys;
    bool enter_swallowed = false;  // the Enter of Alt+Enter: its release is not a button either

    // 0 means no open device, which is also what SDL returns when opening fails.
    SDL_AudioDeviceID audio = 0;
    PlatAudioCallback audio_cb = nullptr;
    void* audio_user = nullptr;
};

SdlState sdl;

// Takes a device index, not an instance id. Joysticks that SDL has no controller mapping for are
// passed over.
void open_controller(int index) {
    if (!SDL_IsGameController(index)) return;
    if (SDL_GameController* c = SDL_GameControllerOpen(index)) sdl.controllers.push_back(c);
}

// Takes the instance id, which is what a removal event carries, so each open controller is asked
// for its own. Returning right after the erase matters, since the erase invalidates the iterator.
void close_controller(SDL_JoystickID id) {
    for (auto it = sdl.controllers.begin(); it != sdl.controllers.end(); ++it)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == id) {
            SDL_GameControllerClose(*it);
            sdl.controllers.erase(it);
            return;
        }
}

// Runs on SDL's audio thread. The buffer is silenced first because SDL does not clear it, so a
// callback that mixes in or writes less leaves no noise. A stereo frame is 4 bytes: 2048 bytes
// make 512 frames.
void audio_trampoline(void*, Uint8* stream, int len) {
    std::memset(stream, 0, size_t(len));
    if (sdl.audio_cb) sdl.audio_cb(sdl.audio_user, reinterpret_cast<int16_t*>(stream), len / 4);
}

void toggle_fullscreen() {
    if (!sdl.window) return;
    // Kept between calls: the size is noted on the way into fullscreen and used on the way out.
    // Zero means fullscreen was never entered from here.
    static int windowed_w = 0, windowed_h = 0;
    const bool full = (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (!full) SDL_GetWindowSize(sdl.window, &windowed_w, &windowed_h);
    SDL_SetWindowFullscreen(sdl.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Back at the size it had: a display without a window manager never tells the window.
    if (full && windowed_w > 0) SDL_SetWindowSize(sdl.window, windowed_w, windowed_h);
}

// The desktop's own keys, taken before the buttons: true when the event was one of them.
// Fullscreen is the window's business and toggles here; the others are kept for
// plat_take_hotkeys.
bool take_hotkey(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    const SDL_Scancode sc = k.keysym.scancode;
    if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) {
        if (down && (k.keysym.mod & KMOD_ALT)) {
            if (!k.repeat) toggle_fullscreen();
            // Set on repeats too, and cleared only by the release. If Alt is let go before Enter,
            // the release no longer carries the Alt modifier, and this flag is what keeps it from
            // arriving as a START release without a press.
            sdl.enter_swallowed = true;
            return true;
        }
        if (!down && sdl.enter_swallowed) {
            sdl.enter_swallowed = false;
            return true;
        }
        return false;
    }
    const uint32_t bit = sdl_scancode_to_hotkey(sc);
    // F11 has no bit in the hotkey table, so it must be caught before the zero test below, which
    // would pass it on as an ordinary key.
    if (sc == SDL_SCANCODE_F11) {
        if (down && !k.repeat) toggle_fullscreen();
        return true;
    }
    if (!bit) return false;
    // A repeat is still swallowed, but must not set `pressed` again, or holding F6 would ask for
    // one save after another.
    if (k.repeat) return true;
    if (down) {
        sdl.hotkeys.held |= bit;
        // Only plat_take_hotkeys clears this, so a quick tap is not lost: F6 pressed and released
        // between two calls gives held 0 and pressed 0x08.
        sdl.hotkeys.pressed |= bit;
    } else {
        sdl.hotkeys.held &= ~bit;
    }
    return true;
}

} // namespace

uint32_t sdl_scancode_to_hotkey(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_F6: return PLAT_HOTKEY_QUICK_SAVE;
    case SDL_SCANCODE_F7: return PLAT_HOTKEY_QUICK_LOAD;
    case SDL_SCANCODE_F8: return PLAT_HOTKEY_SCREENSHOT;
    case SDL_SCANCODE_F9:
    case SDL_SCANCODE_PAUSE: return PLAT_HOTKEY_PAUSE;
    case SDL_SCANCODE_F12: return PLAT_HOTKEY_FAST_FORWARD;
    default: return 0;
    }
}

// The copy is taken before `pressed` is cleared; `held` stays, as it follows the keys themselves.
PlatHotkeys plat_take_hotkeys() {
    const PlatHotkeys h = sdl.hotkeys;
    sdl.hotkeys.pressed = 0;
    return h;
}

// Linux input key codes for the twelve buttons, -1 for every other key. The controller table below
// gives the same codes, so Up on the keyboard and on the D-pad both arrive as 103.
int sdl_scancode_to_key_code(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_UP: return 103;
    case SDL_SCANCODE_RIGHT: return 106;
    case SDL_SCANCODE_DOWN: return 108;
    case SDL_SCANCODE_LEFT: return 105;
    case SDL_SCANCODE_SPACE: return 57;      // X
    case SDL_SCANCODE_LCTRL: return 29;      // A
    case SDL_SCANCODE_LALT: return 56;       // B
    case SDL_SCANCODE_LSHIFT: return 42;     // Y
    case SDL_SCANCODE_ESCAPE: return 1;      // SELECT
    case SDL_SCANCODE_RETURN: return 28;     // START
    case SDL_SCANCODE_TAB: return 15;        // left trigger
    case SDL_SCANCODE_BACKSPACE: return 14;  // right trigger
    default: return -1;
    }
}

// SDL numbers its scancodes by the USB keyboard usage page.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_SCROLLLOCK == 0x47 && SDL_SCANCODE_APPLICATION == 0x65 &&
              SDL_SCANCODE_RGUI == 0xE7);

// Inside the range the scancode is already the usage id: A gives 4, Right GUI 231. Values outside
// it, such as SDL's media keys, give 0, meaning no position.
int sdl_scancode_to_host_key(SDL_Scancode sc) {
    return sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_RGUI ? int(sc) : 0;
}

int sdl_controller_button_to_key_code(SDL_GameControllerButton b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return 103;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 106;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 108;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 105;
    case SDL_CONTROLLER_BUTTON_X: return 57;
    case SDL_CONTROLLER_BUTTON_A: return 29;
    case SDL_CONTROLLER_BUTTON_B: return 56;
    case SDL_CONTROLLER_BUTTON_Y: return 42;
    case SDL_CONTROLLER_BUTTON_BACK: return 1;
    case SDL_CONTROLLER_BUTTON_START: return 28;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 15;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 14;
    default: return -1;
    }
}

// Opens everything or nothing: on failure the pieces already made are destroyed and SDL is shut
// down, so a later call can start afresh. A call while open changes nothing.
bool plat_video_open() {
    if (sdl.video) return true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "pocketmsx: cannot open a display: %s\n", SDL_GetError());
        return false;
    }
    // SDL reads this hint when a texture is created, so it has to be set before the texture below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest: sharp pixels at any scale
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    sdl.window = SDL_CreateWindow(sdl.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  PLAT_SCREEN_W * DEFAULT_SCALE, PLAT_SCREEN_H * DEFAULT_SCALE,
                                  SDL_WINDOW_RESIZABLE);
    if (sdl.window) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
    // Second try with the software renderer, for hosts where no default renderer can be had.
    if (sdl.window && !sdl.renderer) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (sdl.renderer)
        sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                        PLAT_SCREEN_W, PLAT_SCREEN_H);
    // One test covers all three steps, since without a window or renderer the texture stays null.
    if (!sdl.texture) {
        std::fprintf(stderr, "pocketmsx: cannot open a window: %s\n", SDL_GetError());
        if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
        if (sdl.window) SDL_DestroyWindow(sdl.window);
        sdl.renderer = nullptr;
        sdl.window = nullptr;
        SDL_Quit();
        return false;
    }
    SDL_RenderSetLogicalSize(sdl.renderer, PLAT_SCREEN_W, PLAT_SCREEN_H);
    // Whole-number scaling only: a 1000x800 window shows the picture at 3x, 960x720, with black
    // bars of 20 pixels at the sides and 40 above and below.
    SDL_RenderSetIntegerScale(sdl.renderer, SDL_TRUE);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_GameControllerEventState(SDL_ENABLE);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) open_controller(i);
    sdl.surface = PlatSurface{sdl.pixels.data(), PLAT_SCREEN_W, PLAT_SCREEN_H, PLAT_SCREEN_W};
    sdl.video = true;
    return true;
}

PlatSurface* plat_display() { return sdl.video ? &sdl.surface : nullptr; }

void plat_set_title(const char* title) {
    // Kept even before there is a window, as plat_video_open creates the window with it. Null
    // becomes an empty title.
    sdl.title = title ? title : "";
    if (sdl.window) SDL_SetWindowTitle(sdl.window, sdl.title.c_str());
}

bool plat_take_dropped_file(std::string& path) {
    if (sdl.dropped.empty()) return false;
    path = std::move(sdl.dropped.front());
    sdl.dropped.pop_front();
    return true;
}

void plat_present() {
    if (!sdl.video) return;
    // SDL wants the pitch in bytes, 640, where the surface counts it in pixels, 320.
    SDL_UpdateTexture(sdl.texture, nullptr, sdl.pixels.data(), PLAT_SCREEN_W * int(sizeof(uint16_t)));
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    // Paints the bars around the scaled picture, which the copy below does not cover.
    SDL_RenderClear(sdl.renderer);
    SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
    SDL_RenderPresent(sdl.renderer);
}

bool plat_load_picture(const char* path, PlatPicture& out) {
    // A FIFO or device where a picture is expected is refused, never waited on.
    FILE* file = open_regular(path, "rb");
    if (!file) return false;
    // From here the stream owns the file and closes it with itself; only when the stream cannot be
    // made is the file closed by hand.
    SDL_RWops* rw = SDL_RWFromFP(file, SDL_TRUE);
    if (!rw) {
        std::fclose(file);
        return false;
    }
    // The 1 makes SDL_image close the stream, and the file with it, whether or not loading
    // succeeds.
    SDL_Surface* loaded = IMG_Load_RW(rw, 1);
    if (!loaded) return false;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    if (!rgb) return false;
    PlatPicture pic;
    pic.w = rgb->w;
    pic.h = rgb->h;
    pic.rgb.resize(size_t(pic.w) * pic.h * 3);
    SDL_LockSurface(rgb);
    // Copied line by line because SDL may pad its lines: 5 pixels take 15 bytes, but the surface
    // line can be 16. The result has no padding.
    for (int y = 0; y < pic.h; ++y)
        std::memcpy(&pic.rgb[size_t(y) * pic.w * 3], static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch,
                    size_t(pic.w) * 3);
    SDL_UnlockSurface(rgb);
    SDL_FreeSurface(rgb);
    out = std::move(pic);
    return true;
}

// Handles queued events until one is a key to report, then returns with the rest still queued.
// Quit requests, hotkeys, dropped files, controller changes and window redraws are all noticed
// only here, so waiting loops have to keep calling it.
bool plat_poll_key(PlatKeyEvent& ev) {
    if (!sdl.video) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: sdl.quit = true; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Before the repeat test and the button table, so that Alt+Enter does not also arrive
            // as START.
            if (take_hotkey(e.key)) break;
            if (e.key.repeat) break;
            const int code = sdl_scancode_to_key_code(e.key.keysym.scancode);
            const int host_key = sdl_scancode_to_host_key(e.key.keysym.scancode);
            // A key is reported when either number is known: F1 is no button but has a position,
            // so it goes out with code -1 and host_key 58.
            if (code < 0 && host_key == 0) break;
            ev = PlatKeyEvent{e.type == SDL_KEYDOWN, code, host_key};
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int code = sdl_controller_button_to_key_code(SDL_GameControllerButton(e.cbutton.button));
            if (code < 0) break;
            // host_key keeps its default 0, as a controller button has no keyboard position.
            ev = PlatKeyEvent{e.type == SDL_CONTROLLERBUTTONDOWN, code};
            return true;
        }
        case SDL_DROPFILE:
            if (e.drop.file) {
                // Copied first, because the string belongs to the receiver of the event and is
                // freed next.
                sdl.dropped.emplace_back(e.drop.file);
                SDL_free(e.drop.file);
            }
            break;
        // `which` is a device index here but an instance id in the removal event, as the two
        // helpers expect.
        case SDL_CONTROLLERDEVICEADDED: open_controller(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: close_controller(e.cdevice.which); break;
        case SDL_WINDOWEVENT:
            // A key held while the window loses the focus sends no release.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) sdl.hotkeys.held = 0;
            // The picture is redrawn at the new size on the next frame; a menu waiting for a
            // button would otherwise show a stale window until then.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                plat_present();
            break;
        default: break;
        }
    }
    return false;
}

uint32_t plat_ticks_ms() { return SDL_GetTicks(); }
// Moves in steps of 1000, as SDL's count is in milliseconds. The 64-bit count does not wrap as the
// 32-bit one does after about 49 days.
uint64_t plat_ticks_us() { return SDL_GetTicks64() * 1000; }
void plat_delay_ms(uint32_t ms) { SDL_Delay(ms); }
void plat_sleep_until_ms(uint32_t t) {
    const uint32_t now = SDL_GetTicks();
    // The signed difference survives the counter's wrap: now 0xFFFFFFFB and t 5 give 10 ms to
    // wait, while now 100 and t 90 give -10 and no wait. It holds for times less than about 24
    // days apart.
    if (int32_t(t - now) > 0) SDL_Delay(t - now);
}
void plat_emulated_frame(uint32_t) {}
time_t plat_local_time() { return host_local_time(); }

// SDL opens the device paused, so nothing is heard until plat_audio_pause(false). A call while a
// device is open returns true and keeps the first callback.
bool plat_audio_open(PlatAudioCallback cb, void* user, int* granted_frames) {
    if (sdl.audio) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "pocketmsx: no sound: %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = PLAT_AUDIO_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = PLAT_AUDIO_FRAMES;
    want.callback = audio_trampoline;
    SDL_AudioSpec have{};
    sdl.audio_cb = cb;
    sdl.audio_user = user;
    // Rate, format and channels are ours to rely on; only the buffer size may differ.
    sdl.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (!sdl.audio) {
        std::fprintf(stderr, "pocketmsx: no sound: %s\n", SDL_GetError());
        sdl.audio_cb = nullptr;
        return false;
    }
    if (granted_frames) *granted_frames = have.samples;
    return true;
}

void plat_audio_pause(bool pause) {
    if (sdl.audio) SDL_PauseAudioDevice(sdl.audio, pause ? 1 : 0);
}
// While held, SDL does not run the callback, so data shared with it can be changed. Each lock
// needs its unlock, and without a device both do nothing.
void plat_audio_lock() {
    if (sdl.audio) SDL_LockAudioDevice(sdl.audio);
}
void plat_audio_unlock() {
    if (sdl.audio) SDL_UnlockAudioDevice(sdl.audio);
}
bool plat_audio_threaded() { return true; }
void plat_audio_close() {
    // Closing the device ends the callback's calls, so the callback is cleared only afterwards.
    if (sdl.audio) SDL_CloseAudioDevice(sdl.audio);
    sdl.audio = 0;
    sdl.audio_cb = nullptr;
}

// `samples` counts single 16-bit values, not stereo frames: 512 frames are 1024 samples, or 2048
// bytes. Volume is held to 0..128, 128 being full.
void plat_mix_audio(int16_t* dst, const int16_t* src, int samples, int volume) {
    SDL_MixAudioFormat(reinterpret_cast<Uint8*>(dst), reinterpret_cast<const Uint8*>(src), AUDIO_S16SYS,
                       Uint32(samples * 2), std::clamp(volume, 0, SDL_MIX_MAXVOLUME));
}

void plat_mixer_write_volume(int32_t value) {
    plat_oss_write_volume("/dev/mixer", value);
}

bool plat_quit_requested() { return sdl.quit; }

// Audio stops first, so no callback runs during the rest. Then texture, renderer and window go in
// the reverse order of their making, and SDL itself last. The cleared pointers make a second call
// harmless.
void plat_quit() {
    plat_audio_close();
    for (SDL_GameController* c : sdl.controllers) SDL_GameControllerClose(c);
    sdl.controllers.clear();
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    sdl.texture = nullptr;
    sdl.renderer = nullptr;
    sdl.window = nullptr;
    if (sdl.video) SDL_Quit();
    sdl.video = false;
}
