// The desktop's keys and game-controller buttons reach the program as the handheld's buttons.
#include "frontend/input.h"
#include "platform/platform.h"
#include "frontend/pc_keyboard.h"
#include "platform/sdl2_keys.h"

#include <gtest/gtest.h>

namespace {

// Checks how SDL's scancodes and controller buttons are translated for the rest of the program. A
// key can take three separate routes: to a key code that pad_bit_for_key turns into a button bit,
// to a hotkey value, and to an id that pc_key_position turns into a row and mask of the MSX
// keyboard. An input with no match gives -1 as a key code but 0 as a hotkey or an id. The tests
// call these translations directly, without a window or an event loop.
TEST(SdlKeys, KeyboardAndControllerGiveTheTwelveButtons) {
    struct Case {
        SDL_Scancode key;
        SDL_GameControllerButton button;
        uint32_t bit;
    };
    const Case cases[] = {
        {SDL_SCANCODE_UP, SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP},
        {SDL_SCANCODE_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT},
        {SDL_SCANCODE_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
        {SDL_SCANCODE_LEFT, SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT},
        {SDL_SCANCODE_SPACE, SDL_CONTROLLER_BUTTON_X, PAD_X},
        {SDL_SCANCODE_LCTRL, SDL_CONTROLLER_BUTTON_A, PAD_A},
        {SDL_SCANCODE_LALT, SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_SCANCODE_LSHIFT, SDL_CONTROLLER_BUTTON_Y, PAD_Y},
        {SDL_SCANCODE_ESCAPE, SDL_CONTROLLER_BUTTON_BACK, PAD_SELECT},
        {SDL_SCANCODE_RETURN, SDL_CONTROLLER_BUTTON_START, PAD_START},
        {SDL_SCANCODE_TAB, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LTRIGGER},
        {SDL_SCANCODE_BACKSPACE, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RTRIGGER},
    };
    for (const Case& c : cases) {
        // Both devices must end on the same bit: Space and the controller's X, for example, both
        // have to come out as PAD_X after the two translations.
        EXPECT_EQ(pad_bit_for_key(sdl_scancode_to_key_code(c.key)), c.bit) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(pad_bit_for_key(sdl_controller_button_to_key_code(c.button)), c.bit) << int(c.button);
    }
}

TEST(SdlKeys, OtherKeysAreNotButtons) {
    // Right Ctrl and keypad Enter are close relatives of Left Ctrl and Return, which are buttons,
    // so a translation that lumped such pairs together would fail here.
    for (SDL_Scancode k : {SDL_SCANCODE_A, SDL_SCANCODE_RCTRL, SDL_SCANCODE_F1, SDL_SCANCODE_KP_ENTER})
        EXPECT_EQ(sdl_scancode_to_key_code(k), -1) << SDL_GetScancodeName(k);
    EXPECT_EQ(sdl_controller_button_to_key_code(SDL_CONTROLLER_BUTTON_GUIDE), -1);
    EXPECT_EQ(sdl_controller_button_to_key_code(SDL_CONTROLLER_BUTTON_LEFTSTICK), -1);
}

// The hotkeys are keys no button and no MSX key uses; the button keys and F1-F5 stay the machine's.
TEST(SdlKeys, HotkeysTakeOnlyTheirOwnKeys) {
    struct Case {
        SDL_Scancode key;
        uint32_t hotkey;
    };
    const Case cases[] = {
        {SDL_SCANCODE_F6, PLAT_HOTKEY_QUICK_SAVE},    {SDL_SCANCODE_F7, PLAT_HOTKEY_QUICK_LOAD},
        {SDL_SCANCODE_F8, PLAT_HOTKEY_SCREENSHOT},    {SDL_SCANCODE_F9, PLAT_HOTKEY_PAUSE},
        {SDL_SCANCODE_PAUSE, PLAT_HOTKEY_PAUSE},      {SDL_SCANCODE_F12, PLAT_HOTKEY_FAST_FORWARD},
        {SDL_SCANCODE_F11, 0},  // fullscreen, inside the backend
        {SDL_SCANCODE_F5, 0},     {SDL_SCANCODE_TAB, 0}, {SDL_SCANCODE_RETURN, 0}, {SDL_SCANCODE_A, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sdl_scancode_to_hotkey(c.key), c.hotkey) << SDL_GetScancodeName(c.key);
        // Tab and Return have hotkey 0 here but are buttons, so the absence of a key code can be
        // demanded just of the rows with a hotkey.
        if (c.hotkey) {
            EXPECT_EQ(sdl_scancode_to_key_code(c.key), -1) << SDL_GetScancodeName(c.key);
        }
    }
}

// Every keyboard key also carries its place for the MSX keyboard: the key-board page's ids, the
// same whether or not the key is a button.
TEST(SdlKeys, KeysCarryTheirPlaceForTheMsxKeyboard) {
    const PcKeyPosition a = pc_key_position(sdl_scancode_to_host_key(SDL_SCANCODE_A));
    EXPECT_EQ(a.row, 2);
    // The mask has a single bit set: 0x40 is bit 6, so A sits at row 2, bit 6.
    EXPECT_EQ(a.mask, 0x40);
    const PcKeyPosition space = pc_key_position(sdl_scancode_to_host_key(SDL_SCANCODE_SPACE));
    EXPECT_EQ(space.row, 8);
    EXPECT_EQ(space.mask, 0x01);
    // Right Shift is not in the button table above while Space is, yet both have a place in the
    // matrix.
    const PcKeyPosition rshift = pc_key_position(sdl_scancode_to_host_key(SDL_SCANCODE_RSHIFT));
    EXPECT_EQ(rshift.row, 6);
    EXPECT_EQ(rshift.mask, 0x01);
    EXPECT_TRUE(pc_key_is_mode_toggle(sdl_scancode_to_host_key(SDL_SCANCODE_SCROLLLOCK)));
    EXPECT_TRUE(pc_key_is_mode_toggle(sdl_scancode_to_host_key(SDL_SCANCODE_APPLICATION)));
    for (SDL_Scancode k : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_MODE, SDL_SCANCODE_AUDIONEXT})
        EXPECT_EQ(sdl_scancode_to_host_key(k), 0) << int(k);
}

} // namespace
