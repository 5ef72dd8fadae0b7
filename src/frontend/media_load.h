// Loading media chosen by the user with the game's own files: its settings first (they decide the
// model and RAM the game runs on), then its key map, joystick options and cheats.
#pragma once

// Cartridge A from a ROM file: the game is named after the file; the machine is rebuilt once
// around it, on the model and RAM size of the game's settings. True when the machine started
// with the image in slot A; otherwise it runs without a cartridge on the model it had before.
bool media_load_cartridge(const char* path);

// Cartridge A from the first ROM member of a zip archive, through "unzip.tmp" in the base
// directory (removed again afterwards); the game is named after the archive.
bool media_load_cartridge_zip(const char* archive);

// A disk image into drive 0 or 1; the game is named after the image. When the game's settings
// name another model, RAM size or mapper, the machine is rebuilt with the image in the drive.
bool media_load_disk(const char* path, int drive);

// The machine rebuilt for a new model, RAM size or mapper with what is inserted and the game's
// name; a cartridge that came out of an archive is taken out of it again for the start.
void media_rebuild();

// Cartridge A and both disks out, the game back to "carta" with its files, and the machine
// rebuilt with the global settings.
void media_eject_cartridge();
