// Loading media chosen by the user with the game's own files: its settings first (they decide the
// model and RAM the game runs on), then its key map, joystick options and cheats.
#pragma once

// Cartridge A from a ROM file: the game is named after the file; the machine is rebuilt once
// around it, on the model and RAM size of the game's settings. True when the machine started
// with the image in slot A. A file that is unreadable or no cartridge is refused before anything
// changes; one that cannot start after all (its model's system ROM is missing) leaves the machine
// without a cartridge on the model it had before.
bool media_load_cartridge(const char* path);

// Cartridge A from a zip archive: the first member named *.rom, *.mx1 or *.mx2 (any case) that
// is a usable cartridge, inflated in memory and kept there for every rebuild (nothing is written
// to the card); the game is named after the archive. An archive with no usable member is refused
// with the machine left running as it was.
bool media_load_cartridge_zip(const char* archive);

// A disk image into drive 0 or 1; the game is named after the image. When the game's settings
// name another model, RAM size or mapper, the machine is rebuilt with the image in the drive.
bool media_load_disk(const char* path, int drive);

// A disk image out of a zip archive into drive 0 or 1: the first member named *.dsk (any case)
// of whole 512-byte sectors, held in memory and write-protected; the game is named after the
// archive. False, with the drive as it was, when the archive holds no such member.
bool media_load_disk_zip(const char* archive, int drive);

// The machine rebuilt for a new model, RAM size or mapper with what is inserted and the game's
// name; a cartridge that came out of an archive comes from the image kept in memory.
void media_rebuild();

// Cartridge A and both disks out, the game back to "carta" with its files, and the machine
// rebuilt with the global settings.
void media_eject_cartridge();
