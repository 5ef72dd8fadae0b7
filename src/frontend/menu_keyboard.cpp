#include "frontend/menus.h"

void menu_keyboard() {}
