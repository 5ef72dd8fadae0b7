// Process entry of the handheld and desktop program.
#include "frontend/display.h"
#include "startup.h"

int main() {
    ui_desktop_labels = POCKETMSX_DESKTOP_LABELS;  // the desktop names its PC keys
    return pocketmsx_main();
}
