// Cartridges in slots 1 (A) and 2 (B): loading, placement, mapper type guessing and the bank
// switching that writes into cartridge pages trigger.
#pragma once

#include <cstdint>

enum CartType : uint8_t {
    CART_GENERIC_8K = 0,
    CART_GENERIC_16K = 1,
    CART_KONAMI5 = 2,
    CART_KONAMI4 = 3,
    CART_ASCII8 = 4,
    CART_ASCII16 = 5,
    CART_UNKNOWN = 7,
};

struct CartSlot {
    uint8_t* rom;        // image buffer (listed in alloc_list), null when empty
    uint32_t rom_size;   // allocated size in bytes
    uint8_t rom_mask;    // 8 KB blocks minus 1 for images over 32 KB, else 0
    uint8_t bank_reg[4]; // block shown at 0x4000, 0x6000, 0x8000, 0xA000
    uint8_t cart_type;
};
extern CartSlot carts[2];

// Loads an image into cartridge slot index 0 (A, primary slot 1) or 1 (B, slot 2).
// 1 on success, 0 when the file is missing or not a usable cartridge (the slot stays empty).
int cart_load(const char* file, int slot);
CartType cart_guess_type(const uint8_t* rom, uint32_t size);
void cart_set_banks(int slot, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
const char* cart_type_name(int type);
// Forgets both images (their buffers belong to alloc_list) and resets types to unknown.
void cart_clear();
