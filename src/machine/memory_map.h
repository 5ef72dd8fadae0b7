// The MSX slot system: which 8 KB block answers each CPU address. Four primary slots, slot 3
// always expanded into four secondary slots; slot 3-2 is the memory-mapped RAM. Reads go through
// eight page pointers (one indexed load); the slow work happens only when a slot register or a
// mapper register changes.
#pragma once

#include "machine/machine_state.h"  // MemoryMap and the instance `mem`

#include <array>
#include <cstdint>

inline constexpr uint32_t MEM_PAGE_SIZE = 0x2000;   // 8 KB CPU page
inline constexpr uint32_t MEM_BLOCK_SIZE = 0x4000;  // 16 KB RAM mapper block
inline constexpr int RAM_SLOT = 3;
inline constexpr int RAM_SUBSLOT = 2;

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

// Cartridge write path for addresses 0x4000-0xBFFF of pages that are not writable and do not
// show slot 3; it acts only when the page shows slot 1 or 2. Defined by the cartridge module.
// Writes there to slot 3-3 go to the FM-PAC (machine/fmpac.h).
void cart_write(uint16_t address, uint8_t value);
