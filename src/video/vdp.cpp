#include "video/vdp.h"

void vdp_write_data(uint8_t) {}
void vdp_write_ctrl(uint8_t) {}
void vdp_write_palette(uint8_t) {}
void vdp_write_indirect(uint8_t) {}
uint8_t vdp_read_data() { return 0xFF; }
uint8_t vdp_read_status() { return 0; }
void vdp_reset(bool) {}
void vdp_attach_vram(uint8_t*, uint32_t) {}
