// The loaded game's name: every per-game file is named after it.
#pragma once

// The name without directory and extension; "carta" when no game is loaded.
const char* current_game_name();
// Takes the name from a media file name (directory and extension dropped) and rescans the save
// slots of that game.
void game_set_name(const char* file);
