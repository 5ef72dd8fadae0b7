#include "video/vdp.h"

void vdp_write_data(uint8_t) {}
void vdp_write_ctrl(uint8_t) {}
void vdp_write_palette(uint8_t) {}
void vdp_write_indirect(uint8_t) {}
uint8_t vdp_read_data() { return 0xFF; }
namespace {
uint8_t status0 = 0;
} // namespace

// Until the register file exists: S#0's frame flag, set once per frame, cleared by reading.
void vdp_raise_vblank() { status0 |= 0x80; }
uint8_t vdp_read_status() {
    const uint8_t s = status0;
    status0 = 0;
    return s;
}
void vdp_reset(bool) {}
void vdp_attach_vram(uint8_t*, uint32_t) {}
