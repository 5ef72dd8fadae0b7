// The loaded game's name: every per-game file is named after it.
#pragma once

#include <cstddef>
#include <string>

// The longest game name the per-game files are named after. The longest of those file names,
// "sav_<game>_<n>.sta" written as "sav_<game>_<n>.sta.tmp", then still fits the file system's
// 255 bytes for a name.
inline constexpr size_t GAME_NAME_MAX = 255 - (sizeof "sav__0.sta.tmp" - 1);

// The name without directory and extension; "carta" when no game is loaded.
const char* current_game_name();
// The name the game's files are named after: `name` itself when it is at most GAME_NAME_MAX
// bytes, otherwise its head (cut at a whole UTF-8 sequence) and "~" with eight hex digits of a
// hash of the whole name, GAME_NAME_MAX bytes at most. The same name always gives the same
// stem, and a stem gives itself, so a slot's own file name leads back to the same game.
std::string game_file_stem(const std::string& name);
// "Game: <name>" in at most `width` characters; a longer one is cut and ends in "...".
std::string game_menu_title(const char* name, size_t width);
// The game's comment file: "./txt/<game>.txt".
std::string game_comment_path();
// The file of the game's FM-PAC memory, beside its save slots: "./save/<game>.pac".
std::string game_pac_path();
// Takes the name from a media file name (directory dropped; the callers cut the extension),
// rescans the save slots of that game and binds the FM-PAC's memory to the game's file (the
// previous game's memory is written to its file first when it changed). A slot file's own name
// "sav_<game>_<n>" gives <game>. A name longer than GAME_NAME_MAX becomes its stem (above); the
// window's title keeps the whole name.
void game_set_name(const char* file);
// The window's title for a game name: "<name> - PocketMSX", "PocketMSX" alone for "carta" (no
// game chosen); bytes that are not UTF-8 (a file name in another encoding) or control
// characters show as "?". game_set_name gives the window this title.
std::string game_window_title(const char* name);
// Whether the current game's comment file "./txt/<game>.txt" exists (updated by game_set_name).
bool game_comment_exists();
// Set by the text editor after it wrote or removed a comment file.
void game_set_comment_exists(bool exists);
