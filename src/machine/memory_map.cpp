/*
 * Turns the slot and mapper registers into per-page pointers, so a CPU access needs no slot
 * decoding. Register changes update page_slot, page_subslot or slot_table first, and load_page
 * then copies the result into page_read and page_writable. Writes go through the same page_read
 * pointers when the page is writable, otherwise to the cartridge or FM-PAC handlers. slot_table
 * must be filled before pages are loaded from it.
 */
#include "machine/memory_map.h"

#include "machine/fmpac.h"
#include "machine/msx.h"

#include <cstdio>

namespace {

// Loads the two page pointers and the writable flag of 16 KB page k from the registers.
void load_page(int k) {
    const int p = mem.page_slot[k];
    const int s = p == 3 ? mem.page_subslot[k] : 0;
    mem.page_read[2 * k] = mem.slot_table[p][s][2 * k];
    mem.page_read[2 * k + 1] = mem.slot_table[p][s][2 * k + 1];
    // A mapper block beyond the installed RAM shows empty_page, which all unoccupied entries
    // share, so it must stay unwritable.
    mem.page_writable[k] = p == RAM_SLOT && s == RAM_SUBSLOT && mem.slot_table[3][2][2 * k] != mem.empty_page;
}

} // namespace

void mem_write(uint16_t address, uint8_t value) {
    if (address == 0xFFFF) {
        if (mem.page_slot[3] == 3) mem_set_subslot_reg(value);
        return;
    }
    if (mem.page_writable[address >> 14]) {
        mem.page_read[address >> 13][address & 0x1FFF] = value;
        return;
    }
    if (address < 0x4000 || address >= 0xC000) return;
    const int k = address >> 14;
    if (mem.page_slot[k] == 3) {
        if (mem.page_subslot[k] == 3) fmpac_write(address, value);
        return;
    }
    cart_write(address, value);
}

void mem_set_slot_reg(uint8_t value) {
    if (value == mem.slot_reg) return;
    mem.slot_reg = value;
    // Two bits per page, page 0 lowest: 0xF0 puts pages 0 and 1 in slot 0, pages 2 and 3 in slot
    // 3.
    for (int k = 0; k < 4; ++k) {
        mem.page_slot[k] = (value >> (2 * k)) & 3;
        load_page(k);
    }
}

void mem_set_subslot_reg(uint8_t value) {
    if (value == mem.subslot_reg) return;
    mem.subslot_reg = value;
    for (int k = 0; k < 4; ++k) {
        mem.page_subslot[k] = (value >> (2 * k)) & 3;
        // The subslot is recorded even for pages outside slot 3, ready for when they switch to it.
        if (mem.page_slot[k] == 3) load_page(k);
    }
}

namespace {

// Shows RAM block `block` at 16 KB page `page` of slot 3-2.
void set_mapper_block(int page, uint8_t block) {
    // Blocks beyond the installed RAM (a size that is not a power of two) read as empty space.
    uint8_t* base = block < mem.ram_pages ? mem.ram + size_t(block) * MEM_BLOCK_SIZE : nullptr;
    mem.slot_table[3][2][2 * page] = base ? base : mem.empty_page;
    mem.slot_table[3][2][2 * page + 1] = base ? base + MEM_PAGE_SIZE : mem.empty_page;
    mem.mapper_reg[page] = block;
    // Comes after the table update, because load_page reads the new pointers from there.
    if (mem.page_slot[page] == 3 && mem.page_subslot[page] == 2) load_page(page);
}

} // namespace

void mem_mapper_out(int page, uint8_t value) {
    page &= 3;
    const uint8_t block = value & mem.mapper_mask;
    if (block == mem.mapper_reg[page]) return;
    if (log_level & 8) std::printf("RAM-MAPPER: block %d at %Xh\n", block, page * 0x4000);
    set_mapper_block(page, block);
}

// Bits above the mask read as 1: mask 7 with block 3 gives 0xFB.
uint8_t mem_mapper_in(int page) { return uint8_t(~mem.mapper_mask | mem.mapper_reg[page & 3]); }

void mem_clear_slots() {
    for (auto& primary : mem.slot_table)
        for (auto& secondary : primary)
            for (uint8_t*& page : secondary) page = mem.empty_page;
}

void mem_attach_ram(uint8_t* ram, uint32_t ram_pages) {
    mem.ram = ram;
    mem.ram_pages = ram_pages;
    // Five blocks round up to 8, giving mask 7; blocks 5 to 7 then show empty_page.
    uint32_t rounded = 1;
    while (rounded < ram_pages) rounded <<= 1;
    mem.mapper_mask = uint8_t(rounded - 1);
}

void mem_reset_state() {
    mem.slot_reg = 0;
    mem.subslot_reg = 0;
    for (int k = 0; k < 4; ++k) {
        mem.page_slot[k] = 0;
        mem.page_subslot[k] = 0;
        mem.mapper_reg[k] = uint8_t((3 - k) & mem.mapper_mask);
        set_mapper_block(k, mem.mapper_reg[k]);
    }
    // set_mapper_block reloads only pages showing slot 3-2, so the others need this pass.
    for (int k = 0; k < 4; ++k) load_page(k);
}

void mem_rebuild_pages() {
    for (int k = 0; k < 4; ++k) {
        mem.page_slot[k] = (mem.slot_reg >> (2 * k)) & 3;
        mem.page_subslot[k] = (mem.subslot_reg >> (2 * k)) & 3;
        mem.mapper_reg[k] &= mem.mapper_mask;
        set_mapper_block(k, mem.mapper_reg[k]);
    }
    for (int k = 0; k < 4; ++k) load_page(k);
}
