// SDL2 backend: window, buttons, clock and sound device of the desktop and the handheld.
#include "platform/platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace {
bool sdl_ready = false;
bool quit = false;
} // namespace

bool plat_video_open() {
    // The window and its renderer are not built yet; report that no display exists.
    std::fprintf(stderr, "pocketmsx: the SDL2 display is not available in this build yet\n");
    return false;
}

PlatSurface* plat_display() { return nullptr; }
void plat_present() {}
bool plat_load_picture(const char*, PlatPicture&) { return false; }

bool plat_poll_key(PlatKeyEvent&) {
    if (!sdl_ready) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_QUIT) quit = true;
    return false;
}

uint32_t plat_ticks_ms() { return SDL_GetTicks(); }
uint64_t plat_ticks_us() { return uint64_t(SDL_GetTicks()) * 1000; }
void plat_delay_ms(uint32_t ms) { SDL_Delay(ms); }
void plat_sleep_until_ms(uint32_t t) {
    const uint32_t now = SDL_GetTicks();
    if (int32_t(t - now) > 0) SDL_Delay(t - now);
}
void plat_emulated_frame(uint32_t) {}

bool plat_audio_open(PlatAudioCallback, void*, int*) { return false; }
void plat_audio_pause(bool) {}
void plat_audio_lock() {}
void plat_audio_unlock() {}
void plat_audio_close() {}

void plat_mix_audio(int16_t* dst, const int16_t* src, int samples, int volume) {
    SDL_MixAudioFormat(reinterpret_cast<Uint8*>(dst), reinterpret_cast<const Uint8*>(src), AUDIO_S16SYS,
                       Uint32(samples * 2), std::clamp(volume, 0, SDL_MIX_MAXVOLUME));
}

bool plat_quit_requested() { return quit; }
void plat_quit() {
    if (sdl_ready) SDL_Quit();
    sdl_ready = false;
}
