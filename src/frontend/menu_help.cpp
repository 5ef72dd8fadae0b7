#include "frontend/menus.h"

void menu_help() {}
