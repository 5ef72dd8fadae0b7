// Machine snapshots (".sta"): the whole machine state saved to and restored from a file.
#pragma once

#include <cstddef>

inline constexpr size_t STATE_HEADER_SIZE = 1790;  // everything before RAM and VRAM

// Writes the machine to a snapshot file (through "<path>.tmp", so a failed save keeps the old
// file): the layout up to VRAM, then an extension block with the sound chips, the V9938
// command engine and the FM-PAC's registers (not its memory, which lives in the game's file);
// 1 on success, 0 on failure.
int state_save(const char* path);
// Restores the machine from a snapshot file; 1 on success, 0 when refused (machine unchanged).
// The whole file is read and checked before anything is applied. The CPU block's run-loop
// fields are not taken as they are (see apply_cpu). Without an extension block (older files) or
// with a damaged one, the chips, the command engine and the FM-PAC's registers start from reset.
int state_load(const char* path);
// The 16-bit sum over the cartridge images, the main BIOS and the extension ROM.
unsigned state_rom_checksum();
