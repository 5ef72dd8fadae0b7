#include "frontend/menu_main.h"

void menu_main() {}
