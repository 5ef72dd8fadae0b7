// The on-screen keyboard: its layouts, the button interpretation, skins and their pictures,
// placing and drawing; and the keyboard typing into a running MSX program through the whole
// program on the headless backend.
#include "frontend/display.h"
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/osk.h"
#include "platform/headless.h"
#include "platform/png_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Kept out of the header: loading without the fatal ending, and back to the start-up state.
int osk_try_load_skin(std::string& detail);
void osk_forget_skins();

namespace {

namespace fs = std::filesystem;

constexpr uint32_t UP = PAD_UP, DOWN = PAD_DOWN, LEFT = PAD_LEFT, RIGHT = PAD_RIGHT, X = PAD_X, Y = PAD_Y,
                   A = PAD_A, B = PAD_B, LT = PAD_LTRIGGER, RT = PAD_RTRIGGER, SELECT = PAD_SELECT,
                   START = PAD_START;

// Returns the position in KEY_TABLE of the first entry with exactly this name, compared case and
// all, or KEY_NONE when no entry has it. The position is the KeyId, so the table's order and the
// KeyId values belong together.
KeyId key_named(const char* name) {
    for (size_t i = 0; i < KEY_TABLE.size(); ++i)
        if (std::strcmp(KEY_TABLE[i].name, name) == 0) return KeyId(i);
    return KEY_NONE;
}

// ---- layouts ----------------------------------------------------------------------------------

TEST(OskLayout, EveryCellOfTheLetters) {
    // First index is shift, second is the row. Each string holds three cells of four characters,
    // in the button order X, Y, B, A: row 0, column 1, button 3 is index 1 * 4 + 3 = 7, the 'f' of
    // ".def". The '\t' in the centre cell is the code the navigation tests call OSK_CODE_DELETE.
    const char* rows[2][3] = {
        {",abc.def!ghi", "-jkl\tm n?opq", "(rst:uvw)xyz"},
        {"^ABC@DEF*GHI", "_JKL\tM N\"OPQ", "=RST;UVW/XYZ"},
    };
    for (int shifted = 0; shifted < 2; ++shifted)
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                for (int button = 0; button < 4; ++button)
                    EXPECT_EQ(osk_char(0, shifted, row, column, button), rows[shifted][row][column * 4 + button])
                        << shifted << row << column << button;
}

TEST(OskLayout, NumbersFunctionsAndSymbols) {
    // Indexed by row, column and button, again in the order X, Y, B, A. The function keys are
    // codes counted up from OSK_CODE_F0: the 13 at the upper left is OSK_CODE_F0 + 1 and the 21 at
    // the lower right OSK_CODE_F0 + 9. A 0 marks a button that types nothing there.
    const int plain[3][3][4] = {
        {{OSK_CODE_CTRL, 13, OSK_CODE_SHIFT, '1'}, {OSK_CODE_ESC, 14, OSK_CODE_CAPSLOCK, '2'}, {4, 15, OSK_CODE_SHIFT, '3'}},
        {{OSK_CODE_TAB, 16, 0, '4'}, {OSK_CODE_DELETE, 17, ' ', '5'}, {OSK_CODE_RETURN, 18, OSK_CODE_HOME, '6'}},
        {{0, 19, 0, '7'}, {0, 20, 0, '8'}, {25, 21, '0', '9'}},
    };
    // The same cells with the right trigger held. The centre keeps only X and B; its Y and A are
    // 0.
    const int symbols[3][3][4] = {
        {{',', '(', '.', ')'}, {'"', '<', '\'', '>'}, {'-', '[', '_', ']'}},
        {{'!', '{', '?', '}'}, {8, 0, ' ', 0}, {'+', '\\', '=', '/'}},
        {{':', '@', ';', '#'}, {'~', '$', '`', '%'}, {'*', '^', '|', '&'}},
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            for (int button = 0; button < 4; ++button) {
                EXPECT_EQ(osk_char(1, 0, row, column, button), plain[row][column][button]) << row << column << button;
                EXPECT_EQ(osk_char(1, 1, row, column, button), symbols[row][column][button]) << row << column << button;
            }
}

// Each call puts one index out of range and keeps the others valid, so every failure points at the
// check of a single index: layout high and low, shift, row, column, button.
TEST(OskLayout, OutsideTheTableTypesNothing) {
    EXPECT_EQ(osk_char(2, 0, 0, 0, 0), 0);
    EXPECT_EQ(osk_char(-1, 0, 0, 0, 0), 0);
    EXPECT_EQ(osk_char(0, 2, 0, 0, 0), 0);
    EXPECT_EQ(osk_char(0, 0, 3, 0, 0), 0);
    EXPECT_EQ(osk_char(0, 0, 0, -1, 0), 0);
    EXPECT_EQ(osk_char(0, 0, 0, 0, 4), 0);  // the fifth byte of a cell
}

// ---- navigation -------------------------------------------------------------------------------

class OskNavigate : public testing::Test {
protected:
    // osk is one global state shared by all the tests, so each starts again from the letters
    // layout, the centre cell, no shift and nothing held.
    void SetUp() override { osk = OskState{}; }
};

// One press from a clean state: the buttons down together in a single step.
struct Typed {
    int layout;
    // The whole pad as one mask of PAD_ bits, directions and triggers included.
    uint32_t buttons;
    // The code osk_navigate returns, or 0 when the press types nothing.
    int expected;
};

TEST_F(OskNavigate, OnePressTypesTheCellsCharacter) {
    // The directions choose the cell, RT the shifted table and the face button the character. UP |
    // LEFT | A | RT is row 0, column 0, button 3 of "^ABC", so 'C'. In LEFT | RIGHT | UP | A the
    // sideways pair cancels to column 1 while UP still gives row 0, so button 3 of ".def" is 'f'.
    const Typed cases[] = {
        // centre cell, letters
        {0, X, OSK_CODE_DELETE}, {0, Y, 'm'}, {0, B, ' '}, {0, A, 'n'},
        // corners, plain and with the right trigger
        {0, UP | LEFT | A, 'c'}, {0, UP | LEFT | A | RT, 'C'},
        {0, UP | LEFT | X, ','}, {0, UP | LEFT | X | RT, '^'},
        {0, UP | RIGHT | Y, 'g'}, {0, UP | RIGHT | Y | RT, 'G'},
        {0, DOWN | LEFT | B, 's'}, {0, DOWN | LEFT | B | RT, 'S'},
        {0, DOWN | RIGHT | X, ')'}, {0, DOWN | RIGHT | X | RT, '/'},
        {0, DOWN | RIGHT | A, 'z'}, {0, DOWN | RIGHT | A | RT, 'Z'},
        // edges
        {0, UP | Y, 'd'}, {0, RIGHT | X, '?'}, {0, RIGHT | X | RT, '"'}, {0, DOWN | X | RT, ';'},
        // opposite directions together count as the centre
        {0, LEFT | RIGHT | A, 'n'}, {0, UP | DOWN | A, 'n'}, {0, LEFT | RIGHT | UP | A, 'f'},
        {0, UP | DOWN | LEFT | Y, 'j'}, {0, UP | DOWN | LEFT | RIGHT | B, ' '},
        // X before Y before B before A
        {0, X | Y | B | A, OSK_CODE_DELETE}, {0, Y | B | A, 'm'}, {0, B | A, ' '},
        // a face button wins over the other buttons of the same step
        {0, A | LT, 'n'}, {0, A | START, 'n'}, {0, A | SELECT, 'n'},
        // numbers and functions
        {1, UP | LEFT | X, OSK_CODE_CTRL}, {1, UP | LEFT | Y, OSK_CODE_F0 + 1}, {1, UP | LEFT | B, OSK_CODE_SHIFT},
        {1, UP | X, OSK_CODE_ESC}, {1, UP | B, OSK_CODE_CAPSLOCK}, {1, RIGHT | X, OSK_CODE_RETURN},
        {1, RIGHT | B, OSK_CODE_HOME}, {1, LEFT | X, OSK_CODE_TAB}, {1, DOWN | RIGHT | Y, OSK_CODE_F0 + 9},
        {1, DOWN | RIGHT | B, '0'}, {1, DOWN | RIGHT | X, 25}, {1, A, '5'}, {1, LEFT | B, 0},
        // symbols
        {1, X | RT, 8}, {1, Y | RT, 0}, {1, DOWN | B | RT, '`'}, {1, DOWN | RIGHT | B | RT, '|'},
        {1, RIGHT | Y | RT, '\\'},
    };
    for (const Typed& c : cases) {
        // Without a fresh state the button of the previous case would still count as held and the
        // next one would type nothing. The layout is set afterwards because the reset puts it back
        // to 0.
        osk = OskState{};
        osk.layout = c.layout;
        EXPECT_EQ(osk_navigate(c.buttons), c.expected) << "layout " << c.layout << " buttons 0x" << std::hex << c.buttons;
    }
}

// The return value also carries two commands: 1 for SELECT and 2 for START. Each is given on the
// step of the press, and SELECT wins when both go down together. The steps with 0 release the
// buttons, without which the next press would be ignored.
TEST_F(OskNavigate, SelectAndStart) {
    EXPECT_EQ(osk_navigate(SELECT), 1);
    EXPECT_EQ(osk_navigate(0), 0);
    EXPECT_EQ(osk_navigate(START), 2);
    EXPECT_EQ(osk_navigate(START), 0);  // held: once
    EXPECT_EQ(osk_navigate(0), 0);
    EXPECT_EQ(osk_navigate(SELECT | START), 1);
    EXPECT_EQ(osk_navigate(0), 0);
    EXPECT_EQ(osk_navigate(UP | RT | START), 2);  // the pad and the right trigger do not hide it
}

TEST_F(OskNavigate, NothingHeldTypesNothing) {
    // Directions and the right trigger only move the cell and the shift. The layout stays 0
    // because LT is the button that changes it.
    for (uint32_t b : {0u, UP, UP | LEFT, RT, DOWN | RIGHT | RT}) EXPECT_EQ(osk_navigate(b), 0);
    EXPECT_EQ(osk.layout, 0);
}

// A press counts only if the step before had no button down besides the directions and the right
// trigger. A step with those buttons released is therefore needed before the same button types
// again.
TEST_F(OskNavigate, AFaceButtonTypesOncePerPress) {
    EXPECT_EQ(osk_navigate(A), 'n');
    EXPECT_EQ(osk_navigate(A), 0);  // held: no repeat
    EXPECT_EQ(osk_navigate(A), 0);
    EXPECT_EQ(osk_navigate(0), 0);
    EXPECT_EQ(osk_navigate(A), 'n');
}

TEST_F(OskNavigate, ASecondButtonWhileTheFirstIsHeldDoesNothing) {
    EXPECT_EQ(osk_navigate(X), OSK_CODE_DELETE);
    // X is still held from the step before, so the new A is ignored, but it is remembered as held
    // and so blocks the following step as well.
    EXPECT_EQ(osk_navigate(X | A), 0);
    EXPECT_EQ(osk_navigate(A), 0);  // X let go, A still down from before
    EXPECT_EQ(osk_navigate(0), 0);
    EXPECT_EQ(osk_navigate(A), 'n');
}

TEST_F(OskNavigate, ThePadAndTheRightTriggerDoNotCountAsHeld) {
    EXPECT_EQ(osk_navigate(UP), 0);
    // UP was already down one step earlier, yet A still types, and from row 0: button 3 of ".def"
    // is 'f'.
    EXPECT_EQ(osk_navigate(UP | A), 'f');
    EXPECT_EQ(osk_navigate(0), 0);
    EXPECT_EQ(osk_navigate(RT), 0);
    EXPECT_EQ(osk_navigate(RT | A), 'N');
    // Moving while the button is held types nothing more.
    EXPECT_EQ(osk_navigate(RT | A | LEFT), 0);
    // The held A blocks typing but not moving: LEFT has taken the cell to column 0.
    EXPECT_EQ(osk.column, 0);
}

// LT changes the layout on the step it goes down and returns 0. It obeys the same rule as the face
// buttons, so it blocks the step after it, even if it has been released by then.
TEST_F(OskNavigate, LeftTriggerTogglesTheLayoutOncePerPress) {
    EXPECT_EQ(osk_navigate(LT), 0);
    EXPECT_EQ(osk.layout, 1);
    EXPECT_EQ(osk_navigate(LT), 0);  // held: no second toggle
    EXPECT_EQ(osk.layout, 1);
    EXPECT_EQ(osk_navigate(UP | LEFT | X), 0);  // LTRIGGER was still down at the last step
    EXPECT_EQ(osk_navigate(0), 0);
    // Layout 1 is now in use, so the cell and button that type ',' among the letters give the
    // control key.
    EXPECT_EQ(osk_navigate(UP | LEFT | X), OSK_CODE_CTRL);
    EXPECT_EQ(osk_navigate(0), 0);
    EXPECT_EQ(osk_navigate(LT), 0);
    EXPECT_EQ(osk.layout, 0);
    EXPECT_EQ(osk_navigate(0), 0);
    EXPECT_EQ(osk_navigate(UP | LEFT | X), ',');
}

TEST_F(OskNavigate, ControlCodeThreeIsTheLeftControlKey) {
    // The CTRL code stands in the numbers layout, upper left cell, button X.
    osk.layout = 1;
    const int c = osk_navigate(UP | LEFT | X);
    ASSERT_EQ(c, OSK_CODE_CTRL);
    const KeyId k = char_to_key(c);
    // Stops the test here if no key was found, so that KEY_NONE is not used as an index into
    // KEY_TABLE on the next line.
    ASSERT_NE(k, KEY_NONE);
    EXPECT_STREQ(KEY_TABLE[size_t(k)].name, "CTRL_L");
    EXPECT_EQ(k, key_named("CTRL_L"));
    // The other control codes the layouts type.
    EXPECT_EQ(char_to_key(OSK_CODE_DELETE), key_named("DELETE"));
    EXPECT_EQ(char_to_key(OSK_CODE_RETURN), key_named("RETURN"));
    EXPECT_EQ(char_to_key(OSK_CODE_F0 + 5), key_named("F5"));
    // 4 and 25 are in the numbers layout, on X at the upper right and the lower right, but no key
    // belongs to them, so pressing those buttons gives a code that ends in KEY_NONE.
    EXPECT_EQ(char_to_key(4), KEY_NONE);
    EXPECT_EQ(char_to_key(25), KEY_NONE);
}

TEST_F(OskNavigate, RedrawIsAskedForOnEveryVisibleChange) {
    // Clears the flag before the step, so the result says whether this one step asked for a redraw
    // and not an earlier one. osk is global and needs no capture; its cell, shift and held buttons
    // carry over from call to call.
    auto changed = [](uint32_t buttons) {
        osk.needs_redraw = false;
        osk_navigate(buttons);
        return osk.needs_redraw;
    };
    // The state already stands on the centre without shift, so an empty step changes nothing.
    EXPECT_FALSE(changed(0));
    EXPECT_TRUE(changed(LEFT));
    EXPECT_EQ(osk.column, 0);
    EXPECT_EQ(osk.row, 1);
    EXPECT_FALSE(changed(LEFT));
    EXPECT_TRUE(changed(LEFT | DOWN));
    EXPECT_EQ(osk.row, 2);
    EXPECT_TRUE(changed(LEFT | DOWN | RT));
    EXPECT_TRUE(osk.shifted);
    EXPECT_FALSE(changed(LEFT | DOWN | RT));
    EXPECT_FALSE(changed(LEFT | DOWN | RT | A));  // typing changes nothing on the picture
    EXPECT_FALSE(changed(LEFT | DOWN | RT));
    // Releasing the right trigger is a visible change too, as is letting go of the directions
    // below, which returns to the centre cell.
    EXPECT_TRUE(changed(LEFT | DOWN));
    EXPECT_FALSE(osk.shifted);
    EXPECT_TRUE(changed(0));
    EXPECT_EQ(osk.column, 1);
    EXPECT_EQ(osk.row, 1);
    // The redraw comes from the layout change on the press. Holding LT and letting it go leave the
    // picture as it is.
    EXPECT_TRUE(changed(LT));
    EXPECT_FALSE(changed(LT));
    EXPECT_FALSE(changed(0));
    EXPECT_FALSE(changed(START));
}

TEST_F(OskNavigate, HeldOtherKeepsTheButtonsBesidesPadAndRightTrigger) {
    osk_navigate(UP | LEFT | RT | A | SELECT);
    // UP, LEFT and RT are masked out of the five buttons. These two would block the next press.
    EXPECT_EQ(osk.held_other, A | SELECT);
    osk_navigate(DOWN | LT);
    // The field is replaced at each step, not added to: A and SELECT are gone because they are no
    // longer down. LT counts as held, unlike RT.
    EXPECT_EQ(osk.held_other, LT);
    osk_navigate(0);
    EXPECT_EQ(osk.held_other, 0u);
}

// ---- placing ----------------------------------------------------------------------------------

TEST(OskPlace, FromTheDisplaysSize) {
    headless_configure({});
    ASSERT_TRUE(plat_video_open());
    // The offsets move the keyboard from the bottom right corner, where a 150 pixel square on the
    // 320 x 240 screen starts at 320 - 150 = 170 and 240 - 150 = 90. The last pair gives -30 and
    // 190: positions beyond the screen are kept as they are, and drawing does the clipping.
    const std::pair<int, int> offsets[] = {
        {0, 0}, {OSK_EMULATION_DX, OSK_EMULATION_DY}, {OSK_FILE_REQUESTER_DX, OSK_FILE_REQUESTER_DY},
        {OSK_KEYBOARD_MENU_DX, OSK_KEYBOARD_MENU_DY}, {OSK_EDITOR_DX, OSK_EDITOR_DY}, {-200, 100}};
    for (auto [dx, dy] : offsets) {
        osk_place(dx, dy);
        EXPECT_EQ(osk.origin_x, 170 + dx);
        EXPECT_EQ(osk.origin_y, 90 + dy);
    }
    // Fixed numbers beside the constants: 140 is 170 - 30 and 15 is 90 - 75, so a changed offset
    // constant shows up here, where the loop above would follow it.
    osk_place(OSK_EMULATION_DX, OSK_EMULATION_DY);
    EXPECT_EQ(osk.origin_x, 140);
    EXPECT_EQ(osk.origin_y, 15);
    osk_place(OSK_FILE_REQUESTER_DX, OSK_FILE_REQUESTER_DY);
    EXPECT_EQ(osk.origin_y, 0);
}

// ---- skins ------------------------------------------------------------------------------------

constexpr int KB = 150, SHEET = 192, TILE = 64, PITCH = 43;

// The order is the slot number: 6 * layout + 3 * shifted + part, where part 0 is the full
// keyboard, 1 the dimmed one and 2 the sheet of tiles. "nums_c_t" is 6 + 3 + 1 = 10. A slot with
// slot % 3 == 2 is therefore a sheet.
const char* const PICTURES[12] = {"keys",  "keys_t",  "keys_s",  "keys_c",  "keys_c_t",  "keys_s_c",
                                  "nums",  "nums_t",  "nums_s",  "nums_c",  "nums_c_t",  "nums_s_c"};

// The test skin's colours: each picture slot its own, each skin its own tag.
uint16_t picture_colour(int slot, int tag) { return ui_rgb(uint8_t(8 + 16 * slot), uint8_t(40 + 8 * tag), 200); }
// Red tells the slot and green the cell, in steps of 16, while blue 60 sets tiles apart from the
// whole pictures with 200. Slot 2, column 1, row 2 gives red 40 and green 80 + 16 * 7 = 192.
uint16_t tile_colour(int slot, int column, int row) {
    return ui_rgb(uint8_t(8 + 16 * slot), uint8_t(80 + 16 * (3 * row + column)), 60);
}
// One pixel inside each tile, to see that the tile is taken with the sheet's pitch.
uint16_t marker_colour(int slot, int column, int row) {
    // The tile's own colour but for blue, so a wrong slot or cell is still told apart at the
    // marker.
    return ui_rgb(uint8_t(8 + 16 * slot), uint8_t(80 + 16 * (3 * row + column)), 250);
}
// The two differ, so swapped axes would show. The marker of column 1 is at x = 64 + 5 = 69 in the
// sheet but at 43 + 5 = 48 on the keyboard, as the sheet steps by TILE and the screen by PITCH.
constexpr int MARK_X = 5, MARK_Y = 7;

bool write_solid(const std::string& path, int w, int h, uint16_t colour) {
    std::vector<uint16_t> px(size_t(w) * h, colour);
    return png_write_rgb565(path.c_str(), px.data(), w, h, w);
}

// Writes one 192 x 192 sheet of nine tiles, three by three, each in its own colour with its marker
// pixel.
bool write_sheet(const std::string& path, int slot) {
    std::vector<uint16_t> px(size_t(SHEET) * SHEET);
    for (int y = 0; y < SHEET; ++y)
        for (int x = 0; x < SHEET; ++x) {
            // Division gives the tile and the remainder the place in it: x = 130 is column 2,
            // pixel 2.
            const int c = x / TILE, r = y / TILE;
            const bool mark = x % TILE == MARK_X && y % TILE == MARK_Y;
            px[size_t(y) * SHEET + x] = mark ? marker_colour(slot, c, r) : tile_colour(slot, c, r);
        }
    return png_write_rgb565(path.c_str(), px.data(), SHEET, SHEET, SHEET);
}

// Writes all twelve pictures of a skin, making the directories above it as needed, and stops with
// false at the first one that fails.
bool write_skin(const std::string& dir, int tag = 0) {
    fs::create_directories(dir);
    for (int slot = 0; slot < 12; ++slot) {
        const std::string path = dir + "/" + PICTURES[slot] + ".png";
        // The tag goes into the full and dimmed pictures only. The sheets are the same in every
        // skin, so tests that tell skins apart must read a pixel outside the tile.
        const bool ok = slot % 3 == 2 ? write_sheet(path, slot) : write_solid(path, KB, KB, picture_colour(slot, tag));
        if (!ok) return false;
    }
    return true;
}

// The surface has one 16-bit value per pixel and its pitch counts pixels, not bytes. x and y must
// lie on the screen.
uint16_t screen_at(int x, int y) {
    const PlatSurface* s = display_surface();
    return s->pixels[y * s->pitch + x];
}

// Must differ from every colour of the test skins, since reading it back is the proof that nothing
// was drawn there.
constexpr uint16_t BACKDROP = 0x1234;

class OskSkin : public testing::Test {
protected:
    TempDir dir;
    // Declared after dir because members are built in that order and this one needs dir.path. The
    // skins are looked for in "./graphics/", so the working directory decides which ones a test
    // sees.
    ScopedCwd cwd{dir.path};
    void SetUp() override {
        // The skin list is kept once built, so a list from an earlier test would hide the
        // directories this one makes.
        osk_forget_skins();
        osk = OskState{};
        input_state = InputState{};
        headless_configure({});
    }
    void TearDown() override { osk_forget_skins(); }
    std::string skin(const std::string& name) const { return dir.file("graphics/" + name); }
    // The display open and a skin loaded, as at start-up.
    void start() {
        // ui_video_init also loads a skin and ends the program when there is none, so write_skin
        // has to come before start(). A failing ASSERT here leaves only start(), not the test that
        // called it.
        ASSERT_TRUE(ui_video_init());
        ui_fill_screen(BACKDROP);
    }
};

TEST_F(OskSkin, ListedSortedCaseBlindAndDefaultChosen) {
    for (const char* name : {"zeta", "Default", "alpha", "_under", "Beta"}) ASSERT_TRUE(write_skin(skin(name)));
    // Neither a directory starting with a dot nor a plain file becomes a skin.
    fs::create_directories(skin(".hidden"));
    write_file(skin("notes.txt"), "not a skin\n");
    std::string detail;
    ASSERT_EQ(osk_try_load_skin(detail), 0) << detail;
    ASSERT_EQ(osk_skin_count(), 5);
    // Names carry their trailing slash. "_under" comes last because letters are compared as
    // capitals: '_' is 0x5F, after 'Z' at 0x5A but before 'a' at 0x61, so comparing in small
    // letters would put it first.
    const char* expected[] = {"alpha/", "Beta/", "Default/", "zeta/", "_under/"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(osk_skin_name(i), expected[i]) << i;
    // "Default" is found in spite of its capital and wins over the first entry.
    EXPECT_EQ(osk_skin_index(), 2);
    EXPECT_EQ(osk_skin_name(5), "");
    EXPECT_EQ(osk_skin_name(-1), "");
}

TEST_F(OskSkin, WithoutADefaultTheFirstIsChosen) {
    for (const char* name : {"plain", "Fancy", "defaults"}) ASSERT_TRUE(write_skin(skin(name)));
    std::string detail;
    ASSERT_EQ(osk_try_load_skin(detail), 0) << detail;
    EXPECT_EQ(osk_skin_name(osk_skin_index()), "defaults/");  // "defaults" is not "default"
    // Without this the old list would still name the directory removed on the next line.
    osk_forget_skins();
    fs::remove_all(skin("defaults"));
    ASSERT_EQ(osk_try_load_skin(detail), 0) << detail;
    EXPECT_EQ(osk_skin_index(), 0);
    EXPECT_EQ(osk_skin_name(0), "Fancy/");
}

// 130 numbered directories and DEFAULT make 131 candidates, three more than the list holds.
TEST_F(OskSkin, AtMost128Skins) {
    for (int i = 0; i < 130; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%d", 1000 + i);
        fs::create_directories(skin(name));
    }
    ASSERT_TRUE(write_skin(skin("DEFAULT")));
    std::string detail;
    // The result is not checked, as the numbered directories hold no pictures and loading one of
    // them fails. The list is built either way.
    osk_try_load_skin(detail);
    EXPECT_EQ(osk_skin_count(), 128);
}

TEST_F(OskSkin, TheListIsBuiltOnce) {
    ASSERT_TRUE(write_skin(skin("default")));
    start();
    EXPECT_EQ(osk_skin_count(), 1);
    ASSERT_TRUE(write_skin(skin("another")));
    // Loads the pictures again but does not read the directory again, so "another" stays unknown.
    EXPECT_TRUE(osk_load_skin());
    EXPECT_EQ(osk_skin_count(), 1);
}

TEST_F(OskSkin, StartUpLoadsThePicturesAndPlacesTheKeyboard) {
    ASSERT_TRUE(write_skin(skin("default")));
    // Zeroed so that 170 and 90 can only come from the start-up.
    osk.origin_x = osk.origin_y = 0;
    start();
    EXPECT_EQ(osk.origin_x, 170);
    EXPECT_EQ(osk.origin_y, 90);
    osk_draw();
    EXPECT_EQ(screen_at(170, 90), picture_colour(0, 0));
    // The last pixel of the screen is also the last of the keyboard: 170 + 149 and 90 + 149.
    EXPECT_EQ(screen_at(319, 239), picture_colour(0, 0));
    EXPECT_EQ(screen_at(169, 90), BACKDROP);
    EXPECT_EQ(screen_at(170, 89), BACKDROP);
}

TEST_F(OskSkin, DrawPicksFullOrDimmedAndTheCellsTile) {
    ASSERT_TRUE(write_skin(skin("default")));
    start();
    for (int layout = 0; layout < 2; ++layout)
        for (int shifted = 0; shifted < 2; ++shifted)
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column) {
                    SCOPED_TRACE(testing::Message() << "layout " << layout << " shifted " << shifted << " cell "
                                                    << column << "," << row);
                    ui_fill_screen(BACKDROP);
                    osk.layout = layout;
                    osk.shifted = shifted;
                    osk.column = column;
                    osk.row = row;
                    osk.needs_redraw = true;
                    // At 140, 15 there is screen left on all sides, so the pixels just outside the
                    // keyboard can be read. In the bottom right corner ox + KB would be 320, off
                    // the screen.
                    osk_place(OSK_EMULATION_DX, OSK_EMULATION_DY);
                    osk_draw();
                    EXPECT_FALSE(osk.needs_redraw);
                    // First slot of the three pictures for this layout and shift: 0, 3, 6 or 9.
                    const int ox = osk.origin_x, oy = osk.origin_y, base = 3 * shifted + 6 * layout;
                    // Only the centre cell shows the full keyboard; with a direction held it is
                    // the dimmed one.
                    const int variant = column == 1 && row == 1 ? 0 : 1;
                    // A keyboard pixel the tile does not cover.
                    const int kx = column == 0 ? KB - 1 : 0, ky = row == 0 ? KB - 1 : 0;
                    // For column 0 the tile covers x 0 to 63, so the right edge at 149 is read;
                    // for columns 1 and 2 it starts at 43 or 86, so x = 0 is free. The rows work
                    // the same way.
                    EXPECT_EQ(screen_at(ox + kx, oy + ky), picture_colour(base + variant, 0));
                    // On the screen neighbouring tiles start 43 apart and so overlap by 21 pixels.
                    // The last one ends flush with the keyboard: 2 * 43 + 64 = 150.
                    const int tx = ox + PITCH * column, ty = oy + PITCH * row;
                    EXPECT_EQ(screen_at(tx, ty), tile_colour(base + 2, column, row));
                    EXPECT_EQ(screen_at(tx + TILE - 1, ty + TILE - 1), tile_colour(base + 2, column, row));
                    EXPECT_EQ(screen_at(tx + MARK_X, ty + MARK_Y), marker_colour(base + 2, column, row));
                    // Exactly 64 pixels of it.
                    if (column < 2) {
                        // Left out for column 2, where the tile ends at the keyboard's edge and
                        // the next pixel is no longer keyboard.
                        EXPECT_EQ(screen_at(tx + TILE, ty + 1), picture_colour(base + variant, 0));
                    }
                    if (row < 2) {
                        EXPECT_EQ(screen_at(tx + 1, ty + TILE), picture_colour(base + variant, 0));
                    }
                    // Nothing outside the keyboard.
                    EXPECT_EQ(screen_at(ox - 1, oy), BACKDROP);
                    EXPECT_EQ(screen_at(ox + KB, oy + KB), BACKDROP);
                }
}

TEST_F(OskSkin, DrawClipsAtTheScreenEdges) {
    ASSERT_TRUE(write_skin(skin("default")));
    start();
    osk.column = osk.row = 2;
    // The origin becomes 270, 190, leaving 50 x 50 pixels visible. The tile of cell 2, 2 would
    // start at x = 270 + 86 = 356, so only the dimmed picture is seen.
    osk_place(100, 100);  // mostly below and right of the screen
    osk_draw();
    EXPECT_EQ(screen_at(270, 190), picture_colour(1, 0));
    EXPECT_EQ(screen_at(319, 239), picture_colour(1, 0));
    osk.column = osk.row = 0;
    // The origin becomes -30, -60, so the screen's first pixel is keyboard pixel 30, 60, which
    // lies within the 64 x 64 tile of cell 0, 0.
    osk_place(-200, -150);
    osk_draw();
    EXPECT_EQ(screen_at(0, 0), tile_colour(2, 0, 0));
}

TEST_F(OskSkin, NextSkinLoadsTheChosenOne) {
    ASSERT_TRUE(write_skin(skin("default"), 0));
    ASSERT_TRUE(write_skin(skin("other"), 1));
    start();
    EXPECT_EQ(osk_skin_name(osk_skin_index()), "default/");
    osk_next_skin(1);
    EXPECT_EQ(osk_skin_index(), 1);
    osk_draw();
    EXPECT_EQ(screen_at(170, 90), picture_colour(0, 1));
    // An index outside the list is no error: the choice falls back to the default skin, index 0
    // here, and its pictures are loaded. A negative one does the same.
    osk_next_skin(7);  // beyond the last: the program chooses again
    EXPECT_EQ(osk_skin_index(), 0);
    osk_draw();
    EXPECT_EQ(screen_at(170, 90), picture_colour(0, 0));
    osk_next_skin(-1);
    EXPECT_EQ(osk_skin_index(), 0);
}

TEST_F(OskSkin, AMissingPictureLoadsNothing) {
    ASSERT_TRUE(write_skin(skin("default")));
    start();
    fs::remove(skin("default/nums_c.png"));
    std::string detail;
    // 2 means that a picture could not be loaded, with its path in detail. The double slash in it
    // comes from the skin's name, which already ends in one.
    EXPECT_EQ(osk_try_load_skin(detail), 2);
    EXPECT_EQ(detail, "./graphics/default//nums_c.png");
    // What was loaded before the failure is gone too: drawing draws nothing.
    ui_fill_screen(BACKDROP);
    osk_draw();
    EXPECT_EQ(screen_at(170, 90), BACKDROP);
    // Keyboard pixel 50, 50, inside the centre tile, so the sheets loaded earlier are shown to be
    // gone as well.
    EXPECT_EQ(screen_at(220, 140), BACKDROP);
}

TEST_F(OskSkin, AnUnreadablePictureFails) {
    ASSERT_TRUE(write_skin(skin("default")));
    // The file is there but is no picture, which gives the same result as a missing one.
    write_file(skin("default/keys_s.png"), "not a picture");
    std::string detail;
    EXPECT_EQ(osk_try_load_skin(detail), 2);
    EXPECT_EQ(detail, "./graphics/default//keys_s.png");
}

TEST_F(OskSkin, NoSkinDirectory) {
    std::string detail;
    // 1 means that no skin was found, and detail is then the directory searched. A missing
    // directory and one without usable entries give the same answer.
    EXPECT_EQ(osk_try_load_skin(detail), 1);
    EXPECT_EQ(detail, "./graphics/");
    fs::create_directories(skin(".hidden"));
    write_file(skin("keys.png"), "");
    EXPECT_EQ(osk_try_load_skin(detail), 1);
    EXPECT_EQ(osk_skin_count(), 0);
}

TEST_F(OskSkin, TheRealSkinHasTheSizesTheDrawingUses) {
    for (int slot = 0; slot < 12; ++slot) {
        PlatPicture pic;
        const std::string path = std::string(POCKETMSX_ASSETS_DIR) + "/graphics/default/" + PICTURES[slot] + ".png";
        ASSERT_TRUE(png_read_rgb(path.c_str(), pic)) << path;
        const int size = slot % 3 == 2 ? SHEET : KB;
        EXPECT_EQ(pic.w, size) << path;
        EXPECT_EQ(pic.h, size) << path;
    }
    // Copied because skins are read relative to the working directory, which is the test's own.
    fs::copy(std::string(POCKETMSX_ASSETS_DIR) + "/graphics", dir.file("graphics"), fs::copy_options::recursive);
    start();
    // The fresh state is the centre cell, so keys.png is drawn with a tile over pixels 43 to 106
    // both ways. Each of the five points compared below has an x or y outside that range.
    osk_draw();
    PlatPicture full;
    ASSERT_TRUE(png_read_rgb((std::string(POCKETMSX_ASSETS_DIR) + "/graphics/default/keys.png").c_str(), full));
    // Outside the centre tile the screen is the full keyboard.
    for (auto [x, y] : {std::pair{0, 0}, {149, 149}, {20, 140}, {140, 20}, {75, 10}})
        EXPECT_EQ(screen_at(170 + x, 90 + y),
                  ui_rgb(full.rgb[size_t(y * KB + x) * 3], full.rgb[size_t(y * KB + x) * 3 + 1],
                         full.rgb[size_t(y * KB + x) * 3 + 2]));
}

using OskSkinDeathTest = OskSkin;

// The messages are checked on the standard error stream, where the death test looks; the
// picture message goes to the standard output, so that is sent there too.
TEST_F(OskSkinDeathTest, MissingPictureEndsTheProgram) {
    ASSERT_TRUE(write_skin(skin("default")));
    fs::remove(skin("default/keys_t.png"));
    // The block runs in a child process, so redirecting its standard output leaves the test
    // program's own alone. The flush comes first so that text already buffered does not land in
    // the stream being matched.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(2, 1);
            osk_load_skin();
        },
        testing::ExitedWithCode(1), "can't load image \\./graphics/default//keys_t\\.png");
}

TEST_F(OskSkinDeathTest, NoSkinEndsTheProgram) {
    EXPECT_EXIT(osk_load_skin(), testing::ExitedWithCode(1), "no keyboard skin in \\./graphics/ directory !");
    // First without the directory at all, now with an empty one: the message is the same.
    fs::create_directories(dir.file("graphics"));
    EXPECT_EXIT(osk_load_skin(), testing::ExitedWithCode(1), "no keyboard skin in \\./graphics/ directory !");
}

TEST_F(OskSkinDeathTest, VideoStartUpNeedsTheSkin) {
    EXPECT_EXIT(ui_video_init(), testing::ExitedWithCode(1), "no keyboard skin");
}

TEST_F(OskSkinDeathTest, NextSkinWithAMissingPictureEndsTheProgram) {
    ASSERT_TRUE(write_skin(skin("default")));
    ASSERT_TRUE(write_skin(skin("broken")));
    // Only the last of the twelve pictures is missing, and start() still works because it picks
    // "default".
    fs::remove(skin("broken/nums_s_c.png"));
    start();
    // "broken" sorts before "default", so it is index 0.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(2, 1);
            osk_next_skin(0);
        },
        testing::ExitedWithCode(1), "can't load image \\./graphics/broken//nums_s_c\\.png");
}

// ---- through the whole program --------------------------------------------------------------

const std::string KEYBOARD_SAMPLE = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_keybrd.rom";

struct OskRun : testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!fs::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
        ASSERT_TRUE(prepare_run_dir(dir.path));
    }
    // Runs the program as a separate process on the test's directory, with the extra arguments
    // after it; the result has the exit status and both output streams.
    RunResult run(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--dir", dir.path};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program("pocketmsx-run", args);
    }
};

// A press is written BUTTON@time, with an optional :length for one that is held, as in
// "UP@6450:1800".
void add_press(std::vector<std::string>& args, const std::string& press) {
    args.push_back("--press");
    args.push_back(press);
}

// Goes through ui_rgb so that a shot and a skin picture are compared after the same conversion to
// screen colours.
uint16_t shot_pixel(const PlatPicture& p, int x, int y) {
    const uint8_t* px = &p.rgb[size_t(y * p.w + x) * 3];
    return ui_rgb(px[0], px[1], px[2]);
}

// The keyboard's screen rectangle during emulation.
constexpr int KX = 170 + OSK_EMULATION_DX, KY = 90 + OSK_EMULATION_DY;

// How much of the keyboard rectangle shows the picture.
double keyboard_match(const PlatPicture& shot, const PlatPicture& picture) {
    // Counts equal pixels out of 150 * 150 = 22500; the result runs from 0 to 1, so 0.8 stands for
    // 18000. The picture must be 150 x 150.
    int same = 0;
    for (int y = 0; y < KB; ++y)
        for (int x = 0; x < KB; ++x) {
            const uint8_t* px = &picture.rgb[size_t(y * KB + x) * 3];
            same += shot_pixel(shot, KX + x, KY + y) == ui_rgb(px[0], px[1], px[2]);
        }
    return double(same) / (KB * KB);
}

// Counts the pixels that differ in a rectangle whose x1 and y1 are not part of it.
int differing_pixels(const PlatPicture& a, const PlatPicture& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += shot_pixel(a, x, y) != shot_pixel(b, x, y);
    return n;
}

TEST_F(OskRun, TypedKeysReachTheProgramAndTheKeyboardIsDrawnOverIt) {
    if (!fs::exists(KEYBOARD_SAMPLE)) GTEST_SKIP() << "needs " << KEYBOARD_SAMPLE;
    fs::copy_file(KEYBOARD_SAMPLE, dir.file("carta.rom"));
    // The sample draws the MSX keyboard and puts brackets around the keys that are down. The
    // on-screen keyboard holds a typed key for one frame and the sample does not look at every
    // frame, so "c" (UP+LEFT, then A) is typed several times; the centre's "m" (Y) and "n" (A)
    // lie under the keyboard picture.
    constexpr int FIRST = 6500, EVERY = 230, TIMES = 7;
    // Both runs share these presses and differ only in the repeated A, so a difference between
    // their shots comes from the typed key. START opens the keyboard at 6000 and closes it at
    // 8500. UP and LEFT are down from 6450 to 8250, around every A: the last is at 6500 + 230 * 6
    // = 7880.
    std::vector<std::string> common = {"--until", "9000"};
    for (const char* p : {"Y@1200", "START@6000", "Y@6150", "A@6300", "UP@6450:1800", "LEFT@6450:1800",
                          "START@8500"})
        add_press(common, p);
    std::vector<int> times;
    // From 6480 in steps of 17 up to 8095, which is 96 shots, or about 13 for each press.
    for (int t = FIRST - 20; t < FIRST + EVERY * TIMES; t += 17) times.push_back(t);
    auto shots = [&](const std::string& prefix) {
        std::vector<std::string> args;
        for (int t : times) {
            args.push_back("--shot");
            args.push_back(std::to_string(t) + ":" + dir.file(prefix + std::to_string(t) + ".png"));
        }
        // One shot per state: before the keyboard opens, open on the centre, on the centre again
        // after the directions are released, and closed.
        for (int t : {5900, 6400, 8400, 8800}) {
            args.push_back("--shot");
            args.push_back(std::to_string(t) + ":" + dir.file(prefix + "at" + std::to_string(t) + ".png"));
        }
        return args;
    };
    std::vector<std::string> typed = common, plain = common;
    for (int i = 0; i < TIMES; ++i) add_press(typed, "A@" + std::to_string(FIRST + EVERY * i));
    // The prefix keeps the pictures of the two runs apart, as both are written to the same
    // directory.
    for (const std::string& s : shots("typed")) typed.push_back(s);
    for (const std::string& s : shots("plain")) plain.push_back(s);
    const RunResult rt = run(typed);
    ASSERT_EQ(rt.status, 0) << rt.err;
    const RunResult rp = run(plain);
    ASSERT_EQ(rp.status, 0) << rp.err;

    auto load = [&](const std::string& name) {
        PlatPicture p;
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. A failed
        // load therefore carries on with whatever p holds, and the width checks below stop the
        // test before pixels are compared.
        EXPECT_TRUE(png_read_rgb(dir.file(name).c_str(), p)) << name;
        return p;
    };
    // The "C" of the sample's keyboard drawing, left of the on-screen keyboard.
    constexpr int CX0 = 105, CY0 = 84, CX1 = 138, CY1 = 98;
    int shown = 0;
    for (int t : times) {
        const PlatPicture a = load("typed" + std::to_string(t) + ".png"), b = load("plain" + std::to_string(t) + ".png");
        ASSERT_EQ(a.w, 320);
        ASSERT_EQ(b.w, 320);
        // Adds one for a shot in which the area of the "C" differs at all, however many pixels
        // that is.
        shown += differing_pixels(a, b, CX0, CY0, CX1, CY1) > 0;
        // Left of the keyboard nothing but the key's brackets changes.
        EXPECT_EQ(differing_pixels(a, b, 0, 0, KX, CY0), 0) << t;
        EXPECT_EQ(differing_pixels(a, b, 0, CY0, CX0, CY1), 0) << t;
    }
    RecordProperty("typed_key_shown_in_shots", shown);
    // One shot is enough, since the sample may miss some of the seven presses.
    EXPECT_GT(shown, 0) << "the typed key never showed";

    PlatPicture full, dimmed;
    ASSERT_TRUE(png_read_rgb((std::string(POCKETMSX_ASSETS_DIR) + "/graphics/default/keys.png").c_str(), full));
    ASSERT_TRUE(png_read_rgb((std::string(POCKETMSX_ASSETS_DIR) + "/graphics/default/keys_t.png").c_str(), dimmed));
    for (const char* run_name : {"typed", "plain"}) {
        SCOPED_TRACE(run_name);
        const std::string r = run_name;
        // Open, no direction: the full keyboard (the centre tile differs only on its cap).
        EXPECT_GT(keyboard_match(load(r + "at6400.png"), full), 0.8);
        // The directions were released at 8250. The dimmed check that follows uses times[10],
        // which is 6480 + 170 = 6650, well within the time they are held.
        EXPECT_GT(keyboard_match(load(r + "at8400.png"), full), 0.8);
        // UP+LEFT held: the dimmed keyboard.
        EXPECT_GT(keyboard_match(load(r + std::to_string(times[10]) + ".png"), dimmed), 0.6);
        // Closed with START: the MSX picture again.
        EXPECT_LT(keyboard_match(load(r + "at8800.png"), full), 0.05);
        EXPECT_LT(keyboard_match(load(r + "at8800.png"), dimmed), 0.05);
    }
    // Before START the sample is shown on its own.
    EXPECT_LT(keyboard_match(load("typedat5900.png"), full), 0.05);
}

TEST_F(OskRun, WithoutTheSkinTheProgramDoesNotStart) {
    fs::remove_all(dir.file("graphics"));
    RunResult r = run({"--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no keyboard skin in ./graphics/ directory !\n"), std::string::npos) << r.err;

    // Puts the graphics back, so that the second case lacks one picture and nothing else.
    ASSERT_TRUE(prepare_run_dir(dir.path));
    fs::remove(dir.file("graphics/default/nums_s.png"));
    r = run({"--frames", "1"});
    EXPECT_EQ(r.status, 1);
    // This message is on the standard output, while the one for no skin at all is on the standard
    // error stream.
    EXPECT_NE(r.out.find("can't load image ./graphics/default//nums_s.png\n"), std::string::npos) << r.out;
}

} // namespace
