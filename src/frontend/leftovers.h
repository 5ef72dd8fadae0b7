// Temporary files that a write stopped midway (the program killed, the power gone) left behind.
#pragma once

// Removes, under the base directory ".", the "<file>.tmp" of every kind of file this program
// writes, and nothing else: slot snapshots and thumbnails and FM-PAC memories in save/,
// settings in set/, key maps in kbd/, joystick options in joy/, cheats in cht/, comments in
// txt/, screenshots in scr/, and cmos.rom.tmp (also beside the file a linked cmos.rom names),
// cheat.txt.tmp and unzip.tmp in the base directory. Only regular files go; a user's other
// files, whatever their names, and anything reached through a link stay. Called once at
// start-up, before anything is written.
void clear_leftover_temp_files();

// Whether `name` (a bare file name) is the temporary file of one of our files in the base
// directory's subdirectory `dir` ("save", "set", ...; "" for the base directory itself).
bool is_our_temp_name(const char* dir, const char* name);
