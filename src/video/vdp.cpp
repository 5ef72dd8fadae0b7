#include "video/vdp.h"

#include <bit>

#include "cpu/cpu.h"
#include "platform/platform.h"
#include "video/render.h"
#include "video/sprites.h"
#include "video/vdp_command.h"

namespace {

constexpr uint32_t PAGE_SIZE = 0x4000;

// Mode index by M = ((R#0 >> 1) & 7) | (R#1 & 0x18); NO_MODE keeps the previous index.
constexpr uint8_t NO_MODE = 0xFF;
constexpr uint8_t MODE_BY_M[32] = {
    1,       2,       4,       5,       6,       7,       NO_MODE, 8,        // 0x00..0x07
    3,       NO_MODE, NO_MODE, NO_MODE, NO_MODE, NO_MODE, NO_MODE, NO_MODE,  // 0x08..0x0F
    0,       NO_MODE, 13,      NO_MODE, NO_MODE, NO_MODE, NO_MODE, NO_MODE,  // 0x10..0x17
    NO_MODE, NO_MODE, NO_MODE, NO_MODE, NO_MODE, NO_MODE, NO_MODE, NO_MODE,  // 0x18..0x1F
};

// Per mode index: which bits of R#2..R#5 form the table base, and which bits take part in the
// mirroring (a fixed bit that is 0 in the register folds that address line to 0).
struct TableRule {
    uint8_t and2, and3, and4, and5;
    uint8_t fix2, fix3, fix4, fix5;
};
constexpr TableRule TABLE_RULES[14] = {
    {0x7F, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0 text 1
    {0x7F, 0xFF, 0x3F, 0xFF, 0x00, 0x00, 0x00, 0x00},  // 1 graphic 1
    {0x7F, 0x80, 0x3C, 0xFF, 0x00, 0x7F, 0x03, 0x00},  // 2 graphic 2
    {0x7F, 0x00, 0x3F, 0xFF, 0x00, 0x00, 0x00, 0x00},  // 3 multicolour
    {0x7F, 0x80, 0x3C, 0xFC, 0x00, 0x7F, 0x03, 0x03},  // 4 graphic 3
    {0x60, 0x00, 0x00, 0xFC, 0x1F, 0x00, 0x00, 0x03},  // 5 graphic 4
    {0x60, 0x00, 0x00, 0xFC, 0x1F, 0x00, 0x00, 0x03},  // 6 graphic 5
    {0x20, 0x00, 0x00, 0xFC, 0x1F, 0x00, 0x00, 0x03},  // 7 graphic 6
    {0x20, 0x00, 0x00, 0xFC, 0x1F, 0x00, 0x00, 0x03},  // 8 graphic 7
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 9 unused
    {0x20, 0x00, 0x00, 0xFC, 0x1F, 0x00, 0x00, 0x03},  // 10 YJK
    {0x20, 0x00, 0x00, 0xFC, 0x1F, 0x00, 0x00, 0x03},  // 11 YJK
    {0x20, 0x00, 0x00, 0xFC, 0x1F, 0x00, 0x00, 0x03},  // 12 YJK
    {0x7C, 0xF8, 0x3F, 0x00, 0x03, 0x07, 0x00, 0x00},  // 13 text 2
};

constexpr uint8_t POWER_ON_PALETTE[16][3] = {
    {0, 0, 0},       {0, 0, 0},       {32, 192, 32},   {96, 224, 96},
    {32, 32, 224},   {64, 96, 224},   {160, 32, 32},   {64, 192, 224},
    {224, 32, 32},   {224, 96, 96},   {192, 192, 32},  {192, 192, 128},
    {32, 128, 32},   {192, 64, 160},  {160, 160, 160}, {224, 224, 224},
};

const TableRule& rule() { return TABLE_RULES[vdp.mode]; }

// The name table is addressed in 1 KB units up to graphic 5 and in text 2, in 2 KB units in
// the modes that interleave two 64 KB banks.
int name_shift() { return (vdp.mode < 7 || vdp.mode == VDP_MODE_TEXT2) ? 10 : 11; }

void decode_name() {
    const int s = name_shift();
    const uint32_t r = vdp.reg[2];
    vdp.name_base = (r & rule().and2) << s;
    vdp.name_mask = ((r | ~uint32_t(rule().fix2)) << s) | ((1u << s) - 1);
}

void decode_colour() {
    const uint32_t r = vdp.reg[3];
    vdp.colour_base = (r & rule().and3) * 64 + (vdp.reg[10] & 7u) * 0x4000;
    vdp.colour_mask = ((r | ~uint32_t(rule().fix3)) << 6) | 0x1C03F;
}

void decode_pattern() {
    const uint32_t r = vdp.reg[4];
    vdp.pattern_base = (r & rule().and4) * 0x800;
    vdp.pattern_mask = ((r | ~uint32_t(rule().fix4)) << 11) | 0x7FF;
}

void decode_sprite_attr() {
    const uint32_t r = vdp.reg[5];
    vdp.sprite_attr_base = (r & rule().and5) * 128 + (vdp.reg[11] & 3u) * 0x8000;
    vdp.sprite_attr_mask = ((r | ~uint32_t(rule().fix5)) << 7) | 0x1807F;
    sprite_attr_watch = vdp.sprite_attr_base & vdp.vram_mask;
    sprites_recheck();  // also after every mode change
}

void decode_sprite_gen() { vdp.sprite_gen_base = (vdp.reg[6] & 0x3Fu) * 0x800; }

void decode_page() { vdp.vram_page_base = (vdp.reg[14] & (vdp.vram_pages - 1)) * PAGE_SIZE; }

void decode_mode() {
    const uint8_t m = uint8_t(((vdp.reg[0] >> 1) & 7) | (vdp.reg[1] & 0x18));
    if (MODE_BY_M[m] != NO_MODE) vdp.mode = MODE_BY_M[m];
    decode_name();
    decode_colour();
    decode_pattern();
    decode_sprite_attr();
    decode_sprite_gen();
}

// Beyond the TMS9918 modes the 14-bit address carries into R#14, so a sequential access can run
// through all of VRAM.
[[gnu::noinline]] void page_carry() {
    vdp.reg[14] = uint8_t((vdp.reg[14] + 1) & (vdp.vram_pages - 1));
    decode_page();
}

inline uint8_t& vram_at_addr() { return vdp.vram[vdp.vram_page_base + vdp.vram_addr]; }

// A CPU write into VRAM; one into the sprite attribute table makes the sprites look it up again.
inline void vram_write(uint8_t value) {
    const uint32_t a = vdp.vram_page_base + vdp.vram_addr;
    vdp.vram[a] = value;
    if (a - sprite_attr_watch < 128) [[unlikely]] sprites_table_written();
}

// Reading S#5 clears the collision coordinates; the unused high bits of S#4 and S#6 read as 1.
void clear_collision_position() {
    vdp.status[3] = 0x00;
    vdp.status[4] = 0xFE;
    vdp.status[5] = 0x00;
    vdp.status[6] = 0xFC;
}

inline void advance_addr() {
    vdp.vram_addr = (vdp.vram_addr + 1) & 0x3FFF;
    if (vdp.vram_addr == 0 && vdp.mode >= VDP_MODE_GRAPHIC3) [[unlikely]]
        page_carry();
}

} // namespace

void vdp_write_data(uint8_t value) {
    vdp.ctrl_first = true;
    if (vdp.write_mode) {
        vram_write(value);
        vdp.read_buffer = value;
        advance_addr();
    } else {
        // After a read set-up the chip fetches ahead first, so the byte lands one further on.
        vdp.read_buffer = vram_at_addr();
        advance_addr();
        vram_write(value);
    }
}

uint8_t vdp_read_data() {
    vdp.ctrl_first = true;
    const uint8_t result = vdp.read_buffer;
    vdp.read_buffer = vram_at_addr();
    advance_addr();
    return result;
}

void vdp_write_ctrl(uint8_t value) {
    if (vdp.ctrl_first) {
        vdp.ctrl_byte = value;
        vdp.ctrl_first = false;
        return;
    }
    vdp.ctrl_first = true;
    switch (value >> 6) {
    case 0:
    case 1:
        vdp.vram_addr = uint16_t(((value << 8) | vdp.ctrl_byte) & 0x3FFF);
        vdp.write_mode = (value & 0x40) != 0;
        if (!vdp.write_mode) {
            vdp.read_buffer = vram_at_addr();
            advance_addr();
        }
        break;
    case 2:
        vdp_write_reg(value & 0x3F, vdp.ctrl_byte);
        break;
    default:
        break;
    }
}

void vdp_write_palette(uint8_t value) {
    if (vdp.pal_first) {
        vdp.pal_byte = value;
        vdp.pal_first = false;
        return;
    }
    const int index = vdp.reg[16] & 15;
    const uint8_t red = uint8_t(((vdp.pal_byte & 0x70) * 255) / 112);
    const uint8_t blue = uint8_t(((vdp.pal_byte & 7) * 255) / 7);
    const uint8_t green = uint8_t(((value & 7) * 255) / 7);
    vdp.palette[index] = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    vdp_set_colour(index, red, green, blue);
    vdp.reg[16] = uint8_t((index + 1) & 15);
    vdp.pal_first = true;
}

void vdp_write_indirect(uint8_t value) {
    const uint8_t r17 = vdp.reg[17];
    const int r = r17 & 0x3F;
    // R#17 cannot reach itself indirectly.
    if (r != 17) vdp_write_reg(r, value);
    if (!(r17 & 0x80)) vdp.reg[17] = uint8_t((r + 1) & 0x3F);
}

uint8_t vdp_read_status() {
    vdp.ctrl_first = true;
    const int n = vdp.reg[15] & 15;
    const uint8_t result = vdp.status[n];
    switch (n) {
    case 0:
        // F, the fifth / ninth sprite flag and the collision flag; the sprite number stays.
        vdp.status[0] &= 0x1F;
        vdp_set_irq(VDP_IRQ_VBLANK, false);
        sprites_status_read();
        break;
    case 1:
        vdp.status[1] &= uint8_t(~0x01);
        vdp_set_irq(VDP_IRQ_LINE, false);
        break;
    case 5:
        clear_collision_position();
        break;
    case 7:
        vdp_command_read();  // the caller sees S#7 as it was before the engine's next item
        break;
    default:
        break;
    }
    return result;
}

void vdp_write_reg(int r, uint8_t value) {
    r &= 0x3F;
    switch (r) {
    case 0: {
        if ((vdp.status[1] & 0x01) && !(value & 0x10)) {
            vdp.status[1] &= uint8_t(~0x01);
            vdp_set_irq(VDP_IRQ_LINE, false);
        }
        const bool changed = value != vdp.reg[0];
        vdp.reg[0] = value;
        if (changed) decode_mode();
        return;
    }
    case 1: {
        if (vdp.status[0] & 0x80) vdp_set_irq(VDP_IRQ_VBLANK, (value & 0x20) != 0);
        const bool changed = value != vdp.reg[1];
        vdp.reg[1] = value;
        if (changed) decode_mode();
        return;
    }
    case 2:
        vdp.reg[2] = value;
        decode_name();
        return;
    case 3:
        vdp.reg[3] = value;
        decode_colour();
        return;
    case 4:
        vdp.reg[4] = value;
        decode_pattern();
        return;
    case 5:
        vdp.reg[5] = value;
        decode_sprite_attr();
        return;
    case 6:
        vdp.reg[6] = value & 0x3F;
        decode_sprite_gen();
        return;
    case 7:
        vdp.text_fg = value >> 4;
        vdp.text_bg = value & 15;
        vdp.reg[7] = value;
        return;
    case 8:  // TP and sprites off
    case 9:  // LN: the active lines
    case 23: // the vertical scroll moves the sprites' lines
        vdp.reg[r] = value;
        sprites_recheck();
        return;
    case 10:
        vdp.reg[10] = value & 7;
        decode_colour();
        return;
    case 11:
        vdp.reg[11] = value & 3;
        decode_sprite_attr();
        return;
    case 14:
        vdp.reg[14] = uint8_t(value & (vdp.vram_pages - 1));
        decode_page();
        return;
    case 15:
        vdp.reg[15] = value & 0x0F;
        return;
    case 16:
        vdp.reg[16] = value & 0x0F;
        vdp.pal_first = true;
        return;
    case 17:
        vdp.reg[17] = value & 0xBF;
        return;
    // The V9958's own registers; the older chips have none there.
    case 25:
        if (!vdp.v9958) return;
        vdp.reg[25] = value;
        decode_mode();
        render_follow_scroll();
        return;
    case 26:
    case 27:
        if (!vdp.v9958) return;
        vdp.reg[r] = value & (r == 26 ? 0x3F : 0x07);
        render_follow_scroll();
        return;
    // The command engine reads its operands from the register file, so store before handing over.
    case 44:
        vdp.reg[44] = value;
        vdp_command_data(value);
        return;
    case 46:
        vdp.reg[46] = value;
        sprites_table_written();  // a command may write the attribute table
        vdp_command_start(value);
        return;
    default:
        vdp.reg[r] = value;
        return;
    }
}

void vdp_set_colour(int index, uint8_t r, uint8_t g, uint8_t b) {
    const uint16_t pixel = plat_map_rgb(r, g, b);
    index &= 15;
    if (index == 0) vdp.colour0 = pixel;
    else vdp.display_colour[index] = pixel;
}

void vdp_set_irq(uint8_t source, bool on) {
    if (on) vdp.irq_pending |= source;
    else vdp.irq_pending &= uint8_t(~source);
    cpu.pending_vector = vdp.irq_pending ? 0xFF : CPU_NO_IRQ;
}

void vdp_blink_step() {
    if (vdp.blink_counter) {
        --vdp.blink_counter;
        return;
    }
    const bool was_set = vdp.blink_phase;
    vdp.blink_phase = !was_set;
    const uint8_t r13 = vdp.reg[13];
    if (!r13) {
        vdp.blink_fg = vdp.text_fg;
        vdp.blink_bg = vdp.text_bg;
        return;
    }
    if (was_set) {
        vdp.blink_counter = uint8_t(10 * (r13 >> 4));
        if (vdp.blink_counter) {
            vdp.blink_fg = vdp.reg[12] >> 4;
            vdp.blink_bg = vdp.reg[12] & 15;
        }
    } else {
        vdp.blink_counter = uint8_t(10 * (r13 & 15));
        if (vdp.blink_counter) {
            vdp.blink_fg = vdp.text_fg;
            vdp.blink_bg = vdp.text_bg;
        }
    }
}

void vdp_reset(bool msx2plus, bool fifty_hz) {
    for (auto& r : vdp.reg) r = 0;
    vdp.reg[1] = 0x10;
    vdp.reg[9] = fifty_hz ? 0x02 : 0x00;
    vdp.reg[2] = vdp.reg[3] = vdp.reg[4] = vdp.reg[5] = 0xFF;
    for (auto& s : vdp.status) s = 0;
    vdp.status[0] = 0x9F;
    vdp.status[1] = msx2plus ? 0x04 : 0x00;
    vdp.status[2] = 0x6C;
    clear_collision_position();

    for (int i = 0; i < 16; ++i) {
        const auto& c = POWER_ON_PALETTE[i];
        vdp.palette[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        vdp_set_colour(i, c[0], c[1], c[2]);
    }

    vdp.vram_addr = 0;
    vdp.read_buffer = 0xFF;
    vdp.write_mode = false;
    vdp.ctrl_first = true;
    vdp.ctrl_byte = 0;
    vdp.pal_first = true;
    vdp.pal_byte = 0;

    vdp.text_fg = vdp.text_bg = 0;
    vdp.blink_fg = vdp.blink_bg = 0;
    vdp.blink_counter = 0;
    vdp.blink_phase = false;

    vdp.irq_pending = 0;
    cpu.pending_vector = CPU_NO_IRQ;
    vdp.v9958 = msx2plus;

    // Text 1 fixes no address bits, so decoding the power-on registers leaves all masks all ones.
    vdp.mode = VDP_MODE_TEXT1;
    decode_mode();
    decode_page();
    render_follow_scroll();
    sprites_table_written();
}

void vdp_attach_vram(uint8_t* vram, uint32_t size) {
    if (!vram || size < PAGE_SIZE) {
        vram = vdp_fallback_vram;
        size = PAGE_SIZE;
    }
    size = std::bit_floor(size);  // the masks below need a power of two
    vdp.vram = vram;
    vdp.vram_size = size;
    vdp.vram_mask = size - 1;
    vdp.vram_pages = size / PAGE_SIZE;
    vdp.reg[14] &= uint8_t(vdp.vram_pages - 1);
    decode_page();
    sprite_attr_watch = vdp.sprite_attr_base & vdp.vram_mask;
    sprites_table_written();
}

void vdp_redecode() {
    vdp.reg[6] &= 0x3F;
    vdp.reg[10] &= 7;
    vdp.reg[11] &= 3;
    vdp.reg[14] &= uint8_t(vdp.vram_pages - 1);
    vdp.reg[15] &= 0x0F;
    vdp.reg[16] &= 0x0F;
    vdp.reg[17] &= 0xBF;
    if (vdp.v9958) {
        vdp.reg[26] &= 0x3F;
        vdp.reg[27] &= 0x07;
    } else {
        vdp.reg[25] = vdp.reg[26] = vdp.reg[27] = 0;
    }
    vdp.vram_addr &= 0x3FFF;
    if (vdp.mode >= 14) vdp.mode = VDP_MODE_TEXT1;
    decode_mode();
    decode_page();
    render_follow_scroll();
    sprites_table_written();
    vdp.text_fg = vdp.reg[7] >> 4;
    vdp.text_bg = vdp.reg[7] & 15;
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = vdp.palette[i];
        vdp_set_colour(i, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    }
}
