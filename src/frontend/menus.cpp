#include "frontend/menus.h"

// These screens are still to come; each returns to the caller at once.
void menu_settings() {}
void menu_keyboard() {}
void menu_joystick() {}
void menu_help() {}
void menu_cheats() {}
void menu_comments() {}
