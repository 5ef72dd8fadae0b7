#include "frontend/editor.h"
#include "frontend/menus.h"

// The editor is still to come.
void editor_open(const char*) {}
int editor_save() { return 1; }
void menu_comments() {}
