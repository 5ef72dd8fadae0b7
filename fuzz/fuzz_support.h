// Shared pieces of the harnesses: a private working directory and the input written to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Creates a fresh temporary directory and makes it the working directory (once per process).
// With `with_roms`, C-BIOS's files are copied in under the system ROM names the machine
// expects. False when something could not be prepared.
bool fuzz_enter_work_dir(bool with_roms);

// Copies a file into the working directory under `name`; false when it cannot be read.
bool fuzz_copy_file(const char* from, const char* name);

// Writes the input to `name` in the working directory (replacing it); false on failure.
bool fuzz_write_input(const char* name, const uint8_t* data, size_t size);

// Starts the machine with the given model and RAM pages, no cartridge but `cart_a` (may be
// null), no disk and no tape. False when it does not start.
bool fuzz_start_machine(int model, int ram_pages, const char* cart_a);
