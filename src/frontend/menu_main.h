// The main menu: save slots, loading, settings and the other screens.
#pragma once

// Runs the main menu modally until the user leaves it.
void menu_main();
