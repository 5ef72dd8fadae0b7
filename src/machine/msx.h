// The MSX machine around the CPU: start, reset, rebuild, run and tear-down, the heap blocks the
// machine owns and the media file names.
#pragma once

#include "machine/machine_state.h"  // MachineConfig and the instance `machine_cfg`

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int ALLOC_LIST_MAX = 256;
// Room for any path the file system takes (PATH_MAX, with its terminating zero).
inline constexpr size_t MEDIA_NAME_MAX = 4096;

// Heap blocks obtained by the machine start, freed at tear-down.
struct AllocList {
    void* blocks[ALLOC_LIST_MAX];
    uint8_t count;
};

extern AllocList alloc_list;
// Diagnostic mask; 0 throughout, so progress and trace messages stay silent.
extern uint8_t log_level;

// Media file names; the front-end replaces them when the user picks files.
struct MediaNames {
    char cart[2][MEDIA_NAME_MAX];
    char drive[2][MEDIA_NAME_MAX];
    char tape[MEDIA_NAME_MAX];
};

extern MediaNames media;

// Remembers a heap block for tear-down; false when the list is full (the block is then freed).
bool alloc_list_add(void* block);

// Reads `size` bytes of a ROM file (the whole file when size is 0) into `buffer`, or into a new
// block listed in alloc_list when buffer is null. Null when the file is missing, not a regular
// file, empty or short.
uint8_t* rom_load(const char* file, size_t size, uint8_t* buffer);

// After a failed machine_start, or a machine_restart that fell back to the running model: the
// system ROM file that was missing or could not be used, or null.
const char* machine_missing_rom();
// What was wrong with it, to follow its name: "is missing", "is empty", "is a directory", "is not
// a regular file", "is too short (N bytes, M needed)", "cannot be read (reason)"; null with it.
const char* machine_rom_problem();
// Whether the machine built last has the disk ROM ("disk.rom"): without it no disk is read.
bool machine_has_disk_rom();
// The snapshot file resumed at machine start (fixed at the first start).
const char* machine_resume_name();
// Cartridge A's file name with its last "." and what follows replaced by ".sta".
std::string machine_snapshot_name(const char* cart);

// Every device back to power-on; the kept memory blocks and the clock chip's memory stay.
void machine_clear_state();
// Builds the machine from the settings (model, RAM) and the media names: cartridges are read from
// their files, drives that hold no disk get the named images, the clock chip's memory is read
// from cmos.rom at the first start of the session only. 1 on success, 0 on failure.
int machine_start();
// Soft reset of the built machine: video chip and its command engine, PPI, keys, timing, memory
// map, sound chips and CPU (RAM filled with 0xFF when clear_ram).
void machine_reset(bool clear_ram);
// Rebuild with the current settings (a model, RAM or mapper change), then reset. The cartridges,
// the disks in the drives and the game name stay. When the new model cannot start (its system ROM
// is missing) the model and RAM of the machine that ran are put back into the settings and built
// again; machine_missing_rom() names the file. 1 when the requested machine runs, 0 otherwise.
int machine_restart();
// The eject command: empties cartridge A and both drives, rebuilds, and the game becomes "carta".
int machine_eject_restart();
void machine_run();
void machine_trash();
void machine_shutdown();

// Raised by the front-end's exit command; the next frame tick ends the run.
void machine_request_quit();
bool machine_quit_requested();
