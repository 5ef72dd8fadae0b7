#include "machine/snapshot.h"

#include "cpu/cpu.h"
#include "machine/atomic_file.h"
#include "machine/cartridge.h"
#include "machine/fmpac.h"
#include "machine/io_ports.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/timing.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"
#include "video/vdp.h"
#include "video/vdp_command.h"
#include "machine/regular_file.h"

#include <array>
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

// The extension block after VRAM: the sound chips, the command engine, the cartridges' SCC
// windows and the FM-PAC's registers, which the layout above has no room for. Files without it
// still load (those devices then start from reset), and readers of the layout above find it
// unchanged.
//   0  4  tag "XST" 0x1A
//   4  2  version (1)
//   6  2  0
//   8  4  body size N (at most EXT_BODY_MAX)
//  12  4  CRC-32 of the body
//  16  N  records: 4-byte name, 4-byte payload size, payload
// A block that is cut short, of another version or with a wrong CRC is ignored as a whole; a
// record of an unknown name is skipped; a record its device refuses leaves that device at reset.
constexpr uint8_t EXT_TAG[4] = {'X', 'S', 'T', 0x1A};
constexpr uint16_t EXT_VERSION = 1;
constexpr size_t EXT_HEADER = 16;
constexpr size_t EXT_BODY_MAX = 1u << 20;  // the MSX-AUDIO sample memory is the big part
constexpr size_t RECORD_HEADER = 8;

constexpr uint8_t REC_CMD[4] = {'V', 'C', 'M', 'D'};
constexpr uint8_t REC_PSG[4] = {'P', 'S', 'G', ' '};
constexpr uint8_t REC_SCC[4] = {'S', 'C', 'C', ' '};
constexpr uint8_t REC_OPLL[4] = {'O', 'P', 'L', 'L'};
constexpr uint8_t REC_MSXAUDIO[4] = {'M', 'A', 'U', 'D'};
constexpr uint8_t REC_CART[4] = {'C', 'A', 'R', 'T'};  // only when a slot holds a mapped image
constexpr uint8_t REC_FMPAC[4] = {'F', 'P', 'A', 'C'};  // only when an FM-PAC is loaded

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

constexpr std::array<uint32_t, 256> CRC_TABLE = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = CRC_TABLE[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends one record: its name, then the payload `save` writes, then the payload's size.
template <class Save>
void add_record(std::vector<uint8_t>& body, const uint8_t (&name)[4], Save save) {
    const size_t at = body.size();
    body.resize(at + RECORD_HEADER);
    std::memcpy(body.data() + at, name, 4);
    save(body);
    put32(body.data() + at + 4, uint32_t(body.size() - at - RECORD_HEADER));
}

std::vector<uint8_t> extension_block() {
    std::vector<uint8_t> body;
    add_record(body, REC_CMD, [](std::vector<uint8_t>& b) { vdp_command_save_state(b); });
    if (carts[0].rom_mask || carts[1].rom_mask) add_record(body, REC_CART, cart_save_state);
    if (fmpac.rom) add_record(body, REC_FMPAC, [](std::vector<uint8_t>& b) { fmpac_save_state(b); });
    // The audio thread advances the chips: each record is one consistent moment.
    plat_audio_lock();
    if (snd_chips.psg) add_record(body, REC_PSG, [](std::vector<uint8_t>& b) { psg_save_state(snd_chips.psg, b); });
    if (snd_chips.scc) add_record(body, REC_SCC, [](std::vector<uint8_t>& b) { scc_save_state(snd_chips.scc, b); });
    if (snd_chips.opll)
        add_record(body, REC_OPLL, [](std::vector<uint8_t>& b) { opll_save_state(snd_chips.opll, b); });
    if (snd_chips.msxaudio)
        add_record(body, REC_MSXAUDIO, [](std::vector<uint8_t>& b) { msxaudio_save_state(snd_chips.msxaudio, b); });
    plat_audio_unlock();

    std::vector<uint8_t> block(EXT_HEADER);
    std::memcpy(block.data(), EXT_TAG, 4);
    block[4] = uint8_t(EXT_VERSION);
    block[5] = uint8_t(EXT_VERSION >> 8);
    put32(block.data() + 8, uint32_t(body.size()));
    put32(block.data() + 12, crc32_of(body.data(), body.size()));
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

struct Body {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The body of a sound extension block at `p` (the bytes after VRAM); none when the block is
// missing, cut short, foreign or damaged.
Body extension_body(const uint8_t* p, size_t n) {
    if (n < EXT_HEADER || std::memcmp(p, EXT_TAG, 4) != 0) return {};
    if ((unsigned(p[4]) | unsigned(p[5]) << 8) != EXT_VERSION) return {};
    const size_t size = get32(p + 8);
    if (size > EXT_BODY_MAX || size > n - EXT_HEADER) return {};
    if (crc32_of(p + EXT_HEADER, size) != get32(p + 12)) return {};
    return {p + EXT_HEADER, size};
}

// Devices the layout does not hold start from reset; the extension block's records then give
// them their saved state.
void apply_extension(Body body) {
    vdp_command_reset();
    fmpac_reset();
    timing_msxaudio_catch_up(); // the clocks gone by belong to the state being replaced
    snd_reset_chips();
    plat_audio_lock();
    size_t at = 0;
    while (body.size - at >= RECORD_HEADER) {
        const uint8_t* name = body.data + at;
        const size_t size = get32(name + 4);
        if (size > body.size - at - RECORD_HEADER) break;
        const uint8_t* payload = name + RECORD_HEADER;
        at += RECORD_HEADER + size;
        if (std::memcmp(name, REC_CMD, 4) == 0) vdp_command_load_state(payload, size);
        else if (std::memcmp(name, REC_CART, 4) == 0) cart_load_state(payload, size);
        else if (std::memcmp(name, REC_FMPAC, 4) == 0) fmpac_load_state(payload, size);
        else if (std::memcmp(name, REC_PSG, 4) == 0 && snd_chips.psg) psg_load_state(snd_chips.psg, payload, size);
        else if (std::memcmp(name, REC_SCC, 4) == 0 && snd_chips.scc) scc_load_state(snd_chips.scc, payload, size);
        else if (std::memcmp(name, REC_OPLL, 4) == 0 && snd_chips.opll)
            opll_load_state(snd_chips.opll, payload, size);
        else if (std::memcmp(name, REC_MSXAUDIO, 4) == 0 && snd_chips.msxaudio)
            msxaudio_load_state(snd_chips.msxaudio, payload, size);
    }
    plat_audio_unlock();
    // CE tells the CPU a command runs: an engine left idle must not keep it waiting.
    if (!vdp_cmd.step) vdp.status[2] &= uint8_t(~0x01);
}

// The registers of the CPU block. The run loop's own fields are the live machine's business:
// the interrupt request follows the VDP's interrupt bits (a file cannot request the end of the
// program or an NMI), the configuration fields stay, and the budget fields are taken only when
// they are ones the run loop can have.
void apply_cpu(const uint8_t* block) {
    CpuState f;
    std::memcpy(&f, block, SIZE_CPU);
    CpuState c = cpu;
    c.af = f.af;
    c.bc = f.bc;
    c.de = f.de;
    c.hl = f.hl;
    c.ix = f.ix;
    c.iy = f.iy;
    c.pc = f.pc;
    c.sp = f.sp;
    c.af_alt = f.af_alt;
    c.bc_alt = f.bc_alt;
    c.de_alt = f.de_alt;
    c.hl_alt = f.hl_alt;
    c.int_state = f.int_state & (INTF_IFF1 | INTF_IM1 | INTF_IM2 | INTF_IFF2 | INTF_EI_DELAY | INTF_HALTED);
    c.i = f.i;
    c.r = f.r;
    // No slice is longer than a line plus a frame's extra cycles; values within that cannot
    // overflow the run loop's sums.
    const int64_t limit = int64_t(machine_cfg.cycles_per_line) + machine_cfg.cycles_per_frame;
    auto within = [limit](int32_t v, int64_t lo) { return v >= lo && v <= limit; };
    if (within(f.cycles_per_period, 1) && within(f.cycles_left, -limit) && within(f.cycles_saved, -limit)) {
        c.cycles_per_period = f.cycles_per_period;
        c.cycles_left = f.cycles_left;
        c.cycles_saved = f.cycles_saved;
    } else {
        // The slice the live machine is in goes on; nothing is parked.
        c.cycles_saved = 0;
    }
    cpu = c;
}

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
    std::unique_ptr<FILE, int (*)(FILE*)> f(open_regular(path, "rb"), std::fclose);
    if (!f) return false;
    // Only as much room as the file can fill: the limit allows for an extension block that most
    // files do not have.
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(f.get());
        if (size >= 0 && size_t(size) < limit) limit = size_t(size);
    }
    std::rewind(f.get());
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

void apply(const uint8_t* file, Body extension) {
    apply_cpu(file + OFF_CPU);
    std::memcpy(&ppi, file + OFF_PPI, SIZE_PPI);
    std::memcpy(vdp.reg, file + OFF_VREG, SIZE_VREG);
    std::memcpy(vdp.status, file + OFF_VSTAT, SIZE_VSTAT);
    // The frame the machine was in goes on with the length its registers give (R#9's NT bit).
    timing_take_frame_length();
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
    timing.line = int(get32(mb + MB_LINE) % uint32_t(timing.frame_lines));
    // Inside the active display or in the vertical blank, as the line says: the blank's flags
    // come from the status registers, not once more.
    timing.render_enabled = timing.line < ((vdp.reg[9] & 0x80) ? 212 : 192);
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
    cpu.pending_vector = vdp.irq_pending ? 0xFF : CPU_NO_IRQ;
    apply_extension(extension);
    cart_scc_refresh();  // the SCC windows the record opened show the chip as restored
    timing_msxaudio_follow();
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
    // The whole file is built in one block of its final size: with a large mapper, growing it
    // for the extension block would hold two copies of the RAM at once.
    const std::vector<uint8_t> extension = extension_block();
    std::vector<uint8_t> file;
    file.reserve(layout_size() + extension.size());
    file.resize(layout_size(), 0);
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
    file.insert(file.end(), extension.begin(), extension.end());
    return atomic_write_file(path, file.data(), file.size()) ? 1 : 0;
}

int state_load(const char* path) {
    if (!path || !mem.ram || !vdp.vram) return 0;
    std::vector<uint8_t> file;
    if (!read_file(path, layout_size() + EXT_HEADER + EXT_BODY_MAX, file)) return 0;
    if (file.size() < 16) return fail(FAIL_HEADER);
    if (std::memcmp(file.data(), MAGIC, sizeof MAGIC) != 0) return fail(FAIL_MAGIC);
    if ((unsigned(file[7]) | unsigned(file[8]) << 8) != state_rom_checksum()) return fail(FAIL_CHECKSUM);
    // The page counts are powers of two up to 256, kept in one byte each: 256 is stored as 0.
    if (file[5] != uint8_t(mem.ram_pages) || file[6] != uint8_t(vdp.vram_pages)) return fail(FAIL_SIZES);
    // Nothing is applied unless every block is present.
    if (file.size() < layout_size()) return fail(short_block_code(file.size()));
    const size_t end = layout_size();
    apply(file.data(), extension_body(file.data() + end, file.size() - end));
    return 1;
}
