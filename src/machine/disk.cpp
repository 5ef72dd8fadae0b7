#include "machine/disk.h"

int disk_change(int, const char*) { return 0; }
void disk_eject_all() {}
bool disk_present(int) { return false; }
bool disk_write_protected(int) { return false; }
bool disk_read_sector(int, uint32_t, uint8_t*) { return false; }
bool disk_write_sector(int, uint32_t, const uint8_t*) { return false; }
bool disk_trap(uint16_t) { return false; }
