#include "machine/snapshot.h"

int state_load(const char*) { return 0; }
