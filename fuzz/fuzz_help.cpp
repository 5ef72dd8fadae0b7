// The help text: "./help.txt" split into lines, and its first screen drawn with the menu font.
#include "fuzz_support.h"

#include "frontend/display.h"
#include "platform/headless.h"
#include "platform/platform.h"

#include <cstdlib>

void menu_help_forget_text();
void menu_help_read_text();
int menu_help_line_count();
void menu_help_draw_first_screen();

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(false)) std::abort();
    headless_configure({});
    if (!plat_video_open()) std::abort();
    current_font = UI_FONT_6X10;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_write_input("help.txt", data, size)) std::abort();
    menu_help_forget_text();
    menu_help_read_text();
    const int lines = menu_help_line_count();
    // 4096 lines of the file at most, and a note when it went on.
    if (lines < 0 || lines > 4096 + 1) std::abort();
    menu_help_draw_first_screen();
    return 0;
}
