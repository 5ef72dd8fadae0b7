// The loaded game's name: every per-game file is named after it.
#pragma once

// The name without directory and extension; "carta" when no game is loaded.
const char* current_game_name();
// Takes the name from a media file name (directory dropped; the callers cut the extension) and
// rescans the save slots of that game. A slot file's own name "sav_<game>_<n>" gives <game>.
void game_set_name(const char* file);
// Whether the current game's comment file "./txt/<game>.txt" exists (updated by game_set_name).
bool game_comment_exists();
// Set by the text editor after it wrote or removed a comment file.
void game_set_comment_exists(bool exists);
