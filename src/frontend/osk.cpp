#include "frontend/osk.h"

int osk_navigate(uint32_t buttons) { return (buttons & 0x200) ? 2 : (buttons & 0x100) ? 1 : 0; }
void osk_place(int, int) {}
void osk_draw() {}
