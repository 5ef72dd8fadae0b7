#include "frontend/cheats.h"
#include "frontend/menus.h"

// Cheats are not there yet: no file is read, and reading one reports that it cannot be opened.
int cheat_load_file(const char* /*path*/) { return 1; }
void cheat_load_game() {}
void menu_cheats() {}
