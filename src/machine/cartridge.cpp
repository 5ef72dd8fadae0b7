// Cartridges in slots 1 and 2: loading, type guessing and the ROM mappers.
#include "machine/cartridge.h"

#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/regular_file.h"
#include "machine/state_io.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr long HEADER_LINEAR = 0x4000;      // "AB" here: block k shows at 0x2000 * k, from 0x0000
constexpr long END_STARTED_BACK = 0x4000;   // "AB" 16 KB before the end
constexpr long LINEAR_MIN = 32768;          // 0x0000-0x7FFF, repeated above
constexpr long LINEAR_MAX = 65536;
constexpr long PLAIN_NORMAL_MAX = 32768;    // up to here an image is never bank-switched

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// The guess for the image each slot got at the machine start (cart_choose_slot_type).
CartType slot_guess[2] = {CART_UNKNOWN, CART_UNKNOWN};

void diag(const char* text) {
    if (log_level) std::fputs(text, stdout);
}

char slot_letter(int slot) { return char('A' + slot); }

// File length, or -1 when it cannot be found. Streams that cannot seek to their end are counted
// in 16 KB pieces, but only until they are known to be too large to use.
long file_length(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end >= 0) return end;
    }
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    static uint8_t piece[0x4000];  // loading is never reentrant
    long total = 0;
    for (;;) {
        const size_t got = std::fread(piece, 1, sizeof piece, f);
        total += long(got);
        if (got < sizeof piece) break;
        if (total > long(CART_MAX_SIZE)) break;
    }
    return std::ferror(f) ? -1 : total;
}

// Where an image's "AB" header sits, and whether its size suits the placement that gives.
struct Layout {
    bool has_header = false;
    bool usable = false;
    bool linear = false;       // header at 0x4000: block k shows at 0x2000 * k, from 0x0000
    bool end_started = false;  // header 16 KB before the end: the last blocks show first
};

Layout examine(const uint8_t* data, size_t length) {
    Layout l;
    auto header_at = [&](size_t at) { return length >= 2 && at <= length - 2 && data[at] == 'A' && data[at + 1] == 'B'; };
    if (!data) return l;
    if (header_at(0)) {
    } else if (header_at(HEADER_LINEAR)) {
        l.linear = true;
    } else if (length >= END_STARTED_BACK && header_at(length - END_STARTED_BACK)) {
        l.end_started = true;
    } else {
        return l;
    }
    l.has_header = true;
    // The mapper register addresses at most 256 blocks: a larger image is refused, not cut.
    l.usable = length > 0 && length % CART_BLOCK_SIZE == 0 && length <= CART_MAX_SIZE &&
               (!l.linear || (length >= size_t(LINEAR_MIN) && length <= size_t(LINEAR_MAX)));
    return l;
}

// The buffer an image of `size` bytes is placed from: whole blocks, a power of two of them for
// images of 16 KB and more, so that the mapper mask reaches every block.
size_t buffer_size_for(size_t size) {
    const size_t n = size / CART_BLOCK_SIZE;
    size_t m = 1;
    if (size >= 0x4000)
        while (m < n) m <<= 1;
    return std::max(m * CART_BLOCK_SIZE, size);
}

// A whole image file in a buffer of buffer_size_for its length; false when it cannot be read
// or is larger than any cartridge.
bool read_image_file(const char* file, Buffer& buf, size_t& size) {
    File f(open_regular(file, "rb"));
    if (!f) return false;
    const long length = file_length(f.get());
    if (length <= 0 || length > long(CART_MAX_SIZE)) return false;
    size = size_t(length);
    buf.reset(static_cast<uint8_t*>(std::malloc(buffer_size_for(size))));
    return buf && std::fseek(f.get(), 0, SEEK_SET) == 0 && std::fread(buf.get(), 1, size, f.get()) == size;
}

// Takes an image buffer off alloc_list and frees it. A pointer the list does not hold is not
// ours to free (the list was already emptied by a machine tear-down).
void release_image(uint8_t* rom) {
    if (!rom) return;
    for (int i = 0; i < alloc_list.count; ++i) {
        if (alloc_list.blocks[i] != rom) continue;
        for (int j = i + 1; j < alloc_list.count; ++j) alloc_list.blocks[j - 1] = alloc_list.blocks[j];
        --alloc_list.count;
        std::free(rom);
        return;
    }
}

// Keeps the CPU's view in step with the slot's table for the pages that show the slot.
void refresh_cpu_pages(int slot) {
    for (int k = 0; k < 4; ++k) {
        if (mem.page_slot[k] != slot + 1) continue;
        mem.page_read[2 * k] = mem.slot_table[slot + 1][0][2 * k];
        mem.page_read[2 * k + 1] = mem.slot_table[slot + 1][0][2 * k + 1];
    }
}

// While a Konami SCC cartridge's window is open, its 0x8000-0x9FFF page shows this copy: the
// ROM block of the bank register below 0x9800, then what the SCC reads (scc_read), its 256
// bytes repeated up to 0x9FFF. So a read stays one load; the copy follows every chip write.
constexpr uint32_t SCC_AT = 0x1800;  // 0x9800 within the page
constexpr uint32_t SCC_MIRRORS = (CART_BLOCK_SIZE - SCC_AT) / 0x100;
uint8_t scc_view[2][CART_BLOCK_SIZE];

// Without a chip (no sound device could be set up) nothing answers: 0xFF.
uint8_t scc_byte(uint8_t offset) { return snd_chips.scc ? scc_read(snd_chips.scc, offset) : 0xFF; }

// The whole copy of a slot's window, from its ROM block and the chip as they are now.
void scc_view_build(int slot) {
    const CartSlot& c = carts[slot];
    uint8_t* view = scc_view[slot];
    std::memcpy(view, c.rom + uint32_t(c.bank_reg[2]) * CART_BLOCK_SIZE, SCC_AT);
    for (uint32_t i = 0; i < 0x100; ++i) view[SCC_AT + i] = scc_byte(uint8_t(i));
    for (uint32_t m = 1; m < SCC_MIRRORS; ++m) std::memcpy(view + SCC_AT + m * 0x100, view + SCC_AT, 0x100);
}

// After a chip write at `address`: it can only have changed waveform bytes at its position (a
// channel 3 write reaches channel 4 as well; a rotating channel keeps its bytes).
void scc_view_follow(uint16_t address) {
    static constexpr uint8_t WAVES[] = {0x00, 0x20, 0x40, 0x60, 0xA0, 0xC0};
    const uint8_t pos = address & 0x1F;
    for (int slot = 0; slot < 2; ++slot) {
        if (!carts[slot].scc_window) continue;
        uint8_t* at = scc_view[slot] + SCC_AT;
        for (uint8_t w : WAVES) {
            const uint8_t v = scc_byte(uint8_t(w | pos));
            for (uint32_t m = 0; m < SCC_MIRRORS; ++m) at[m * 0x100 + (w | pos)] = v;
        }
    }
}

// What a mapped slot's bank shows: its ROM block, or for bank 2 of an open window the copy.
uint8_t* bank_page(int slot, int bank) {
    const CartSlot& c = carts[slot];
    if (bank == 2 && c.scc_window) return scc_view[slot];
    return c.rom + uint32_t(c.bank_reg[bank]) * CART_BLOCK_SIZE;
}

void empty_slot(int slot) {
    CartSlot& c = carts[slot];
    release_image(c.rom);
    c.rom = nullptr;
    c.rom_size = 0;
    c.rom_mask = 0;
    std::memset(c.bank_reg, 0, sizeof c.bank_reg);
    slot_guess[slot] = CART_UNKNOWN;
    c.scc_window = false;
    for (uint8_t*& page : mem.slot_table[slot + 1][0]) page = mem.empty_page;
    refresh_cpu_pages(slot);
}

} // namespace

namespace {

// Places an examined, usable image held in `buf` (sized by buffer_size_for) in an empty slot.
int place_image(Buffer buf, uint32_t size, const Layout& layout, int slot) {
    const bool linear = layout.linear;
    if (log_level)
        std::printf("%dkB %s ROM...", int(size / 1024),
                    linear || size <= PLAIN_NORMAL_MAX ? "NORMAL" : cart_type_name(carts[slot].cart_type));

    const uint32_t n = size / CART_BLOCK_SIZE;
    const uint32_t alloc_size = uint32_t(buffer_size_for(size));
    const uint32_t m = alloc_size / CART_BLOCK_SIZE;
    const uint8_t rom_mask = !linear && n >= 5 ? uint8_t(m - 1) : 0;
    // A short image repeats its upper half: block k shows block k - M/2.
    for (uint32_t k = n; k < m; ++k)
        std::memcpy(buf.get() + k * CART_BLOCK_SIZE, buf.get() + (k - m / 2) * CART_BLOCK_SIZE, CART_BLOCK_SIZE);

    // A full list refuses the block, which is then still ours: `buf` frees it.
    if (!alloc_list_add(buf.get())) {
        diag("FAILED");
        return 0;
    }
    uint8_t* rom = buf.release();

    CartSlot& c = carts[slot];
    c.rom = rom;
    c.rom_size = alloc_size;
    c.rom_mask = rom_mask;
    uint8_t** pages = mem.slot_table[slot + 1][0];
    auto block = [rom](uint32_t b) { return rom + b * CART_BLOCK_SIZE; };
    if (linear) {
        // A 32 KB image fills 0x0000-0x7FFF and shows again at 0x8000 (its address lines end at
        // A14); the larger ones are already mirrored up to 64 KB in the buffer.
        for (uint32_t k = 0; k < 8; ++k) pages[k] = block(k & (m - 1));
    } else if (n == 1) {
        for (uint32_t k = 0; k < 8; ++k) pages[k] = block(0);
    } else if (n == 2) {
        for (uint32_t k = 0; k < 8; ++k) pages[k] = block(k & 1);
    } else if (n <= 4) {
        for (uint32_t k = 0; k < 8; ++k) pages[k] = block((k & 1) + (k >= 4 ? 2 : 0));
    } else if (layout.end_started) {
        cart_set_banks(slot, uint8_t(n - 2), uint8_t(n - 1), uint8_t(n - 2), uint8_t(n - 1));
    } else {
        cart_set_banks(slot, 0, 1, 2, 3);
    }
    refresh_cpu_pages(slot);

    if (log_level) {
        const uint8_t* shown = pages[2];
        std::printf("starts at %04Xh...OK\n", shown[2] | (shown[3] << 8));
    }
    return 1;
}

// Refuses, with its diagnostic, an image `examine` found unusable.
bool accepted(const Layout& layout, int slot) {
    if (!layout.has_header) {
        diag("  Not a valid cartridge ROM");
        return false;
    }
    if (log_level) std::printf("  Cartridge %c: ", slot_letter(slot));
    if (!layout.usable) diag("FAILED");
    return layout.usable;
}

// The image a machine start puts in a slot instead of reading a file, while the slot's
// cartridge has the name it was kept under (an archive's path).
struct HeldImage {
    std::string name;
    std::vector<uint8_t> bytes;
};
HeldImage held[2];

} // namespace

bool cart_image_usable(const uint8_t* data, size_t size) { return examine(data, size).usable; }

bool cart_file_usable(const char* file) {
    Buffer buf;
    size_t size = 0;
    return file && read_image_file(file, buf, size) && examine(buf.get(), size).usable;
}

int cart_load(const char* file, int slot) {
    if (slot < 0 || slot > 1) return 0;
    empty_slot(slot);
    if (!file || !mem.empty_page) return 0;
    Buffer buf;
    size_t size = 0;
    if (!read_image_file(file, buf, size)) return 0;
    const Layout layout = examine(buf.get(), size);
    if (!accepted(layout, slot)) return 0;
    return place_image(std::move(buf), uint32_t(size), layout, slot);
}

int cart_load_image(const uint8_t* data, size_t size, int slot) {
    if (slot < 0 || slot > 1) return 0;
    empty_slot(slot);
    if (!data || !mem.empty_page) return 0;
    const Layout layout = examine(data, size);
    if (!accepted(layout, slot)) return 0;
    Buffer buf(static_cast<uint8_t*>(std::malloc(buffer_size_for(size))));
    if (!buf) {
        diag("FAILED");
        return 0;
    }
    std::memcpy(buf.get(), data, size);
    return place_image(std::move(buf), uint32_t(size), layout, slot);
}

void cart_hold_image(int slot, const char* name, std::vector<uint8_t> image) {
    if (slot < 0 || slot > 1) return;
    held[slot] = HeldImage{};
    if (!name || !*name || image.empty()) return;
    held[slot].name = name;
    held[slot].bytes = std::move(image);
}

int cart_load_named(const char* name, int slot) {
    if (slot < 0 || slot > 1) return 0;
    HeldImage& h = held[slot];
    if (name && !h.bytes.empty() && h.name == name) return cart_load_image(h.bytes.data(), h.bytes.size(), slot);
    h = HeldImage{};  // the slot has another cartridge now: the kept image is of no more use
    return cart_load(name, slot);
}

CartType cart_guess_type(const uint8_t* rom, uint32_t size) {
    // Order of the ties: the earlier type wins.
    static constexpr CartType order[5] = {CART_GENERIC_8K, CART_KONAMI5, CART_KONAMI4, CART_ASCII8, CART_ASCII16};
    int score[5] = {2, 1, 1, 0, 1};  // GENERIC/8kB keeps its fixed score
    if (rom && size >= 3) {
        for (uint32_t i = 0; i + 2 < size; ++i) {
            if (rom[i] != 0x32) continue;  // LD (nn),A
            switch (rom[i + 1] | (rom[i + 2] << 8)) {
            case 0x4000: case 0x8000: case 0xA000: ++score[2]; break;
            case 0x5000: case 0x9000: case 0xB000: ++score[1]; break;
            case 0x6000: ++score[2]; ++score[3]; ++score[4]; break;
            case 0x6800: case 0x7800: ++score[3]; break;
            case 0x7000: ++score[1]; ++score[3]; ++score[4]; break;
            case 0x77FF: ++score[4]; break;
            default: break;
            }
        }
    }
    int best = 0;
    for (int t = 1; t < 5; ++t)
        if (score[t] > score[best]) best = t;
    return order[best];
}

void cart_set_banks(int slot, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    if (slot < 0 || slot > 1) return;
    CartSlot& c = carts[slot];
    if (!c.rom) return;
    c.scc_window = false;
    const uint8_t b[4] = {b0, b1, b2, b3};
    for (int i = 0; i < 4; ++i) {
        c.bank_reg[i] = b[i] & c.rom_mask;
        mem.slot_table[slot + 1][0][2 + i] = c.rom + uint32_t(c.bank_reg[i]) * CART_BLOCK_SIZE;
    }
}

void cart_write(uint16_t address, uint8_t value) {
    const int page16 = address >> 14;
    const int primary = mem.page_slot[page16];
    if (primary != 1 && primary != 2) return;
    const int slot = primary - 1;
    CartSlot& c = carts[slot];

    // An open SCC window repeats the chip's 256 bytes up to 0x9FFF, for writes as for reads.
    if (c.scc_window && (address & 0xF800) == 0x9800) address = uint16_t(0x9800 | (address & 0xFF));
    const uint8_t high = address >> 8;
    if (high == 0x98 || high == 0xB8) {  // SCC register windows, whatever the mapper
        snd_scc_write(address, value);
        scc_view_follow(address);
        return;
    }
    if (!c.rom || c.rom_mask == 0) return;

    // First switched bank (0..3 for 0x4000..0xA000) and whether the unit is 16 KB.
    int bank = -1;
    bool wide = false;
    switch (c.cart_type) {
    case CART_GENERIC_8K:
        if (address >= 0x4000 && address < 0xC000) bank = (address >> 13) - 2;
        break;
    case CART_GENERIC_16K:
        if (address >= 0x4000 && address < 0xC000) bank = ((address >> 14) - 1) * 2;
        wide = true;
        break;
    case CART_KONAMI5:  // 0x5000-0x57FF, 0x7000-0x77FF, 0x9000-0x97FF, 0xB000-0xB7FF
        if ((address & 0x1800) == 0x1000) bank = (address - 0x4000) >> 13;
        break;
    case CART_KONAMI4:
        if (address == 0x6000 || address == 0x8000 || address == 0xA000) bank = (address >> 13) - 2;
        break;
    case CART_ASCII8:
        if (address >= 0x6000 && address < 0x8000) bank = (address >> 11) & 3;
        break;
    case CART_ASCII16:
        if (address >= 0x6000 && address < 0x8000) bank = address < 0x7000 ? 0 : 2;
        wide = true;
        break;
    default:
        break;
    }
    if (bank < 0) return;

    const uint8_t block = wide ? uint8_t((value << 1) & c.rom_mask) : uint8_t(value & c.rom_mask);
    const int count = wide ? 2 : 1;
    // The Konami SCC mapper's 0x8000 register opens the SCC at 0x9800 for any value whose low
    // six bits are all set (3Fh), whatever block the image's size makes of it.
    const bool window = c.cart_type == CART_KONAMI5 && bank == 2 ? (value & 0x3F) == 0x3F : c.scc_window;
    bool same = window == c.scc_window;
    for (int j = 0; j < count; ++j) same = same && c.bank_reg[bank + j] == block + j;
    if (same) return;

    // GENERIC and KONAMI switch the page written to, which shows this slot; the ASCII registers
    // sit in 0x6000-0x7FFF and may switch a page that currently shows another slot.
    const bool shown = mem.page_slot[(bank + 2) >> 1] == primary;
    c.scc_window = window;
    for (int j = 0; j < count; ++j) c.bank_reg[bank + j] = uint8_t(block + j);
    if (window && bank == 2) scc_view_build(slot);  // opened, or another block below 0x9800
    for (int j = 0; j < count; ++j) {
        const int b = bank + j;
        uint8_t* p = bank_page(slot, b);
        mem.slot_table[primary][0][2 + b] = p;
        if (shown) mem.page_read[2 + b] = p;
    }
    if (log_level & 8)
        std::printf("ROM-MAPPER %c: %dkB block %d at %04Xh\n", slot_letter(slot), wide ? 16 : 8,
                    wide ? block >> 1 : block, 0x4000 + bank * 0x2000);
}

const char* cart_type_name(int type) {
    switch (type) {
    case CART_GENERIC_8K: return "GENERIC/8kB";
    case CART_GENERIC_16K: return "GENERIC/16kB";
    case CART_KONAMI5: return "KONAMI5/8kB";
    case CART_KONAMI4: return "KONAMI4/8kB";
    case CART_ASCII8: return "ASCII/8kB";
    case CART_ASCII16: return "ASCII/16kB";
    default: return "UNKNOWN";
    }
}

void cart_clear() {
    for (CartSlot& c : carts) c = CartSlot{};
    for (CartType& g : slot_guess) g = CART_UNKNOWN;
}

void cart_guess_slot_type(int slot) { cart_choose_slot_type(slot, CART_CHOICE_GUESS); }

CartType cart_type_of_choice(int32_t choice) {
    return choice >= 1 && choice <= CART_CHOICE_MAX ? CartType(choice - 1) : CART_UNKNOWN;
}

void cart_choose_slot_type(int slot, int32_t choice) {
    if (slot < 0 || slot > 1) return;
    CartSlot& c = carts[slot];
    if (!c.rom) return;
    // Images of 32 KB or less are never switched: nothing to guess.
    slot_guess[slot] =
        c.rom_mask > 3 ? cart_guess_type(c.rom, (uint32_t(c.rom_mask) + 1) * CART_BLOCK_SIZE) : CART_UNKNOWN;
    const CartType chosen = cart_type_of_choice(choice);
    if (chosen != CART_UNKNOWN) {
        c.cart_type = chosen;
        if (log_level) std::printf("  Cartridge %c: Chosen %s\n", slot_letter(slot), cart_type_name(chosen));
    } else if (c.cart_type == CART_UNKNOWN && slot_guess[slot] != CART_UNKNOWN) {
        c.cart_type = slot_guess[slot];
        if (log_level) std::printf("  Cartridge %c: Guessed %s\n", slot_letter(slot), cart_type_name(c.cart_type));
    }
}

CartType cart_slot_guess(int slot) { return slot >= 0 && slot <= 1 ? slot_guess[slot] : CART_UNKNOWN; }

void cart_guess_types_at_start() {
    cart_guess_slot_type(0);
    cart_guess_slot_type(1);
}

void cart_reapply_banks() {
    // Images of 32 KB or less (rom_mask 0) keep their fixed layout.
    for (int slot = 0; slot < 2; ++slot) {
        const CartSlot& c = carts[slot];
        if (c.rom && c.rom_mask) cart_set_banks(slot, c.bank_reg[0], c.bank_reg[1], c.bank_reg[2], c.bank_reg[3]);
    }
}

void cart_scc_refresh() {
    for (int slot = 0; slot < 2; ++slot) {
        if (!carts[slot].rom || !carts[slot].rom_mask) continue;
        if (carts[slot].scc_window) scc_view_build(slot);
        mem.slot_table[slot + 1][0][4] = bank_page(slot, 2);
        refresh_cpu_pages(slot);
    }
}

void cart_save_state(std::vector<uint8_t>& out) {
    StateOut w{out};
    for (const CartSlot& c : carts) w.u8(c.scc_window ? 1 : 0);
}

bool cart_load_state(const uint8_t* data, size_t size) {
    StateIn r{data, size};
    bool window[2];
    for (int slot = 0; slot < 2; ++slot) {
        const CartSlot& c = carts[slot];
        window[slot] = r.u8_max(1) != 0;
        // Only a Konami SCC image opens it, by 3Fh in the 0x8000 register.
        if (window[slot] && (!c.rom || !c.rom_mask || c.cart_type != CART_KONAMI5 ||
                             (c.bank_reg[2] & 0x3F) != (0x3F & c.rom_mask)))
            r.ok = false;
    }
    if (!r.done()) return false;
    for (int slot = 0; slot < 2; ++slot) carts[slot].scc_window = window[slot];
    return true;
}
