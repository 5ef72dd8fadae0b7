// The video chip's programming model: registers, status, palette and VRAM behind ports
// 0x98-0x9B.
#pragma once

#include <cstdint>

void vdp_write_data(uint8_t value);     // port 0x98
void vdp_write_ctrl(uint8_t value);     // port 0x99
void vdp_write_palette(uint8_t value);  // port 0x9A
void vdp_write_indirect(uint8_t value); // port 0x9B
uint8_t vdp_read_data();                // port 0x98
uint8_t vdp_read_status();              // port 0x99
// Power-on registers and status (V9958 identification on MSX2+), access latches reset.
void vdp_reset(bool msx2plus);
// Sets the frame flag of S#0 (VBlank).
void vdp_raise_vblank();
// VRAM block owned by the machine.
void vdp_attach_vram(uint8_t* vram, uint32_t size);
