// The on-screen keyboard: a 3x3 grid of cells over the screen; the direction pad picks a cell,
// each face button types one of its four characters, LTRIGGER switches between the letters and
// the numbers/functions layouts and a held RTRIGGER gives the shifted variant.
#pragma once

#include <cstdint>
#include <string>

// Where the callers put it, as offsets from the default corner (display width - 150,
// display height - 150).
inline constexpr int OSK_EMULATION_DX = -30, OSK_EMULATION_DY = -75;
inline constexpr int OSK_FILE_REQUESTER_DX = 0, OSK_FILE_REQUESTER_DY = -90;
inline constexpr int OSK_KEYBOARD_MENU_DX = -10, OSK_KEYBOARD_MENU_DY = -50;
inline constexpr int OSK_EDITOR_DX = 0, OSK_EDITOR_DY = 0;

// Control codes the layouts type (below 32); the character table turns them into keys.
inline constexpr int OSK_CODE_CTRL = 3, OSK_CODE_DELETE = 9, OSK_CODE_ESC = 11, OSK_CODE_F0 = 12,
                     OSK_CODE_SHIFT = 22, OSK_CODE_RETURN = 23, OSK_CODE_TAB = 24, OSK_CODE_CAPSLOCK = 26,
                     OSK_CODE_HOME = 28;

// Button order within a cell.
enum OskButton { OSK_X = 0, OSK_Y = 1, OSK_B = 2, OSK_A = 3 };

struct OskState {
    int layout = 0;         // 0 letters, 1 numbers/functions
    bool shifted = false;   // RTRIGGER held
    int column = 1, row = 1;
    uint32_t held_other = 0;  // buttons other than the pad and RTRIGGER down at the last step
    bool needs_redraw = false;
    int origin_x = 170, origin_y = 90;
};
extern OskState osk;

// The character of (layout, shifted, row, column, button); 0 types nothing.
int osk_char(int layout, int shifted, int row, int column, int button);

// Lists the skins under "./graphics/" (once) and loads the twelve pictures of the selected one.
// A missing skin directory or picture is fatal: the message is written and the program ends
// with status 1.
bool osk_load_skin();
// Frees the pictures, selects skin `index` and loads it.
void osk_next_skin(int index);
int osk_skin_count();
int osk_skin_index();                  // the selected skin
const std::string& osk_skin_name(int index);  // with its trailing "/"

void osk_place(int dx, int dy);
// One step of interpretation: 0 nothing, 1 SELECT (close; during emulation open the main menu),
// 2 START (close), or a character code (3 and above).
int osk_navigate(uint32_t buttons);
void osk_draw();
