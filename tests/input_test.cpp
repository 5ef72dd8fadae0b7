// Buttons into MSX keys, joystick lines and hotkeys: the frame loop's edges and delayed releases,
// the banks and modifiers, the analog swap, auto-fire on the virtual clock, START/SELECT, and the
// screenshot the C_SCREEN hotkey triggers. Driven through the headless backend.
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/screenshot.h"
#include "machine/io_ports.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/png_io.h"
#include "test_support.h"
#include "video/frame_output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

// Every change the input module makes to the keyboard matrix, in order. The test binary is
// linked with --wrap for the two matrix calls (see tests/CMakeLists.txt).
struct MatrixCall {
    bool down;
    int row;
    uint8_t mask;
    bool operator==(const MatrixCall&) const = default;
};
static std::vector<MatrixCall> matrix_calls;

extern "C" {
void __real__Z12kbd_key_downih(int row, uint8_t mask);
void __real__Z10kbd_key_upih(int row, uint8_t mask);
void __wrap__Z12kbd_key_downih(int row, uint8_t mask) {
    matrix_calls.push_back({true, row, mask});
    __real__Z12kbd_key_downih(row, mask);
}
void __wrap__Z10kbd_key_upih(int row, uint8_t mask) {
    matrix_calls.push_back({false, row, mask});
    __real__Z10kbd_key_upih(row, mask);
}
}

namespace {

constexpr uint32_t FRAME_US = 16688;  // one NTSC frame of emulated time

constexpr int BTN_UP = 0, BTN_RIGHT = 1, BTN_X = 4, BTN_A = 5, BTN_B = 6, BTN_Y = 7, BTN_SELECT = 8,
              BTN_START = 9, BTN_LTRIGGER = 10, BTN_RTRIGGER = 11;
constexpr int KEY_EXCLAMATION = 15, KEY_DOLLAR = 18, KEY_SMALL_A = 27, KEY_ZERO = 10,
              KEY_SPACE = 85, KEY_RETURN = 79, KEY_CURSOR_UP = 87, KEY_CAPSLOCK = 83, KEY_F0 = 90;
constexpr int C_FPS = 129, C_JOY = 130, C_RENDER = 131, C_LOAD = 132, C_RESET = 134,
              C_AUTOFIRE = 135, C_INCFIRE = 136, C_DECFIRE = 137, C_SCREEN = 138;

int menu_calls = 0;
void count_menu() { ++menu_calls; }

bool key_is_down(int key) {
    const KeyInfo& k = KEY_TABLE[size_t(key)];
    return (key_matrix.row[k.row] & k.mask) == 0;
}
bool shift_is_down() { return (key_matrix.row[6] & 0x01) == 0; }
bool matrix_all_up() {
    for (uint8_t r : key_matrix.row)
        if (r != 0xFF) return false;
    return true;
}

HeadlessPress press(const char* button, uint32_t at_ms, uint32_t hold_ms) {
    return HeadlessPress{headless_button_code(button), at_ms, hold_ms};
}

class Input : public testing::Test {
protected:
    void SetUp() override {
        headless_configure({});
        ASSERT_TRUE(plat_video_open());
        settings_apply_defaults();
        settings.msx_auto_fire_period = 10;
        settings.kiv_reverse_analog = 0;
        keymap_reset();
        kbd_reset();
        joy_state = 0;
        input_reset_state();
        menu_calls = 0;
        input_open_main_menu = count_menu;
        matrix_calls.clear();
    }
    void TearDown() override { input_open_main_menu = count_menu; }

    // Installs the button script and runs the first frame (which opens the main menu).
    void start(const std::vector<HeadlessPress>& presses) {
        HeadlessConfig cfg;
        cfg.presses = presses;
        headless_configure(cfg);
        ASSERT_TRUE(plat_video_open());
        frame();
    }
    static void frame() {
        input_frame();
        plat_emulated_frame(FRAME_US);
    }
    // Runs frames until the virtual clock reaches `ms`.
    static void run_until_ms(uint32_t ms) {
        while (plat_ticks_ms() < ms) frame();
    }
};

// ---- MSX keys, joystick lines, identifiers -----------------------------------------------------

TEST_F(Input, ShiftedKeyPressesShiftFirstAndReleasesItLast) {
    EXPECT_EQ(input_key(KEY_EXCLAMATION, true), 0);
    EXPECT_TRUE(shift_is_down());
    EXPECT_EQ(key_matrix.row[0], 0xFF & ~0x02);
    EXPECT_EQ(input_key(KEY_EXCLAMATION, false), 0);
    EXPECT_TRUE(matrix_all_up());
    const std::vector<MatrixCall> expected{
        {true, 6, 0x01}, {true, 0, 0x02}, {false, 0, 0x02}, {false, 6, 0x01}};
    EXPECT_EQ(matrix_calls, expected);
}

TEST_F(Input, ReleasingOneShiftedKeyReleasesShiftForBoth) {
    input_key(KEY_EXCLAMATION, true);
    input_key(KEY_DOLLAR, true);
    input_key(KEY_EXCLAMATION, false);
    EXPECT_FALSE(shift_is_down());
    EXPECT_TRUE(key_is_down(KEY_DOLLAR));
}

TEST_F(Input, PlainKeyTouchesOnlyItsRow) {
    input_key(KEY_SPACE, true);
    EXPECT_EQ(key_matrix.row[8], 0xFE);
    EXPECT_FALSE(shift_is_down());
    input_key(KEY_SPACE, false);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, KeysWithoutMaskPressNothing) {
    input_key(KEY_CAPSLOCK, true);
    input_key(KEY_F0, true);
    EXPECT_TRUE(matrix_all_up());
    EXPECT_TRUE(matrix_calls.empty());
}

TEST_F(Input, JoystickLines) {
    for (int k = KEY_FIRST_JOY; k < KEY_FIRST_JOY + 6; ++k) {
        EXPECT_EQ(input_key(k, true), 0);
        EXPECT_EQ(joy_state, 1 << (k - KEY_FIRST_JOY));
        EXPECT_EQ(input_key(k, false), 0);
        EXPECT_EQ(joy_state, 0);
    }
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, KeyIdsOutsideTheTableAreRefused) {
    for (int k : {-1, -2, -3, 139, 1000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(input_key(k, true), -1) << k;
        EXPECT_EQ(input_key(k, false), -1) << k;
    }
    EXPECT_TRUE(matrix_all_up());
    EXPECT_EQ(joy_state, 0);
    EXPECT_EQ(input_key(0, true), 0);
    EXPECT_EQ(input_key(138, false), 0);
}

TEST_F(Input, BankValuesOutOfRangeAreIgnored) {
    keymap.normal[BTN_X] = 500;
    keymap.normal[BTN_B] = -7;
    input_button(BTN_X, true);
    input_button(BTN_B, true);
    input_button(BTN_X, false);
    input_button(BTN_B, false);
    EXPECT_TRUE(matrix_all_up());
    EXPECT_EQ(joy_state, 0);
    EXPECT_FALSE(input_state.left_held || input_state.right_held);
}

// ---- banks and modifiers -----------------------------------------------------------------------

TEST_F(Input, ReleaseAfterTheModifierReleasesTheLeftBankKey) {
    keymap.left[BTN_A] = KEY_SMALL_A;
    input_button(BTN_LTRIGGER, true);
    EXPECT_TRUE(input_state.left_held);
    input_button(BTN_A, true);
    EXPECT_TRUE(key_is_down(KEY_SMALL_A));
    EXPECT_EQ(joy_state, 0);
    input_button(BTN_LTRIGGER, false);
    EXPECT_FALSE(input_state.left_held);
    input_button(BTN_A, false);
    EXPECT_TRUE(matrix_all_up());
    EXPECT_EQ(joy_state, 0);
}

TEST_F(Input, ReleaseAfterTheModifierReleasesTheRightBankLine) {
    input_button(BTN_RTRIGGER, true);
    input_button(BTN_A, true);  // right bank: JOY_FIRE2
    EXPECT_EQ(joy_state, JOY_FIRE_B);
    input_button(BTN_RTRIGGER, false);
    input_button(BTN_A, false);
    EXPECT_EQ(joy_state, 0);
}

TEST_F(Input, ModifierBeforeReleaseDoesNotChangeTheReleasedKey) {
    // Pressed without modifier, released with one held: the normal key is released.
    input_button(BTN_B, true);
    EXPECT_TRUE(key_is_down(KEY_SPACE));
    input_button(BTN_LTRIGGER, true);
    input_button(BTN_B, false);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, ModifiersExcludeEachOther) {
    input_button(BTN_LTRIGGER, true);
    input_button(BTN_RTRIGGER, true);
    EXPECT_FALSE(input_state.left_held);
    EXPECT_TRUE(input_state.right_held);
    input_reset_modifiers();
    EXPECT_FALSE(input_state.left_held || input_state.right_held);
}

TEST_F(Input, UnassignedInTheModifierBankDoesNothing) {
    keymap.left[BTN_B] = KEY_NONE;
    input_button(BTN_LTRIGGER, true);
    input_button(BTN_B, true);
    input_button(BTN_B, false);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, LeftBankThroughTheFrameLoop) {
    // Left trigger held, the d-pad (as JOY_UP slot) types "0"; the trigger is let go first.
    start({press("LTRIGGER", 100, 200), press("UP", 200, 300)});
    run_until_ms(250);
    EXPECT_TRUE(key_is_down(KEY_ZERO));
    EXPECT_EQ(joy_state, 0);
    run_until_ms(450);
    EXPECT_FALSE(input_state.left_held);
    EXPECT_TRUE(key_is_down(KEY_ZERO));
    run_until_ms(600);
    EXPECT_TRUE(matrix_all_up());
    EXPECT_EQ(joy_state, 0);
}

// ---- analog/cursor swap ------------------------------------------------------------------------

TEST_F(Input, DirectionPadDrivesTheJoystickByDefault) {
    input_button(BTN_UP, true);
    EXPECT_EQ(joy_state, JOY_UP);
    EXPECT_TRUE(matrix_all_up());
    input_button(BTN_UP, false);
    input_button(BTN_RIGHT, true);
    EXPECT_EQ(joy_state, JOY_RIGHT);
    input_button(BTN_RIGHT, false);
    EXPECT_EQ(joy_state, 0);
}

TEST_F(Input, ReverseAnalogDrivesTheCursorKeys) {
    settings.kiv_reverse_analog = 1;
    input_button(BTN_UP, true);
    EXPECT_TRUE(key_is_down(KEY_CURSOR_UP));
    EXPECT_EQ(joy_state, 0);
    input_button(BTN_UP, false);
    EXPECT_TRUE(matrix_all_up());
    // The analog stick's slots then keep their own "JOY_UP".."JOY_LEFT" entries.
    input_button(13, true);
    EXPECT_EQ(joy_state, JOY_UP);
    input_button(13, false);
    EXPECT_EQ(joy_state, 0);
    // Without the swap option the stick takes the "UP".."LEFT" entries instead.
    settings.kiv_reverse_analog = 0;
    input_button(13, true);
    EXPECT_TRUE(key_is_down(KEY_CURSOR_UP));
    EXPECT_EQ(joy_state, 0);
    input_button(13, false);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, SwapChangedWhileHeldStillReleasesWhatWasPressed) {
    input_button(BTN_UP, true);
    EXPECT_EQ(joy_state, JOY_UP);
    input_key(C_JOY, true);
    EXPECT_EQ(settings.kiv_reverse_analog, 1);
    input_button(BTN_UP, false);
    EXPECT_EQ(joy_state, 0);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, DirectionPadThroughTheFrameLoop) {
    start({press("UP", 100, 200)});
    run_until_ms(150);
    EXPECT_EQ(joy_state, JOY_UP);
    run_until_ms(400);
    EXPECT_EQ(joy_state, 0);

    settings.kiv_reverse_analog = 1;
    input_reset_state();
    start({press("UP", 100, 200)});
    run_until_ms(150);
    EXPECT_TRUE(key_is_down(KEY_CURSOR_UP));
    EXPECT_EQ(joy_state, 0);
    run_until_ms(400);
    EXPECT_TRUE(matrix_all_up());
}

// ---- the frame loop ----------------------------------------------------------------------------

TEST_F(Input, FirstFrameOpensTheMainMenuOnly) {
    input_state.left_held = true;
    start({});
    EXPECT_EQ(menu_calls, 1);
    EXPECT_FALSE(input_state.first_frame);
    EXPECT_FALSE(input_state.left_held);
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(menu_calls, 1);
}

TEST_F(Input, ButtonHeldAtTheFirstFrameIsNoNewPress) {
    start({press("B", 0, 200)});  // the key-down event is read by the first frame
    EXPECT_EQ(input_state.previous_buttons, PAD_B);
    run_until_ms(100);
    EXPECT_TRUE(matrix_all_up());
    run_until_ms(400);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, QuickTapIsHeldForAWholeFrame) {
    // Down and up within 2 ms, well inside one frame.
    start({press("B", 100, 2)});
    int frames_down = 0;
    bool released = false;
    while (plat_ticks_ms() < 300) {
        frame();
        if (key_is_down(KEY_SPACE)) {
            ++frames_down;
            EXPECT_FALSE(released);
        } else if (frames_down) {
            released = true;
        }
    }
    EXPECT_GE(frames_down, 2);  // the press frame and one whole frame after it
    EXPECT_TRUE(released);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, ReleaseWaitsForTheNextFrame) {
    start({press("X", 100, 100)});
    run_until_ms(150);
    EXPECT_TRUE(key_is_down(KEY_RETURN));
    // Find the frame that reads the release: the key is still down after it.
    while (input_state.held_buttons & PAD_X) frame();
    EXPECT_TRUE(input_state.release_pending);
    EXPECT_TRUE(key_is_down(KEY_RETURN));
    frame();
    EXPECT_FALSE(input_state.release_pending);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, TwoButtonsAreSeenInOrder) {
    start({press("B", 100, 300), press("X", 100, 300)});
    run_until_ms(200);
    EXPECT_TRUE(key_is_down(KEY_SPACE));
    EXPECT_TRUE(key_is_down(KEY_RETURN));
    run_until_ms(600);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, SelectOpensTheMenuAndClearsTheModifiers) {
    input_button(BTN_LTRIGGER, true);
    input_button(BTN_SELECT, true);
    EXPECT_EQ(menu_calls, 1);
    EXPECT_FALSE(input_state.left_held);
    input_button(BTN_SELECT, false);
    EXPECT_EQ(menu_calls, 1);
    // Its bank entry is never consulted.
    keymap.normal[BTN_SELECT] = KEY_SPACE;
    input_button(BTN_SELECT, true);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, SelectThroughTheFrameLoop) {
    start({press("SELECT", 100, 100)});
    run_until_ms(400);
    EXPECT_EQ(menu_calls, 2);  // the first frame and SELECT
}

TEST_F(Input, StartShowsTheKeyboardAndStartClosesIt) {
    keymap.normal[BTN_START] = KEY_SPACE;  // never consulted
    start({press("START", 100, 150), press("START", 500, 100)});
    run_until_ms(150);
    EXPECT_TRUE(input_state.osk_visible);
    run_until_ms(400);  // the opening press is let go: the keyboard stays
    EXPECT_TRUE(input_state.osk_visible);
    EXPECT_TRUE(matrix_all_up());
    run_until_ms(800);
    EXPECT_FALSE(input_state.osk_visible);
    EXPECT_TRUE(matrix_all_up());
    EXPECT_EQ(menu_calls, 1);
}

TEST_F(Input, SelectOnTheKeyboardClosesItAndOpensTheMenu) {
    start({press("START", 100, 100), press("SELECT", 400, 100)});
    run_until_ms(300);
    EXPECT_TRUE(input_state.osk_visible);
    run_until_ms(700);
    EXPECT_FALSE(input_state.osk_visible);
    EXPECT_EQ(menu_calls, 2);
}

TEST_F(Input, ShowingTheKeyboardClearsTheModifiers) {
    input_button(BTN_RTRIGGER, true);
    input_button(BTN_START, true);
    EXPECT_TRUE(input_state.osk_visible);
    EXPECT_FALSE(input_state.right_held);
}

// ---- auto-fire ---------------------------------------------------------------------------------

// Runs frames for `ms` and returns the virtual times (ms) at which the fire line changed.
std::vector<uint32_t> fire_changes(uint32_t ms, uint8_t& last) {
    std::vector<uint32_t> at;
    const uint32_t end = plat_ticks_ms() + ms;
    while (plat_ticks_ms() < end) {
        const uint32_t now = plat_ticks_ms();
        input_frame();
        const uint8_t line = joy_state & JOY_FIRE_A;
        if (line != last) at.push_back(now);
        last = line;
        plat_emulated_frame(FRAME_US);
    }
    return at;
}

TEST_F(Input, AutofireIntervals) {
    EXPECT_EQ(input_autofire_interval_us(0), 1000000u);
    EXPECT_EQ(input_autofire_interval_us(19), 50000u);
    EXPECT_EQ(input_autofire_interval_us(10), 1000000u / 11);
    // Values from a file are kept within 0..19: no division by zero, no negative interval.
    EXPECT_EQ(input_autofire_interval_us(-1), 1000000u);
    EXPECT_EQ(input_autofire_interval_us(INT_MIN), 1000000u);
    EXPECT_EQ(input_autofire_interval_us(1000), 50000u);
    EXPECT_EQ(input_autofire_interval_us(INT_MAX), 50000u);
}

TEST_F(Input, AutofirePeriodZeroTogglesOnceASecondFirstARelease) {
    settings.msx_auto_fire_period = 0;
    start({});
    run_until_ms(2000);
    joy_button_down(JOY_FIRE_A);  // held by other means: the first toggle lets it go
    input_set_autofire(true);
    uint8_t last = JOY_FIRE_A;
    const std::vector<uint32_t> at = fire_changes(5500, last);
    ASSERT_GE(at.size(), 5u);
    EXPECT_LE(at[0], 2020u);  // the first frame after switching on: a release
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GT(at[i] - at[i - 1], 1000u) << i;
        EXPECT_LE(at[i] - at[i - 1], 1000u + 17u) << i;
    }
    EXPECT_LE(at.size(), 6u);
}

TEST_F(Input, AutofirePeriod19TogglesEvery50Ms) {
    settings.msx_auto_fire_period = 19;
    start({});
    run_until_ms(500);
    input_set_autofire(true);
    uint8_t last = 0;
    const std::vector<uint32_t> at = fire_changes(2000, last);
    ASSERT_GE(at.size(), 25u);
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GT(at[i] - at[i - 1], 50u) << i;
        EXPECT_LE(at[i] - at[i - 1], 50u + 17u) << i;
    }
    // Alternating, starting with a press (the first toggle released a line that was up).
    uint8_t line = 0;
    for (size_t i = 0; i < at.size(); ++i) line ^= JOY_FIRE_A;
    EXPECT_EQ(joy_state & JOY_FIRE_A, line);
}

TEST_F(Input, AutofireWithANegativePeriodFromAFile) {
    settings.msx_auto_fire_period = -1;  // 1 000 000 / (period + 1) would divide by zero
    start({});
    input_set_autofire(true);
    uint8_t last = 0;
    const std::vector<uint32_t> at = fire_changes(3500, last);
    ASSERT_GE(at.size(), 2u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i] - at[i - 1], 1000u);
    settings.msx_auto_fire_period = INT_MIN;
    fire_changes(2000, last);
    settings.msx_auto_fire_period = INT_MAX;
    const std::vector<uint32_t> fast = fire_changes(1000, last);
    EXPECT_GE(fast.size(), 10u);
}

TEST_F(Input, SwitchingAutofireOffReleasesTheLine) {
    settings.msx_auto_fire_period = 19;
    start({});
    input_key(C_AUTOFIRE, true);
    EXPECT_TRUE(input_state.autofire_on);
    while (!(joy_state & JOY_FIRE_A)) frame();
    input_key(C_AUTOFIRE, true);
    EXPECT_FALSE(input_state.autofire_on);
    EXPECT_EQ(joy_state, 0);
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(joy_state, 0);
    input_key(C_AUTOFIRE, false);  // releases of hotkeys do nothing
    EXPECT_FALSE(input_state.autofire_on);
}

TEST_F(Input, SwitchingAutofireOffLeavesAFireButtonAlone) {
    settings.msx_auto_fire_period = 19;
    start({});
    input_set_autofire(true);
    frame();  // the first toggle (a release)
    EXPECT_EQ(joy_state, 0);
    input_button(BTN_A, true);  // the fire button itself
    input_set_autofire(false);
    EXPECT_EQ(joy_state, JOY_FIRE_A);
}

TEST_F(Input, AutofireClockWrapCountsAsElapsed) {
    start({});
    input_set_autofire(true);
    // A last toggle "in the future" (the clock wrapped): counts as elapsed, so it toggles now.
    input_state.autofire_last_us = plat_ticks_ms() * 1000u + 500000u;
    joy_button_down(JOY_FIRE_A);
    frame();
    EXPECT_EQ(joy_state & JOY_FIRE_A, 0);
}

// ---- hotkeys -----------------------------------------------------------------------------------

TEST_F(Input, FireRateHotkeysStayWithin0To19) {
    settings.msx_auto_fire_period = 19;
    input_key(C_INCFIRE, true);
    EXPECT_EQ(settings.msx_auto_fire_period, 19);
    settings.msx_auto_fire_period = 0;
    input_key(C_DECFIRE, true);
    EXPECT_EQ(settings.msx_auto_fire_period, 0);
    input_key(C_INCFIRE, true);
    EXPECT_EQ(settings.msx_auto_fire_period, 1);
    input_key(C_DECFIRE, true);
    EXPECT_EQ(settings.msx_auto_fire_period, 0);
    input_key(C_INCFIRE, false);
    EXPECT_EQ(settings.msx_auto_fire_period, 0);
    settings.msx_auto_fire_period = 40;
    input_key(C_INCFIRE, true);
    EXPECT_EQ(settings.msx_auto_fire_period, 40);
    settings.msx_auto_fire_period = -4;
    input_key(C_DECFIRE, true);
    EXPECT_EQ(settings.msx_auto_fire_period, -4);
}

TEST_F(Input, RightBankFireRateOnTheDirectionPad) {
    // With the swap off the analog stick reaches the RIGHT/LEFT slots, whose right-bank entries
    // raise and lower the period.
    input_button(BTN_RTRIGGER, true);
    input_button(14, true);  // the stick's right: swapped to slot RIGHT, right bank C_INCFIRE
    EXPECT_EQ(settings.msx_auto_fire_period, 11);
    input_button(14, false);
    input_button(16, true);  // the stick's left: C_DECFIRE
    EXPECT_EQ(settings.msx_auto_fire_period, 10);
    input_button(16, false);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, FpsAndJoyToggles) {
    input_key(C_FPS, true);
    EXPECT_EQ(settings.msx_view_fps, 1);
    input_key(C_FPS, true);
    EXPECT_EQ(settings.msx_view_fps, 0);
    input_key(C_JOY, true);
    EXPECT_EQ(settings.kiv_reverse_analog, 1);
    input_key(C_JOY, false);
    EXPECT_EQ(settings.kiv_reverse_analog, 1);
    input_key(C_JOY, true);
    EXPECT_EQ(settings.kiv_reverse_analog, 0);
}

TEST_F(Input, RenderModeCyclesAndClearsTheScreen) {
    frame_set_render_mode(0);
    PlatSurface* s = plat_display();
    s->pixels[1000] = 0x1234;
    input_key(C_RENDER, true);
    EXPECT_EQ(settings.msx_render_mode, 1);
    EXPECT_EQ(s->pixels[1000], 0);
    input_key(C_RENDER, true);
    EXPECT_EQ(settings.msx_render_mode, 2);
    input_key(C_RENDER, true);
    EXPECT_EQ(settings.msx_render_mode, 0);
    input_key(C_RENDER, false);
    EXPECT_EQ(settings.msx_render_mode, 0);
    settings.msx_render_mode = 7;  // out of range from a file: acts as 2
    input_key(C_RENDER, true);
    EXPECT_EQ(settings.msx_render_mode, 0);
}

TEST_F(Input, LeftBankRenderHotkeyThroughTheFrameLoop) {
    start({press("LTRIGGER", 100, 400), press("A", 200, 100)});
    run_until_ms(600);
    EXPECT_EQ(settings.msx_render_mode, 2);  // defaults are 1
    EXPECT_EQ(joy_state, 0);
}

TEST_F(Input, LoadOfAnEmptySlotDoesNothing) {
    input_key(C_LOAD, true);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(Input, ResetBringsBackTheDefaultGameName) {
    game_set_name("roms/knightmare.rom");
    EXPECT_STREQ(current_game_name(), "knightmare");
    input_key(KEY_SPACE, true);
    input_key(C_RESET, true);
    EXPECT_STREQ(current_game_name(), "carta");
    EXPECT_TRUE(matrix_all_up());  // the machine's reset lets every key go
}

// ---- screenshots -------------------------------------------------------------------------------

class Screenshot : public Input {
protected:
    TempDir dir;
    ScopedCwd cwd{dir.path};
    void SetUp() override {
        Input::SetUp();
        ASSERT_EQ(mkdir(dir.file("scr").c_str(), 0755), 0);
        screenshot_reset_numbering();
        frame_set_render_mode(1);
    }
    static void fill_buffer(uint16_t colour) {
        for (uint16_t& p : screen_buffer) p = colour;
    }
    // The colour of pixel (x, y) of a PNG, as 8-bit RGB.
    static bool pixel_of(const std::string& path, int x, int y, uint8_t rgb[3]) {
        PlatPicture pic;
        if (!png_read_rgb(path.c_str(), pic)) return false;
        if (pic.w != SCREEN_W || pic.h != SCREEN_H) return false;
        for (int i = 0; i < 3; ++i) rgb[i] = pic.rgb[size_t((y * pic.w + x) * 3 + i)];
        return true;
    }
};

TEST_F(Screenshot, HotkeyWritesAfterTenShownFrames) {
    fill_buffer(plat_map_rgb(255, 0, 0));
    input_key(C_SCREEN, true);
    EXPECT_EQ(input_state.screenshot_countdown, 10);
    for (int i = 0; i < 9; ++i) screenshot_frame_shown();
    EXPECT_FALSE(file_exists(dir.file("scr/screenshot_0.png")));
    screenshot_frame_shown();
    EXPECT_TRUE(file_exists(dir.file("scr/screenshot_0.png")));
    EXPECT_FALSE(file_exists(dir.file("scr/screenshot_0.png.tmp")));
    EXPECT_EQ(input_state.screenshot_countdown, 0);
    EXPECT_EQ(screenshot_next_number(), 1);
    uint8_t rgb[3];
    ASSERT_TRUE(pixel_of(dir.file("scr/screenshot_0.png"), 100, 100, rgb));
    EXPECT_EQ(rgb[0], 0xF8);  // low bits of each channel stay 0
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
    // Nothing pending: shown frames take no more pictures.
    for (int i = 0; i < 20; ++i) screenshot_frame_shown();
    EXPECT_FALSE(file_exists(dir.file("scr/screenshot_1.png")));
}

TEST_F(Screenshot, NumberingContinuesAfterTheHighestFileInTheDirectory) {
    struct Case {
        std::vector<std::string> files;  // already in scr/
        int first;                       // the number the next screenshot gets
    };
    const Case cases[] = {
        {{}, 0},
        {{"screenshot_0.png", "screenshot_1.png"}, 2},
        {{"screenshot_3.png"}, 4},                        // a gap below is not filled
        {{"screenshot_9.png", "screenshot_12.png"}, 13},  // by number, not by name
        // Names that are no screenshot of ours do not count.
        {{"screenshot_x.png", "screenshot_.png", "screenshot_5.png.tmp", "screenshot_-4.png",
          "other_7.png", "screenshot_6.jpg", "screenshot_2.png"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        std::filesystem::remove_all(dir.file("scr"));
        std::filesystem::create_directories(dir.file("scr"));
        for (const std::string& f : c.files) write_file(dir.file("scr/" + f), "kept");
        screenshot_reset_numbering();
        EXPECT_EQ(screenshot_next_number(), c.first);
        fill_buffer(plat_map_rgb(0, 255, 0));
        EXPECT_EQ(screenshot_take(), 0);
        EXPECT_TRUE(file_exists(dir.file("scr/screenshot_" + std::to_string(c.first) + ".png")));
        for (const std::string& f : c.files) EXPECT_EQ(read_file(dir.file("scr/" + f)), "kept") << f;
        EXPECT_EQ(screenshot_next_number(), c.first + 1);
    }
}

TEST_F(Screenshot, ManyScreenshotsNeverWrapAround) {
    fill_buffer(plat_map_rgb(0, 255, 0));
    for (int i = 0; i < 11; ++i) EXPECT_EQ(screenshot_take(), 0);
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(file_exists(dir.file("scr/screenshot_" + std::to_string(i) + ".png"))) << i;
    uint8_t rgb[3];
    ASSERT_TRUE(pixel_of(dir.file("scr/screenshot_0.png"), 5, 5, rgb));
    EXPECT_EQ(rgb[1], 0xFC);  // the first one is still the first picture
    EXPECT_EQ(screenshot_next_number(), 11);
    // A new start (the settings defaults) finds the files again.
    screenshot_reset_numbering();
    EXPECT_EQ(screenshot_next_number(), 11);
}

TEST_F(Screenshot, DirectModeTakesThePictureFromTheDisplay) {
    frame_set_render_mode(0);
    fill_buffer(0);
    PlatSurface* s = plat_display();
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) s->pixels[(6 + y) * s->pitch + 24 + x] = plat_map_rgb(255, 255, 255);
    ASSERT_EQ(screenshot_take(), 0);
    uint8_t rgb[3];
    ASSERT_TRUE(pixel_of(dir.file("scr/screenshot_0.png"), 271, 227, rgb));
    EXPECT_EQ(rgb[0], 0xF8);
    EXPECT_EQ(rgb[1], 0xFC);
    EXPECT_EQ(rgb[2], 0xF8);
}

TEST_F(Screenshot, FailedWriteKeepsTheOldFile) {
    fill_buffer(plat_map_rgb(255, 0, 0));
    ASSERT_EQ(screenshot_take(), 0);
    // Another program wrote the next number meanwhile, and something is in the way of the
    // temporary file: the write fails and leaves that file as it was.
    write_file(dir.file("scr/screenshot_1.png"), "old");
    ASSERT_EQ(mkdir(dir.file("scr/screenshot_1.png.tmp").c_str(), 0755), 0);
    fill_buffer(plat_map_rgb(0, 0, 255));
    EXPECT_NE(screenshot_take(), 0);
    EXPECT_EQ(read_file(dir.file("scr/screenshot_1.png")), "old");
    EXPECT_EQ(screenshot_next_number(), 2);  // the number moves on anyway
}

TEST_F(Screenshot, MissingDirectoryFailsQuietly) {
    ASSERT_EQ(rmdir(dir.file("scr").c_str()), 0);
    EXPECT_NE(screenshot_take(), 0);
    EXPECT_FALSE(file_exists(dir.file("scr")));
}

TEST_F(Screenshot, HotkeyThroughTheFrameLoop) {
    keymap.normal[BTN_Y] = C_SCREEN;
    start({press("Y", 100, 100)});
    run_until_ms(200);
    EXPECT_EQ(input_state.screenshot_countdown, 10);
    for (int i = 0; i < 10; ++i) screenshot_frame_shown();
    EXPECT_TRUE(file_exists(dir.file("scr/screenshot_0.png")));
}

} // namespace
