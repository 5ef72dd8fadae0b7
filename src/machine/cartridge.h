// Cartridges in slots 1 (A) and 2 (B): loading, placement, mapper type guessing and the bank
// switching that writes into cartridge pages trigger.
#pragma once

#include "machine/machine_state.h"  // CartSlot and the instance `carts`

#include <cstddef>
#include <cstdint>
#include <vector>

enum CartType : uint8_t {
    CART_GENERIC_8K = 0,
    CART_GENERIC_16K = 1,
    CART_KONAMI5 = 2,
    CART_KONAMI4 = 3,
    CART_ASCII8 = 4,
    CART_ASCII16 = 5,
    CART_UNKNOWN = 7,
};

inline constexpr uint32_t CART_BLOCK_SIZE = 0x2000;           // 8 KB mapper block
inline constexpr uint32_t CART_MAX_BLOCKS = 256;              // rom_mask is one byte
inline constexpr uint32_t CART_MAX_SIZE = CART_MAX_BLOCKS * CART_BLOCK_SIZE;  // 2 MB
static_assert(CartSlot{}.cart_type == CART_UNKNOWN);

// Loads an image into cartridge slot index 0 (A, primary slot 1) or 1 (B, slot 2).
// 1 on success, 0 when the file is missing or not a usable cartridge (the slot stays empty).
// The slot's previous image is released first (and taken off alloc_list).
int cart_load(const char* file, int slot);
// The same for an image in memory (copied; `data` stays the caller's).
int cart_load_image(const uint8_t* data, size_t size, int slot);
// Whether cart_load / cart_load_image would take the image: readable, an "AB" header where the
// placement needs it, whole 8 KB blocks, at most CART_MAX_SIZE. Changes nothing, so a file can
// be refused before the running machine is torn down.
bool cart_image_usable(const uint8_t* data, size_t size);
bool cart_file_usable(const char* file);
// Keeps `image` for slot 0 or 1 under `name` (an archive's path): while the slot's cartridge is
// called `name`, cart_load_named puts these bytes in it instead of reading a file, so every
// rebuild has the image without taking it out of the archive again. An empty image or name
// forgets what was kept.
void cart_hold_image(int slot, const char* name, std::vector<uint8_t> image);
// Machine start: the slot's cartridge `name`, from the kept image when it was kept under that
// name, else from the file (a kept image of another name is let go).
int cart_load_named(const char* name, int slot);
CartType cart_guess_type(const uint8_t* rom, uint32_t size);
// Shows blocks b0..b3 (masked with rom_mask) at 0x4000..0xBFFF in the slot's table, with the
// SCC window closed; the CPU's current page pointers are left alone. Does nothing for an empty
// slot.
void cart_set_banks(int slot, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
const char* cart_type_name(int type);
// Forgets both images (their buffers belong to alloc_list) and resets types to unknown.
// Call it whenever alloc_list has been emptied, so no slot keeps a freed pointer.
void cart_clear();
// Machine start: guesses the mapper of a slot whose type is still unknown and whose image is
// over 32 KB, with its diagnostic. The second form does both slots, A first.
void cart_guess_slot_type(int slot);
void cart_guess_types_at_start();

// The mapper a game's settings choose (the key msx_rom_type): 0 leaves it to the guess; 1 + t
// chooses the type t, so files hold 1 (GENERIC/8kB) to 6 (ASCII/16kB).
inline constexpr int32_t CART_CHOICE_GUESS = 0;
inline constexpr int32_t CART_CHOICE_MAX = 1 + CART_ASCII16;
// The type a choice names; CART_UNKNOWN for the guess and for numbers no type has.
CartType cart_type_of_choice(int32_t choice);
// Machine start, for an image just loaded: the type `choice` names (with its diagnostic), or
// else the guess as cart_guess_slot_type makes it. Either way the guess is kept for
// cart_slot_guess. Does nothing for an empty slot.
void cart_choose_slot_type(int slot, int32_t choice);
// What the guess gave (or would have given, had a type been chosen) for the image the slot got at
// the machine start; CART_UNKNOWN for an image that is never switched, or one loaded otherwise.
CartType cart_slot_guess(int slot);
// Snapshot restore: shows the saved bank_reg of both slots again (mapped images only).
void cart_reapply_banks();

// A Konami SCC image whose 0x8000 register holds 3Fh shows the SCC at 0x9800-0x9FFF: reads give
// the chip's registers (scc_read) from a copy that every write through cart_write keeps up to
// date. After the chip was reset or restored, this brings the copies of the open windows up to
// date and shows each mapped slot's 0x8000 page again (slot table and CPU pages).
void cart_scc_refresh();
// The mapper state the snapshot layout's bank registers leave out: which slots have their SCC
// window open. The load refuses (changing nothing) a short or long record or an open window
// for a slot without a Konami SCC image whose 0x8000 register holds 3Fh; the caller then calls
// cart_scc_refresh.
void cart_save_state(std::vector<uint8_t>& out);
bool cart_load_state(const uint8_t* data, size_t size);
