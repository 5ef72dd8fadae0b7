// Loading media chosen by the user, then the game's own files (key map, joystick options,
// cheats, settings).
#pragma once

// Cartridge A from a ROM file: the game is named after the file; the machine is rebuilt
// around it. True when the machine started.
bool media_load_cartridge(const char* path);

// Cartridge A from the first ROM member of a zip archive, through "unzip.tmp" in the base
// directory (removed again afterwards); the game is named after the archive.
bool media_load_cartridge_zip(const char* archive);

// A disk image into drive 0 or 1; the game is named after the image.
bool media_load_disk(const char* path, int drive);
