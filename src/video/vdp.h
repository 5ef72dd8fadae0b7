// The video chip's programming model (TMS9918 core extended to V9938/V9958): registers, status,
// palette, screen-mode decoding with the table bases, and the CPU's access through ports
// 0x98-0x9B. Interrupt flags are raised by the scanline timing and cleared by status reads.
#pragma once

#include "machine/machine_state.h"  // VdpState and the instance `vdp`

#include <cstdint>

inline constexpr int VDP_MODE_TEXT1 = 0;
inline constexpr int VDP_MODE_GRAPHIC1 = 1;
inline constexpr int VDP_MODE_GRAPHIC2 = 2;
inline constexpr int VDP_MODE_MULTICOLOUR = 3;
inline constexpr int VDP_MODE_GRAPHIC3 = 4;
inline constexpr int VDP_MODE_GRAPHIC4 = 5;
inline constexpr int VDP_MODE_GRAPHIC5 = 6;
inline constexpr int VDP_MODE_GRAPHIC6 = 7;
inline constexpr int VDP_MODE_GRAPHIC7 = 8;
inline constexpr int VDP_MODE_YJK_ATTR = 10;  // 10 and 11
inline constexpr int VDP_MODE_YJK = 12;
inline constexpr int VDP_MODE_TEXT2 = 13;

inline constexpr uint8_t VDP_IRQ_VBLANK = 0x01;  // IE0
inline constexpr uint8_t VDP_IRQ_LINE = 0x02;    // IE1
// Another device on the CPU's interrupt line, kept with the VDP's sources so that one pending
// vector covers them all.
inline constexpr uint8_t IRQ_MSXAUDIO = 0x04;

void vdp_write_data(uint8_t value);     // port 0x98
void vdp_write_ctrl(uint8_t value);     // port 0x99
void vdp_write_palette(uint8_t value);  // port 0x9A
void vdp_write_indirect(uint8_t value); // port 0x9B
uint8_t vdp_read_data();                // port 0x98
uint8_t vdp_read_status();              // port 0x99

void vdp_write_reg(int r, uint8_t value);
void vdp_set_colour(int index, uint8_t r, uint8_t g, uint8_t b);
// Raises or withdraws interrupt sources (VDP_IRQ_*) and keeps the CPU's pending_vector equal to
// 0xFF while any is pending, CPU_NO_IRQ otherwise.
void vdp_set_irq(uint8_t source, bool on);
// Frame-start blink step of text 2.
void vdp_blink_step();
// Power-on registers, status and palette (on the MSX2+ the V9958: its identification in S#1
// and its registers R#25..R#27, which the older chips ignore), access latches reset, tables
// re-decoded. `fifty_hz` is the power-on value of R#9 bit 1 (NT) on the V9938 and V9958:
// 313-line frames until software writes the register.
void vdp_reset(bool msx2plus, bool fifty_hz = false);
// The VRAM block owned by the machine.
void vdp_attach_vram(uint8_t* vram, uint32_t size);
// Re-decodes the mode, table bases, colours, VRAM page and horizontal scroll from the registers
// (snapshot restore); R#25..R#27 are cleared on the chips without them.
void vdp_redecode();
