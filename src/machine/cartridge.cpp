// Cartridges in slots 1 and 2: loading, type guessing and the ROM mappers.
#include "machine/memory_map.h"

void cart_write(uint16_t, uint8_t) {}
