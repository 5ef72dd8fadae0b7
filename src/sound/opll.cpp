#include "sound/opll.h"

// The model is still to come: no chip is created, so nothing reaches it.
void opll_build_tables(uint32_t, uint32_t) {}
OpllChip* opll_create() { return nullptr; }
void opll_reset_state(OpllChip*) {}
void opll_load_tone_set(OpllChip*, int) {}
void opll_destroy(OpllChip*) {}
void opll_store_reg(OpllChip*, int, uint8_t) {}
int16_t opll_render_sample(OpllChip*) { return 0; }
