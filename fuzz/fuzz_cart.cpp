// Cartridge images: the header search, size checks, placement and the mapper type guess of a
// file loaded into slot B of a started MSX2, then a few mapper register writes; the same image
// from memory must be taken or refused exactly as the file is, as the checks said beforehand.
#include "fuzz_support.h"

#include "machine/cartridge.h"
#include "machine/memory_map.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz_enter_work_dir(true) || !fuzz_start_machine(1, 8, nullptr)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CART_MAX_SIZE + CART_BLOCK_SIZE) return -1;
    static_cast<void>(cart_guess_type(data, uint32_t(size)));
    if (!fuzz_write_input("in.rom", data, size)) std::abort();
    carts[1].cart_type = CART_UNKNOWN;
    const bool usable = cart_image_usable(data, size);
    if (cart_file_usable("in.rom") != usable) std::abort();
    if ((cart_load_image(data, size, 1) != 0) != usable) std::abort();
    if ((cart_load("in.rom", 1) != 0) != usable) std::abort();
    if (usable) {
        cart_guess_slot_type(1);
        // Mapper writes through the whole cartridge area, driven by the image's first bytes.
        for (size_t i = 0; i + 1 < size && i < 16; i += 2)
            cart_write(uint16_t(0x4000 + (data[i] << 7)), data[i + 1]);
        cart_reapply_banks();
    }
    cart_load(nullptr, 1);  // empties the slot and releases the image
    return 0;
}
