#include "machine/snapshot.h"

#include "cpu/cpu.h"
#include "machine/atomic_file.h"
#include "machine/cartridge.h"
#include "machine/io_ports.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/timing.h"
#include "video/vdp.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint8_t MAGIC[5] = {'S', 'T', 'E', 0x1A, 2};

// Block offsets and sizes of the file.
constexpr size_t OFF_CPU = 16, SIZE_CPU = 52;
constexpr size_t OFF_PPI = 68, SIZE_PPI = 10;
constexpr size_t OFF_VREG = 78, SIZE_VREG = 64;
constexpr size_t OFF_VSTAT = 142, SIZE_VSTAT = 16;
constexpr size_t OFF_PAL = 158, SIZE_PAL = 64;
constexpr size_t OFF_PSG = 222, SIZE_PSG = 84;
constexpr size_t OFF_OPLL = 306, SIZE_OPLL = 156;
constexpr size_t OFF_SCC = 462, SIZE_SCC = 304;
constexpr size_t OFF_MACHINE = 766, SIZE_MACHINE = 1024;
constexpr size_t OFF_RAM = 1790;
static_assert(OFF_MACHINE + SIZE_MACHINE == STATE_HEADER_SIZE);
static_assert(sizeof(PpiState) == SIZE_PPI);

constexpr size_t PSG_LATCH_AT = 0x46, PSG_R15_AT = 0x0F;
constexpr size_t OPLL_LATCH_AT = 0x99;

// Machine block fields (byte offsets of 32-bit values).
enum : size_t {
    MB_READ_BUFFER = 0,
    MB_PAL_BYTE = 4,
    MB_CTRL_BYTE = 8,
    MB_VRAM_ADDR = 12,
    MB_CTRL_FIRST = 16,
    MB_PAL_FIRST = 20,
    MB_WRITE_MODE = 24,
    MB_IRQ = 28,
    MB_LINE = 32,
    MB_RTC_LATCH = 36,
    MB_RTC_MODE = 40,
    MB_KANJI_ADDR = 44,
    MB_KANJI_COUNTER = 48,
    MB_PORT_C = 52,
    MB_SLOT = 56,
    MB_SUBSLOT = 60,
    MB_PAGES = 64,  // + 24 k: slot, subslot, writable, mapper block, bank A, bank B
};

constexpr int FAIL_HEADER = 2295, FAIL_MAGIC = 2299, FAIL_CHECKSUM = 2301, FAIL_SIZES = 2303;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

unsigned sum_bytes(const uint8_t* p, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

size_t ram_bytes() { return size_t(mem.ram_pages) * MEM_BLOCK_SIZE; }
size_t vram_bytes() { return size_t(vdp.vram_pages) * MEM_BLOCK_SIZE; }
size_t layout_size() { return OFF_RAM + ram_bytes() + vram_bytes(); }

int fail(int code) {
    std::printf("WTF %s:%d\n", "MSX", code);
    return 0;
}

// The code of the block a file of `size` bytes ends in (the file is shorter than its layout).
int short_block_code(size_t size) {
    struct Block {
        size_t end;
        int code;
    };
    const Block blocks[] = {
        {OFF_CPU + SIZE_CPU, 2307},   {OFF_PPI + SIZE_PPI, 2309},       {OFF_VREG + SIZE_VREG, 2311},
        {OFF_VSTAT + SIZE_VSTAT, 2313}, {OFF_PAL + SIZE_PAL, 2315},     {OFF_PSG + SIZE_PSG, 2317},
        {OFF_OPLL + SIZE_OPLL, 2319}, {OFF_SCC + SIZE_SCC, 2321},       {OFF_MACHINE + SIZE_MACHINE, 2323},
        {OFF_RAM + ram_bytes(), 2327},
    };
    for (const Block& b : blocks)
        if (size < b.end) return b.code;
    return 2329;
}

// Reads up to `limit` bytes of the file; false when it cannot be opened.
bool read_file(const char* path, size_t limit, std::vector<uint8_t>& out) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), std::fclose);
    if (!f) return false;
    out.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const size_t n = std::fread(out.data() + got, 1, limit - got, f.get());
        if (n == 0) break;
        got += n;
    }
    out.resize(got);
    return true;
}

void apply(const uint8_t* file) {
    std::memcpy(&cpu, file + OFF_CPU, SIZE_CPU);
    std::memcpy(&ppi, file + OFF_PPI, SIZE_PPI);
    std::memcpy(vdp.reg, file + OFF_VREG, SIZE_VREG);
    std::memcpy(vdp.status, file + OFF_VSTAT, SIZE_VSTAT);
    for (int i = 0; i < 16; ++i) vdp.palette[i] = get32(file + OFF_PAL + 4 * i) & 0xFFFFFF;
    psg_shadow.latch = file[OFF_PSG + PSG_LATCH_AT];
    psg_shadow.r15 = file[OFF_PSG + PSG_R15_AT];
    opll_latch = file[OFF_OPLL + OPLL_LATCH_AT];

    const uint8_t* mb = file + OFF_MACHINE;
    auto byte = [mb](size_t at) { return uint8_t(get32(mb + at)); };
    vdp.read_buffer = byte(MB_READ_BUFFER);
    vdp.pal_byte = byte(MB_PAL_BYTE);
    vdp.ctrl_byte = byte(MB_CTRL_BYTE);
    vdp.vram_addr = uint16_t(get32(mb + MB_VRAM_ADDR) & 0x3FFF);
    vdp.ctrl_first = byte(MB_CTRL_FIRST) != 0;
    vdp.pal_first = byte(MB_PAL_FIRST) != 0;
    vdp.write_mode = byte(MB_WRITE_MODE) != 0;
    vdp.irq_pending = byte(MB_IRQ) & (VDP_IRQ_VBLANK | VDP_IRQ_LINE);
    const uint32_t lines = machine_cfg.cycles_per_line > 0 && machine_cfg.cycles_per_frame > 0
                               ? uint32_t(machine_cfg.cycles_per_frame / machine_cfg.cycles_per_line)
                               : 262;
    timing.line = int(get32(mb + MB_LINE) % (lines ? lines : 1));
    rtc.latch = byte(MB_RTC_LATCH) & 0x0F;
    rtc.mode = byte(MB_RTC_MODE) & 0x0F;
    kanji.address = get32(mb + MB_KANJI_ADDR) & 0x1FFFF;
    kanji.counter = byte(MB_KANJI_COUNTER) & 0x1F;
    ppi_port_c_cache = byte(MB_PORT_C);
    ppi_slot_cache = byte(MB_SLOT);
    mem.subslot_reg = byte(MB_SUBSLOT);

    uint8_t slot_reg = 0;
    for (int k = 0; k < 4; ++k) {
        const uint8_t* page = mb + MB_PAGES + 24 * size_t(k);
        slot_reg = uint8_t(slot_reg | (get32(page) & 3) << (2 * k));
        mem.mapper_reg[k] = uint8_t(get32(page + 12)) & mem.mapper_mask;
        for (int c = 0; c < 2; ++c)
            if (carts[c].rom && carts[c].rom_mask)
                carts[c].bank_reg[k] = uint8_t(get32(page + 16 + 4 * size_t(c))) & carts[c].rom_mask;
    }
    mem.slot_reg = slot_reg;

    const uint8_t* ram = file + OFF_RAM;
    std::memcpy(mem.ram, ram, ram_bytes());
    std::memcpy(vdp.vram, ram + ram_bytes(), vram_bytes());

    // Rebuild what the registers imply: cartridge banks, page pointers (the slot and mapper
    // values above are already in range), the VDP's decoded mode, tables, page and colours.
    cart_reapply_banks();
    mem_rebuild_pages();
    vdp_redecode();
    vdp.blink_fg = vdp.text_fg;
    vdp.blink_bg = vdp.text_bg;
}

} // namespace

unsigned state_rom_checksum() {
    unsigned sum = 0;
    for (const CartSlot& c : carts) {
        if (!c.rom) continue;
        size_t n = (size_t(c.rom_mask) + 1) * CART_BLOCK_SIZE;
        if (n > c.rom_size) n = c.rom_size;
        sum += sum_bytes(c.rom, n);
    }
    if (mem.empty_page) {
        if (mem.slot_table[0][0][0] != mem.empty_page) sum += sum_bytes(mem.slot_table[0][0][0], 0x8000);
        if (mem.slot_table[3][1][0] != mem.empty_page) sum += sum_bytes(mem.slot_table[3][1][0], 0x4000);
    }
    return sum & 0xFFFF;
}

int state_save(const char* path) {
    if (!mem.ram || !vdp.vram) return 0;
    std::vector<uint8_t> file(layout_size(), 0);
    uint8_t* f = file.data();
    std::memcpy(f, MAGIC, sizeof MAGIC);
    f[5] = uint8_t(mem.ram_pages);
    f[6] = uint8_t(vdp.vram_pages);
    const unsigned sum = state_rom_checksum();
    f[7] = uint8_t(sum);
    f[8] = uint8_t(sum >> 8);

    std::memcpy(f + OFF_CPU, &cpu, SIZE_CPU);
    std::memcpy(f + OFF_PPI, &ppi, SIZE_PPI);
    std::memcpy(f + OFF_VREG, vdp.reg, SIZE_VREG);
    std::memcpy(f + OFF_VSTAT, vdp.status, SIZE_VSTAT);
    for (int i = 0; i < 16; ++i) put32(f + OFF_PAL + 4 * i, vdp.palette[i] & 0xFFFFFF);
    f[OFF_PSG + PSG_LATCH_AT] = psg_shadow.latch;
    f[OFF_PSG + PSG_R15_AT] = psg_shadow.r15;
    f[OFF_OPLL + OPLL_LATCH_AT] = opll_latch;

    uint8_t* mb = f + OFF_MACHINE;
    put32(mb + MB_READ_BUFFER, vdp.read_buffer);
    put32(mb + MB_PAL_BYTE, vdp.pal_byte);
    put32(mb + MB_CTRL_BYTE, vdp.ctrl_byte);
    put32(mb + MB_VRAM_ADDR, vdp.vram_addr);
    put32(mb + MB_CTRL_FIRST, vdp.ctrl_first);
    put32(mb + MB_PAL_FIRST, vdp.pal_first);
    put32(mb + MB_WRITE_MODE, vdp.write_mode);
    put32(mb + MB_IRQ, vdp.irq_pending);
    put32(mb + MB_LINE, uint32_t(timing.line));
    put32(mb + MB_RTC_LATCH, rtc.latch);
    put32(mb + MB_RTC_MODE, rtc.mode);
    put32(mb + MB_KANJI_ADDR, kanji.address);
    put32(mb + MB_KANJI_COUNTER, kanji.counter);
    put32(mb + MB_PORT_C, ppi_port_c_cache);
    put32(mb + MB_SLOT, ppi_slot_cache);
    put32(mb + MB_SUBSLOT, mem.subslot_reg);
    for (int k = 0; k < 4; ++k) {
        uint8_t* page = mb + MB_PAGES + 24 * size_t(k);
        put32(page, mem.page_slot[k]);
        put32(page + 4, mem.page_subslot[k]);
        put32(page + 8, mem.page_writable[k]);
        put32(page + 12, mem.mapper_reg[k]);
        put32(page + 16, carts[0].bank_reg[k]);
        put32(page + 20, carts[1].bank_reg[k]);
    }

    std::memcpy(f + OFF_RAM, mem.ram, ram_bytes());
    std::memcpy(f + OFF_RAM + ram_bytes(), vdp.vram, vram_bytes());
    return atomic_write_file(path, file.data(), file.size()) ? 1 : 0;
}

int state_load(const char* path) {
    if (!path || !mem.ram || !vdp.vram) return 0;
    std::vector<uint8_t> file;
    if (!read_file(path, layout_size(), file)) return 0;
    if (file.size() < 16) return fail(FAIL_HEADER);
    if (std::memcmp(file.data(), MAGIC, sizeof MAGIC) != 0) return fail(FAIL_MAGIC);
    if ((unsigned(file[7]) | unsigned(file[8]) << 8) != state_rom_checksum()) return fail(FAIL_CHECKSUM);
    // The page counts are powers of two up to 256, kept in one byte each: 256 is stored as 0.
    if (file[5] != uint8_t(mem.ram_pages) || file[6] != uint8_t(vdp.vram_pages)) return fail(FAIL_SIZES);
    // Nothing is applied unless every block is present.
    if (file.size() < layout_size()) return fail(short_block_code(file.size()));
    apply(file.data());
    return 1;
}
