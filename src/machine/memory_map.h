// The MSX slot system: which 8 KB block answers each CPU address. Four primary slots, slot 3
// always expanded into four secondary slots; slot 3-2 is the memory-mapped RAM. Reads go through
// eight page pointers (one indexed load); the slow work happens only when a slot register or a
// mapper register changes.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t MEM_PAGE_SIZE = 0x2000;   // 8 KB CPU page
inline constexpr uint32_t MEM_BLOCK_SIZE = 0x4000;  // 16 KB RAM mapper block
inline constexpr int RAM_SLOT = 3;
inline constexpr int RAM_SUBSLOT = 2;

struct MemoryMap {
    uint8_t* slot_table[4][4][8];  // start of the 8 KB block slot p-s shows at page n
    uint8_t* page_read[8];         // what the CPU sees now at each 8 KB page
    uint8_t page_slot[4];          // primary slot per 16 KB page
    uint8_t page_subslot[4];       // secondary slot per 16 KB page (last 0xFFFF write)
    uint8_t page_writable[4];      // plain writes go straight into the page's blocks
    uint8_t subslot_reg;
    uint8_t slot_reg;
    uint8_t mapper_reg[4];         // RAM mapper block per 16 KB page
    uint8_t mapper_mask;           // RAM blocks rounded up to a power of two, minus 1
    uint8_t* empty_page;           // 16 KB of 0xFF; every unoccupied slot_table entry
    uint8_t* ram;                  // ram_pages * 16 KB
    uint32_t ram_pages;            // installed RAM in 16 KB blocks
};

extern MemoryMap mem;

// Address 0xFFFF with page 3 in slot 3: the complemented secondary slot register.
inline bool mem_is_subslot_reg(uint16_t address) { return address == 0xFFFF && mem.page_slot[3] == 3; }

// The CPU's read: one indexed load, the 0xFFFF rule kept off the common path.
inline uint8_t mem_read(uint16_t address) {
    if (address == 0xFFFF) [[unlikely]] {
        if (mem.page_slot[3] == 3) return uint8_t(~mem.subslot_reg);
    }
    return mem.page_read[address >> 13][address & 0x1FFF];
}

void mem_write(uint16_t address, uint8_t value);
void mem_set_slot_reg(uint8_t value);
void mem_set_subslot_reg(uint8_t value);
void mem_mapper_out(int page, uint8_t value);
uint8_t mem_mapper_in(int page);

// Points every slot_table entry at empty_page (machine start, before the ROMs are placed).
void mem_clear_slots();
// Sets the RAM block and its size and maps it into slot 3-2 with the mapper's initial blocks.
void mem_attach_ram(uint8_t* ram, uint32_t ram_pages);
// Initial slot and mapper state: mapper 3,2,1,0; all slots 0; nothing writable; slot 0-0 shown.
void mem_reset_state();
// Recomputes page_read and page_writable from the registers (after a snapshot restore).
void mem_rebuild_pages();

// Cartridge write path for addresses 0x4000-0xBFFF of pages that are not writable; it acts only
// when the page shows slot 1 or 2. Defined by the cartridge module.
void cart_write(uint16_t address, uint8_t value);
