// Cheats: values forced into the emulated RAM on every drawn frame.
#pragma once

// Reads a cheat file; 0 when it was read, nonzero when it could not be opened.
int cheat_load_file(const char* path);
// The current game's cheat file, "./cht/<game>.cht", when it exists.
void cheat_load_game();
