#include "machine/tape.h"

bool tape_open(const char*) { return false; }
void tape_close() {}
bool tape_trap(uint16_t) { return false; }
