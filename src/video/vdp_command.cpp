#include "video/vdp_command.h"

void vdp_command_start(uint8_t) {}
void vdp_command_data(uint8_t) {}
uint8_t vdp_command_read() { return 0; }
void vdp_command_slice(int) {}
