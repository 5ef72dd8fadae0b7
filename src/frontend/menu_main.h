// The main menu: save slots, loading, settings and the other screens.
#pragma once

// Runs the main menu modally until the user leaves it.
void menu_main();

// Runs the file requester for a type (frontend/file_requester.h) and drive and shows the
// outcome; true when a file was loaded.
bool menu_load_file(int type, int drive);

// The menu's selected item (0..17); it persists between openings.
int menu_main_selected_item();
