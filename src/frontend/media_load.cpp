#include "frontend/media_load.h"

// Media loading is not there yet.
bool media_load_cartridge(const char*) { return false; }
bool media_load_cartridge_zip(const char*) { return false; }
bool media_load_disk(const char*, int) { return false; }
