// How the desktop's keys and game controllers become the handheld's buttons: each is translated
// to the Linux input key code the handheld's button sends.
#pragma once

#include <SDL.h>

#include <cstdint>

// Linux key code for a keyboard scancode, or -1 when the key is not one of the twelve buttons.
int sdl_scancode_to_key_code(SDL_Scancode sc);
// USB keyboard usage id of a keyboard scancode (the position the MSX keyboard is mapped by), or
// 0 for a scancode outside the keyboard page.
int sdl_scancode_to_host_key(SDL_Scancode sc);
// Linux key code for a game-controller button, or -1 when it maps to none.
int sdl_controller_button_to_key_code(SDL_GameControllerButton b);
// The desktop hotkey (PLAT_HOTKEY_... of platform.h) of a keyboard scancode, or 0. F11 and
// Alt+Enter, the fullscreen toggle, stay inside the backend.
uint32_t sdl_scancode_to_hotkey(SDL_Scancode sc);
