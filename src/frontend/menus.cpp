#include "frontend/menus.h"

// These screens are still to come; each returns to the caller at once.
void menu_cheats() {}
void menu_comments() {}
