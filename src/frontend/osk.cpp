#include "frontend/osk.h"

OskState osk;

int osk_navigate(uint32_t buttons) { return (buttons & 0x200) ? 2 : (buttons & 0x100) ? 1 : 0; }
int osk_char(int, int, int, int, int) { return 0; }
bool osk_load_skin() { return true; }
void osk_next_skin(int) {}
int osk_skin_count() { return 0; }
int osk_skin_index() { return -1; }
const std::string& osk_skin_name(int) {
    static const std::string none;
    return none;
}
void osk_place(int, int) {}
void osk_draw() {}
