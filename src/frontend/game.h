// The loaded game's name: every per-game file is named after it.
#pragma once

#include <string>

// The name without directory and extension; "carta" when no game is loaded.
const char* current_game_name();
// The file of the game's FM-PAC memory, beside its save slots: "./save/<game>.pac".
std::string game_pac_path();
// Takes the name from a media file name (directory dropped; the callers cut the extension),
// rescans the save slots of that game and binds the FM-PAC's memory to the game's file (the
// previous game's memory is written to its file first when it changed). A slot file's own name
// "sav_<game>_<n>" gives <game>.
void game_set_name(const char* file);
// The window's title for a game name: "<name> - PocketMSX", "PocketMSX" alone for "carta" (no
// game chosen); bytes that are not UTF-8 (a file name in another encoding) or control
// characters show as "?". game_set_name gives the window this title.
std::string game_window_title(const char* name);
// Whether the current game's comment file "./txt/<game>.txt" exists (updated by game_set_name).
bool game_comment_exists();
// Set by the text editor after it wrote or removed a comment file.
void game_set_comment_exists(bool exists);
