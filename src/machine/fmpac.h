// The FM-PAC cartridge in slot 3-3: its ROM in 16 KB banks at 4000h-7FFFh, the OPLL reached
// through memory, and 8 KB of battery-backed memory that replaces the ROM at 4000h-5FFFh while
// its key is written. Its registers:
//   5FFEh, 5FFFh  the key: 4Dh and 69h show the memory (they read back as the key while shown);
//                 any other value hides it again
//   7FF4h, 7FF5h  OPLL register number and value (the same chip as ports 7Ch/7Dh)
//   7FF6h         bit 0: the OPLL's I/O ports enabled (kept; the ports answer regardless)
//   7FF7h         bits 0-1: the ROM bank
// The memory is kept per game in a file bound by the front-end; it outlives machine rebuilds
// and is not part of snapshots (like a disk, a snapshot must not roll back what a game saved).
#pragma once

#include "machine/machine_state.h"  // FmPacState and the instance `fmpac`

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t FMPAC_BANK_SIZE = 0x4000;
inline constexpr uint32_t FMPAC_MAX_BANKS = 4;
// 4000h-5FFDh: the memory's usable bytes, and the size of its file.
inline constexpr size_t FMPAC_SRAM_SIZE = 0x1FFE;
inline constexpr uint8_t FMPAC_KEY[2] = {0x4D, 0x69};

// Machine start: reads the image (16 KB to 64 KB; the first 64 KB of a larger file, a partial
// bank dropped) into a block listed in alloc_list and places it in slot 3-3 with the registers
// at power-on. An image of fewer than four banks repeats them (bank n shows n mod banks).
// False, leaving slot 3-3 empty, when the file is missing or shorter than one bank.
bool fmpac_load(const char* file);
// Registers at power-on (bank 0, memory hidden) and the slot's pages placed again.
void fmpac_reset();
// A CPU write to 4000h-7FFFh while that page shows slot 3-3.
void fmpac_write(uint16_t address, uint8_t value);

// Snapshot record: bank, control, the two key bytes. A record that does not read back whole
// leaves the registers as they are and returns false.
void fmpac_save_state(std::vector<uint8_t>& out);
bool fmpac_load_state(const uint8_t* data, size_t size);

// Binds the memory to the file `path` (the current game's). What the memory holds for the file
// it was bound to is written there first when it changed; then `path` is read: a file of
// exactly FMPAC_SRAM_SIZE bytes fills the memory, anything else (no file, another size) gives
// an empty memory, all zeros. A file of another size is not lost: it is renamed to
// "<path>.bak" before the first write over it. When that first write fails (said on standard
// error) the change is given up for another file, and kept pending for the same one.
void fmpac_sram_bind(const char* path);
// Writes the memory to its file (through a temporary file and a rename, creating the file's
// directory when it is missing) when it changed since it was read or written. True when
// nothing needed writing or the write succeeded; on failure (said on standard error) the change
// stays pending.
bool fmpac_sram_flush();
// The memory's bytes, 4000h-5FFDh, and whether they differ from the bound file.
const uint8_t* fmpac_sram_data();
bool fmpac_sram_changed();
