#include "machine/disk.h"

void disk_eject_all() {}
