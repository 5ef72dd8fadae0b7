// The desktop keyboard as the MSX keyboard: where each host key lands on the matrix, the queue
// that carries typed keys out frame by frame, and the front-end's routing (keys that are no
// button, the keyboard mode that takes the button keys too, menus that keep their keys). The
// routing is driven through the headless backend's key events.
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/pc_keyboard.h"
#include "machine/io_ports.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t FRAME_US = 16688;

// A few USB keyboard usage ids.
constexpr int HK_B = 0x05, HK_Z = 0x1D, HK_1 = 0x1E, HK_0 = 0x27, HK_RETURN = 0x28, HK_ESCAPE = 0x29,
              HK_SPACE = 0x2C, HK_F1 = 0x3A, HK_F5 = 0x3E, HK_F6 = 0x3F, HK_PRINT = 0x46, HK_PAUSE = 0x48,
              HK_UP = 0x52, HK_LSHIFT = 0xE1;

bool down(uint8_t row, uint8_t mask) { return (key_matrix.row[row] & mask) == 0; }
bool host_key_down(int host_key) {
    const PcKeyPosition p = pc_key_position(host_key);
    return down(p.row, p.mask);
}
bool matrix_all_up() {
    for (uint8_t r : key_matrix.row)
        if (r != 0xFF) return false;
    return true;
}

// ---- the table ---------------------------------------------------------------------------------

TEST(PcKeyTable, KeysLandWhereTheMsxKeyOfTheSamePlaceIs) {
    struct Case {
        int host_key;
        const char* what;
        uint8_t row, mask;
    };
    const Case cases[] = {
        {0x2D, "-", 1, 0x04},       {0x2E, "=", 1, 0x08},      {0x2F, "[", 1, 0x20},
        {0x30, "]", 1, 0x40},       {0x31, "\\", 1, 0x10},     {0x33, ";", 1, 0x80},
        {0x34, "'", 2, 0x01},       {0x35, "`", 2, 0x02},      {0x36, ",", 2, 0x04},
        {0x37, ".", 2, 0x08},       {0x38, "/", 2, 0x10},      {0x64, "ISO <>", 2, 0x20},
        {0x39, "CAPS", 6, 0x08},    {0xE0, "CTRL", 6, 0x02},   {0xE4, "right CTRL", 6, 0x02},
        {0xE1, "SHIFT", 6, 0x01},   {0xE5, "right SHIFT", 6, 0x01}, {0xE2, "Alt: GRAPH", 6, 0x04},
        {0xE3, "Win: GRAPH", 6, 0x04}, {0xE6, "AltGr: CODE", 6, 0x10},
        {HK_F1, "F1", 6, 0x20},     {0x3C, "F3", 6, 0x80},     {HK_F5, "F5", 7, 0x02},
        {HK_ESCAPE, "ESC", 7, 0x04}, {0x2B, "TAB", 7, 0x08},   {0x4D, "End: STOP", 7, 0x10},
        {0x2A, "BS", 7, 0x20},      {0x4E, "PgDn: SELECT", 7, 0x40}, {HK_RETURN, "RETURN", 7, 0x80},
        {HK_SPACE, "SPACE", 8, 0x01}, {0x4A, "HOME", 8, 0x02}, {0x49, "INS", 8, 0x04},
        {0x4C, "DEL", 8, 0x08},     {0x50, "LEFT", 8, 0x10},   {HK_UP, "UP", 8, 0x20},
        {0x51, "DOWN", 8, 0x40},    {0x4F, "RIGHT", 8, 0x80},
        {0x55, "pad *", 9, 0x01},   {0x57, "pad +", 9, 0x02},  {0x54, "pad /", 9, 0x04},
        {0x62, "pad 0", 9, 0x08},   {0x5C, "pad 4", 9, 0x80},  {0x5D, "pad 5", 10, 0x01},
        {0x61, "pad 9", 10, 0x10},  {0x56, "pad -", 10, 0x20}, {0x63, "pad .", 10, 0x80},
        {0x58, "pad Enter", 7, 0x80},
    };
    for (const Case& c : cases) {
        const PcKeyPosition p = pc_key_position(c.host_key);
        EXPECT_EQ(p.row, c.row) << c.what;
        EXPECT_EQ(p.mask, c.mask) << c.what;
    }
}

// Letters and digits against the key table the on-screen keyboard types with.
TEST(PcKeyTable, LettersAndDigitsMatchTheKeyTable) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyz", digits = "1234567890";
    for (size_t i = 0; i < letters.size(); ++i) {
        const KeyInfo& k = KEY_TABLE[size_t(char_to_key(letters[i]))];
        const PcKeyPosition p = pc_key_position(HOST_KEY_A + int(i));
        EXPECT_EQ(p.row, k.row) << letters[i];
        EXPECT_EQ(p.mask, k.mask) << letters[i];
    }
    for (size_t i = 0; i < digits.size(); ++i) {
        const KeyInfo& k = KEY_TABLE[size_t(char_to_key(digits[i]))];
        const PcKeyPosition p = pc_key_position(HK_1 + int(i));
        EXPECT_EQ(p.row, k.row) << digits[i];
        EXPECT_EQ(p.mask, k.mask) << digits[i];
    }
}

TEST(PcKeyTable, KeysWithoutAnMsxKeyAndTheModeKeys) {
    for (int k : {0, 1, HK_F6, HK_PRINT, HK_PAUSE, HOST_KEY_SCROLL_LOCK, HOST_KEY_APPLICATION, -1,
                  HOST_KEY_COUNT, 100000})
        EXPECT_EQ(pc_key_position(k).mask, 0) << k;
    EXPECT_TRUE(pc_key_is_mode_toggle(HOST_KEY_SCROLL_LOCK));
    EXPECT_TRUE(pc_key_is_mode_toggle(HOST_KEY_APPLICATION));
    EXPECT_FALSE(pc_key_is_mode_toggle(HK_F6));
}

// ---- the queue across frames ---------------------------------------------------------------------

class PcKeyQueue : public testing::Test {
protected:
    void SetUp() override {
        kbd_reset();
        pc_keyboard_reset();
    }
    // Runs frames, recording after each whether the host key is down.
    static std::string frames(int n, int host_key) {
        std::string seen;
        for (int i = 0; i < n; ++i) {
            pc_keyboard_frame();
            seen += host_key_down(host_key) ? '#' : '.';
        }
        return seen;
    }
};

TEST_F(PcKeyQueue, AKeyTappedBetweenFramesIsDownForTheLeastFrames) {
    pc_key_event(HOST_KEY_A, true);
    pc_key_event(HOST_KEY_A, false);
    EXPECT_EQ(frames(6, HOST_KEY_A), "###...");
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(PcKeyQueue, AHeldKeyComesUpOnTheFrameAfterItsRelease) {
    pc_key_event(HOST_KEY_A, true);
    EXPECT_EQ(frames(10, HOST_KEY_A), "##########");
    pc_key_event(HOST_KEY_A, false);
    EXPECT_EQ(frames(1, HOST_KEY_A), ".");
}

TEST_F(PcKeyQueue, KeysPressedTogetherGoDownInTheSameFrame) {
    for (int k : {HK_LSHIFT, HOST_KEY_A, HK_B, HK_SPACE}) pc_key_event(k, true);
    pc_keyboard_frame();
    for (int k : {HK_LSHIFT, HOST_KEY_A, HK_B, HK_SPACE}) EXPECT_TRUE(host_key_down(k)) << k;
}

TEST_F(PcKeyQueue, TypedTextKeepsItsOrder) {
    // "ab" typed faster than the frames: b waits behind a's release, so they never overlap out
    // of order, and each is seen down.
    for (int k : {HOST_KEY_A, HK_B}) {
        pc_key_event(k, true);
        pc_key_event(k, false);
    }
    std::string a, b;
    for (int i = 0; i < 8; ++i) {
        pc_keyboard_frame();
        a += host_key_down(HOST_KEY_A) ? '#' : '.';
        b += host_key_down(HK_B) ? '#' : '.';
    }
    EXPECT_EQ(a, "###.....");
    EXPECT_EQ(b, "...###..");
}

TEST_F(PcKeyQueue, ShiftedKeyTypedQuicklyIsSeenWithShift) {
    // Shift down, 1 down/up, Shift up, all between two frames: "!" needs both at once.
    pc_key_event(HK_LSHIFT, true);
    pc_key_event(HK_1, true);
    pc_key_event(HK_1, false);
    pc_key_event(HK_LSHIFT, false);
    pc_keyboard_frame();
    EXPECT_TRUE(host_key_down(HK_LSHIFT));
    EXPECT_TRUE(host_key_down(HK_1));
    for (int i = 0; i < 2 * int(PC_KEY_MIN_FRAMES); ++i) pc_keyboard_frame();
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(PcKeyQueue, AFloodOfKeysNeverLeavesOneDown) {
    // Taps of many keys faster than the frames fill the queue; then every key still held is
    // let go. Each release finds room, so once the queue is carried out no key is down.
    std::vector<int> keys;
    for (int k = HOST_KEY_A; k < HOST_KEY_COUNT; ++k)
        if (pc_key_position(k).mask) keys.push_back(k);
    pc_key_event(HK_LSHIFT, true);  // held through the taps: every later slot is odd
    for (int round = 0; round < 4; ++round)
        for (int k : keys) {
            pc_key_event(k, true);
            pc_key_event(k, false);
        }
    for (int k : keys) pc_key_event(k, true);
    for (int k : keys) pc_key_event(k, false);
    for (int i = 0; i < PC_KEY_QUEUE_SIZE * int(PC_KEY_MIN_FRAMES); ++i) pc_keyboard_frame();
    EXPECT_EQ(pc_keyboard.count, 0);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(PcKeyQueue, ASecondPressOrAStrayReleaseChangesNothing) {
    pc_key_event(HOST_KEY_A, false);  // released without a press
    pc_key_event(HOST_KEY_A, true);
    pc_key_event(HOST_KEY_A, true);
    EXPECT_EQ(pc_keyboard.count, 1);
    pc_key_event(HOST_KEY_A, false);
    EXPECT_EQ(frames(4, HOST_KEY_A), "###.");
}

TEST_F(PcKeyQueue, ReleaseAllLetsGoAndForgetsTheQueue) {
    pc_key_event(HOST_KEY_A, true);
    pc_key_event(HK_Z, true);
    pc_keyboard_frame();
    pc_key_event(HK_0, true);
    pc_keyboard_release_all();
    EXPECT_TRUE(matrix_all_up());
    frames(3, HK_0);
    EXPECT_TRUE(matrix_all_up());
    // Keys the PC keyboard does not hold are not touched.
    kbd_key_down(6, 0x01);
    pc_keyboard_release_all();
    EXPECT_TRUE(down(6, 0x01));
}

// ---- routing through the front-end ------------------------------------------------------------------

int menu_calls = 0;
void count_menu() { ++menu_calls; }

HeadlessPress typed(int host_key, int button_code, uint32_t at_ms, uint32_t hold_ms) {
    HeadlessPress p;
    p.key_code = button_code;
    p.host_key = host_key;
    p.at_ms = at_ms;
    p.hold_ms = hold_ms;
    return p;
}
constexpr int CODE_ESCAPE = 1, CODE_LSHIFT = 42, CODE_UP = 103;  // the button keys' codes

class PcKeyRouting : public testing::Test {
protected:
    void SetUp() override {
        settings_apply_defaults();
        settings.kiv_reverse_analog = 0;
        keymap_reset();
        kbd_reset();
        joy_state = 0;
        input_reset_state();
        menu_calls = 0;
        input_open_main_menu = count_menu;
    }
    void TearDown() override { input_open_main_menu = count_menu; }
    void start(const std::vector<HeadlessPress>& presses) {
        HeadlessConfig cfg;
        cfg.presses = presses;
        headless_configure(cfg);
        ASSERT_TRUE(plat_video_open());
        frame();  // the first frame opens the main menu
        ASSERT_EQ(menu_calls, 1);
    }
    static void frame() {
        input_frame();
        plat_emulated_frame(FRAME_US);
    }
    static void run_until_ms(uint32_t ms) {
        while (plat_ticks_ms() < ms) frame();
    }
};

TEST_F(PcKeyRouting, KeysThatAreNoButtonTypeWhileTheMachineRuns) {
    start({typed(HOST_KEY_A, -1, 100, 200), typed(HK_F1, -1, 150, 200)});
    run_until_ms(120);
    EXPECT_TRUE(host_key_down(HOST_KEY_A));
    run_until_ms(200);
    EXPECT_TRUE(host_key_down(HOST_KEY_A));
    EXPECT_TRUE(host_key_down(HK_F1));
    run_until_ms(380);
    EXPECT_TRUE(matrix_all_up());
    EXPECT_EQ(menu_calls, 1);
}

TEST_F(PcKeyRouting, TheModeHandsTheButtonKeysToTheMsx) {
    // Outside the mode Escape is SELECT (the menu) and Up is a button; in the mode they are the
    // MSX's ESC and cursor key, and the menu stays shut.
    start({typed(HK_ESCAPE, CODE_ESCAPE, 100, 50), typed(HOST_KEY_SCROLL_LOCK, -1, 300, 50),
           typed(HK_ESCAPE, CODE_ESCAPE, 500, 100), typed(HK_UP, CODE_UP, 500, 100),
           typed(HOST_KEY_APPLICATION, -1, 800, 50), typed(HK_ESCAPE, CODE_ESCAPE, 1000, 50)});
    run_until_ms(250);
    EXPECT_EQ(menu_calls, 2);
    EXPECT_TRUE(matrix_all_up());
    run_until_ms(400);
    EXPECT_TRUE(pc_keyboard.mode);
    run_until_ms(550);
    EXPECT_TRUE(host_key_down(HK_ESCAPE));
    EXPECT_TRUE(host_key_down(HK_UP));
    EXPECT_EQ(menu_calls, 2);
    run_until_ms(700);
    EXPECT_TRUE(matrix_all_up());
    run_until_ms(900);
    EXPECT_FALSE(pc_keyboard.mode);
    run_until_ms(1100);
    EXPECT_EQ(menu_calls, 3);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(PcKeyRouting, SwitchingTheModeLetsGoOfHeldKeys) {
    // Shift (the Y button key) held in the mode is the MSX's SHIFT; leaving the mode while it is
    // still held lets it go rather than leaving it stuck.
    start({typed(HOST_KEY_SCROLL_LOCK, -1, 100, 50), typed(HK_LSHIFT, CODE_LSHIFT, 300, 600),
           typed(HOST_KEY_SCROLL_LOCK, -1, 500, 50)});
    run_until_ms(400);
    EXPECT_TRUE(host_key_down(HK_LSHIFT));
    run_until_ms(600);
    EXPECT_FALSE(pc_keyboard.mode);
    EXPECT_TRUE(matrix_all_up());
    run_until_ms(1000);
    EXPECT_TRUE(matrix_all_up());
}

TEST_F(PcKeyRouting, MenusKeepTheirKeys) {
    // A key held when the menu opens is let go; keys typed in the menu never reach the MSX.
    input_open_main_menu = [] {
        ++menu_calls;
        PadState pad;
        for (int i = 0; i < 300; ++i) pad_read(pad);  // 300 ms on the idle clock
    };
    start({});
    HeadlessConfig cfg;
    cfg.presses = {typed(HK_B, -1, 20, 1000), typed(HK_ESCAPE, CODE_ESCAPE, 200, 50),
                   typed(HK_Z, -1, 300, 30)};
    headless_configure(cfg);
    ASSERT_TRUE(plat_video_open());
    run_until_ms(150);
    EXPECT_TRUE(host_key_down(HK_B));
    run_until_ms(700);
    EXPECT_EQ(menu_calls, 2);
    EXPECT_FALSE(host_key_down(HK_Z));
    EXPECT_FALSE(host_key_down(HK_B));
}

} // namespace
