#include "frontend/save_slots.h"

int current_slot = 0;

bool slot_in_use(int) { return false; }
int slot_save(int) { return 1; }
int slot_load(int) { return 1; }
