// Key map (".kbd") and joystick (".joy") files; the first input byte picks the reader. A file
// that was read is written back and read again, which must give the same assignments, and the
// loaded keys are pressed and released (hotkeys excepted).
#include "fuzz_support.h"

#include "frontend/input.h"
#include "frontend/keymap.h"
#include "machine/settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    settings_apply_defaults();
    keymap_reset();
    joy_reset();
    return 0;
}

namespace {

bool same(const KeyMap& a, const KeyMap& b) { return a.normal == b.normal && a.left == b.left && a.right == b.right; }

void press_all(const std::array<KeyId, BANK_SLOTS>& bank) {
    for (KeyId k : bank)
        if (k < KEY_FIRST_HOTKEY) {
            input_key(k, true);
            input_key(k, false);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (!fuzz_write_input("in.txt", data + 1, size - 1)) std::abort();
    if (data[0] & 1) {
        if (joy_load("in.txt") != 0) std::abort();
        const int32_t reverse = settings.kiv_reverse_analog, period = settings.msx_auto_fire_period;
        if (joy_save("out.joy") != 0 || joy_load("out.joy") != 0) std::abort();
        if (settings.kiv_reverse_analog != reverse || settings.msx_auto_fire_period != period) std::abort();
        static_cast<void>(input_autofire_interval_us(period));
        joy_reset();
    } else {
        if (keymap_load("in.txt") != 0) std::abort();
        const KeyMap loaded = keymap;
        if (keymap_save("out.kbd") != 0 || keymap_load("out.kbd") != 0 || !same(keymap, loaded)) std::abort();
        press_all(keymap.normal);
        press_all(keymap.left);
        press_all(keymap.right);
        keymap_reset();
        input_reset_state();
    }
    return 0;
}
