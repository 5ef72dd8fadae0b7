// The CPU's port call-outs: dispatch of the 256 I/O ports to the devices, the PPI with the
// keyboard matrix, the joystick and mouse ports behind PSG registers 14 and 15, and the kanji ROM.
#include "machine/io_ports.h"

#include "cpu/cpu.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/settings.h"
#include "machine/timing.h"
#include "sound/snd_hub.h"
#include "video/vdp.h"

#include <cstdio>

uint32_t (*mouse_position_source)() = nullptr;
void (*io_observer)(bool is_out, uint8_t port, uint8_t value) = nullptr;

// ---- keyboard and joystick -------------------------------------------------------------------

void kbd_key_down(int row, uint8_t mask) {
    // A pressed key is a 0 bit, so pressing clears the mask's bits and releasing sets them. Rows
    // outside 0 to 15 are ignored, which keeps a bad row from touching memory beyond the matrix.
    if (row >= 0 && row < 16) key_matrix.row[row] &= uint8_t(~mask);
}

void kbd_key_up(int row, uint8_t mask) {
    if (row >= 0 && row < 16) key_matrix.row[row] |= mask;
}

void kbd_reset() {
    for (uint8_t& r : key_matrix.row) r = 0xFF;
}

void joy_button_down(uint8_t mask) { joy_state |= mask; }
void joy_button_up(uint8_t mask) { joy_state &= uint8_t(~mask); }

// ---- PPI -------------------------------------------------------------------------------------

void ppi_write(int port, uint8_t value) {
    switch (port & 3) {
    case 0: ppi.latch_a = value; break;
    case 1: ppi.latch_b = value; break;
    case 2: ppi.latch_c = value; break;
    default:
        if (value & 0x80) {
            // With bit 7 set the value is a new control word. The three latches keep their
            // contents, so a port switched back to output drives its old value again.
            ppi.control = value;
        } else {
            // Bits 1 to 3 pick one bit of port C and bit 0 is its new level: 0x0D gives bit 6 and
            // level 1, so latch_c gains 0x40 and the other bits stay.
            const uint8_t bit = uint8_t(1u << ((value >> 1) & 7));
            if (value & 1) ppi.latch_c |= bit;
            else ppi.latch_c &= uint8_t(~bit);
        }
        break;
    }
    const uint8_t c = ppi.control;
    // A port or half port set to input drives 0. Port A as input therefore selects slot value 0,
    // and the comparison below passes that on to the memory map.
    ppi.out_a = (c & 0x10) ? 0 : ppi.latch_a;
    ppi.out_b = (c & 0x02) ? 0 : ppi.latch_b;
    ppi.out_c = uint8_t(((c & 0x01) ? 0 : (ppi.latch_c & 0x0F)) | ((c & 0x08) ? 0 : (ppi.latch_c & 0xF0)));
    ppi_port_c_cache = ppi.out_c;
    // Rebuilding the page pointers is the expensive part; most writes leave port A alone.
    if (ppi.out_a != ppi_slot_cache) {
        ppi_slot_cache = ppi.out_a;
        mem_set_slot_reg(ppi.out_a);
    }
}

uint8_t ppi_read(int port) {
    // The row comes from what port C drives, not from its latch: with the low half set to input
    // the cached nibble is 0 and row 0 is read.
    ppi.in_b = key_matrix.row[ppi_port_c_cache & 0x0F];
    const uint8_t c = ppi.control;
    switch (port & 3) {
    case 0: return (c & 0x10) ? ppi.in_a : ppi.latch_a;
    case 1: return (c & 0x02) ? ppi.in_b : ppi.latch_b;
    case 2:
        return uint8_t((((c & 0x01) ? ppi.in_c : ppi.latch_c) & 0x0F) |
                       (((c & 0x08) ? ppi.in_c : ppi.latch_c) & 0xF0));
    default: return c;
    }
}

// ---- joystick and mouse ports (PSG registers 14 and 15) --------------------------------------

namespace {

int8_t clamp_delta(int d) { return int8_t(d < -127 ? -127 : d > 127 ? 127 : d); }

// The movement since the last sample; the position is latched for the next one.
void mouse_sample(MouseState& m, uint32_t pos) {
    const uint8_t x = uint8_t(pos);
    const uint8_t y = uint8_t(pos >> 8);
    // The difference is old minus new, so a growing X gives a negative dx: from 100 to 110 is -10.
    // Positions do not wrap; a jump from 0 to 255 is clamped to -127.
    m.dx = clamp_delta(int(m.last_x) - int(x));
    m.dy = clamp_delta(int(m.last_y) - int(y));
    m.last_x = x;
    m.last_y = y;
}

// The shift keeps the sign, so the two nibbles together are the delta in two's complement: -10 is
// 0xF6, read as 0xF and then 0x6.
uint8_t nibble_high(int8_t d) { return uint8_t((d >> 4) & 0x0F); }
uint8_t nibble_low(int8_t d) { return uint8_t(d & 0x0F); }

uint8_t joy_port_read() {
    const uint8_t r15 = psg_shadow.r15;
    const int port = (r15 & 0x40) ? 1 : 0;
    const int type = port ? machine_cfg.joy_port_b_type : machine_cfg.joy_port_a_type;
    // Nothing connected, or a mouse type with no pointing device behind it: every line idle.
    if (type == 0 || (type >= 2 && !mouse_position_source)) return 0x7F;
    MouseState& m = mouse[port];
    if (type >= 2) {
        const uint32_t pos = mouse_position_source();
        // A mouse's buttons are wired straight to the trigger lines: they are read as they are
        // now, whatever the strobe did. Source buttons are 1 = pressed, the port's 0 = pressed.
        m.buttons = uint8_t(~(pos >> 12) & 0x30);
        // Joystick mode samples at each read. Real mode samples only in phase 1, before the
        // switch, so the four nibbles of phases 1 to 4 belong to one movement; sampling in between
        // would mix two.
        if (type == 2 || m.phase == 1) mouse_sample(m, pos);
    }
    switch (m.phase) {
    case 0: {
        if (r15 & (port ? 0x20 : 0x10)) return 0x7F;
        if (type == 1) return uint8_t((~joy_state & 0x3F) | 0x40);
        // Direction lines are 0 when active. A negative dx gives 4, which leaves bit 3 (right)
        // low; a negative dy gives 1, which leaves bit 1 (down) low. No movement keeps both lines
        // of the pair high.
        const uint8_t xs = m.dx == 0 ? 12 : m.dx < 0 ? 4 : 8;
        const uint8_t ys = m.dy == 0 ? 3 : m.dy < 0 ? 1 : 2;
        return uint8_t(m.buttons | xs | ys | 0x40);
    }
    case 1: return uint8_t(m.buttons | nibble_high(m.dx) | 0x40);
    case 2: return uint8_t(m.buttons | nibble_low(m.dx) | 0x40);
    case 3: return uint8_t(m.buttons | nibble_high(m.dy) | 0x40);
    default: return uint8_t(m.buttons | nibble_low(m.dy) | 0x40);
    }
}

// Phase 0 is left at the first toggle and comes back only through a reset; after that the phases
// run 1, 2, 3, 4, 1.
void mouse_advance(MouseState& m) { m.phase = m.phase >= 4 ? 1 : uint8_t(m.phase + 1); }

// A real-mode mouse is clocked by toggling its pin-8 line; pins 6 and 7 both high reset it.
void psg_r15_write(uint8_t value) {
    // The old value is needed to detect a toggle, so the shadow is stored last. A reset wins over
    // a toggle in the same write.
    const uint8_t old = psg_shadow.r15;
    if ((value & 0x0C) == 0x0C) mouse[1].phase = 0;
    else if (machine_cfg.joy_port_b_type == 3 && ((value ^ old) & 0x20)) mouse_advance(mouse[1]);
    if ((value & 0x03) == 0x03) mouse[0].phase = 0;
    else if (machine_cfg.joy_port_a_type == 3 && ((value ^ old) & 0x10)) mouse_advance(mouse[0]);
    psg_shadow.r15 = value;
}

uint8_t psg_port_read() {
    switch (psg_shadow.latch) {
    case 14: return joy_port_read();
    case 15: return uint8_t(psg_shadow.r15 & 0xF0);
    default: return snd_psg_read(psg_shadow.latch);
    }
}

uint8_t kanji_read() {
    const uint8_t v = kanji.rom ? kanji.rom[(kanji.address + kanji.counter) & 0x1FFFF] : 0xFF;
    // The counter wraps within 32 bytes and advances even with no ROM attached.
    kanji.counter = uint8_t((kanji.counter + 1) & 31);
    return v;
}

} // namespace

// ---- dispatch --------------------------------------------------------------------------------

uint8_t io_in(uint8_t port) {
    uint8_t v;
    switch (port) {
    case 0x98: v = vdp_read_data(); break;
    case 0x99: v = vdp_read_status(); break;
    case 0x04: v = settings.msx_use_8950 ? 2 : 0xFF; break;
    case 0x05: v = settings.msx_use_8950 ? 0 : 0xFF; break;
    case 0x90: v = 0xFD; break;  // printer always ready
    case 0xA2: v = psg_port_read(); break;
    case 0xA8:
    case 0xA9:
    case 0xAA:
    case 0xAB: v = ppi_read(port & 3); break;
    case 0xB5: v = rtc_read(); break;
    case 0xC0:
    case 0xC1:
        if (!settings.msx_use_8950) {
            v = 0xFF;
            break;
        }
        timing_msxaudio_catch_up();
        v = snd_msxaudio_read(port & 1);
        timing_msxaudio_follow();
        break;
    case 0xD9: v = kanji_read(); break;
    case 0xFC:
    case 0xFD:
    case 0xFE:
    case 0xFF: v = mem_mapper_in(port & 3); break;
    default: v = 0xFF; break;
    }
    if (io_observer) [[unlikely]] io_observer(false, port, v);
    return v;
}

void io_out(uint8_t port, uint8_t value) {
    switch (port) {
    case 0x98: vdp_write_data(value); break;
    case 0x99: vdp_write_ctrl(value); break;
    case 0x9A: vdp_write_palette(value); break;
    case 0x9B: vdp_write_indirect(value); break;
    // The FM-PAC's memory-mapped register write sets this same latch, so a number chosen there
    // also applies to a value sent to port 7Dh.
    case 0x7C: opll_latch = value; break;
    case 0x7D: snd_opll_write(opll_latch, value); break;
    case 0x91: std::fputc(value, stdout); break;
    case 0xA0: psg_shadow.latch = value; break;
    case 0xA1:
        // Register 15 also drives the mouse strobes, so it updates the port shadow before the
        // sound chip gets the value.
        if (psg_shadow.latch == 15) psg_r15_write(value);
        snd_psg_write(psg_shadow.latch, value);
        break;
    case 0xA8:
    case 0xA9:
    case 0xAA:
    case 0xAB: ppi_write(port & 3, value); break;
    case 0xB4: rtc_write_latch(value); break;
    case 0xB5: rtc_write(value); break;
    case 0xC0:
    case 0xC1:
        timing_msxaudio_catch_up();
        snd_msxaudio_write(port & 1, value);
        timing_msxaudio_follow();
        break;
    case 0xD8:
        // This port sets address bits 5 to 10 and port D9h bits 11 to 16: 0x21 here and 0x02 there
        // give 0x420 + 0x1000 = 0x1420. Either write restarts the 32-byte run at its first byte.
        kanji.address = (kanji.address & ~0x07E0u) | (uint32_t(value & 0x3F) << 5);
        kanji.counter = 0;
        break;
    case 0xD9:
        kanji.address = (kanji.address & ~0x1F800u) | (uint32_t(value & 0x3F) << 11);
        kanji.counter = 0;
        break;
    case 0xFC:
    case 0xFD:
    case 0xFE:
    case 0xFF: mem_mapper_out(port & 3, value); break;
    default: break;
    }
    if (io_observer) [[unlikely]] io_observer(true, port, value);
}

void ppi_reset() {
    ppi = PpiState{};
    ppi_port_c_cache = 0;
    // Matches the cleared out_a, so ppi_write calls the memory map only once port A leaves 0. The
    // map's own slot register must be reset separately, as machine start and reset do.
    ppi_slot_cache = 0;
}

void io_reset() {
    ppi_reset();
    // Only the position is cleared: machine_start attaches the ROM before calling io_reset, and
    // clearing the whole record would drop it. The clock chip likewise loses just its latch, not
    // its memory.
    kanji.address = 0;
    kanji.counter = 0;
    mouse[0] = MouseState{};
    mouse[1] = MouseState{};
    psg_shadow = PsgShadow{};
    opll_latch = 0;
    rtc.latch = 0;
}
