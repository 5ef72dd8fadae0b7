// Machine start, reset, rebuild, run and tear-down.
#include "machine/msx.h"

#include "cpu/cpu.h"
#include "machine/frontend_hooks.h"
#include "machine/disk.h"
#include "machine/memory_map.h"
#include "machine/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

AllocList alloc_list;
uint8_t log_level = 0;
MachineConfig machine_cfg;
MediaNames media = {{"carta.rom", "cartb.rom"}, {"drivea.dsk", "driveb.dsk"}, "default.cas"};

namespace {

bool quit_request = false;

// Blocks kept across machine starts: they are resized, not reallocated from scratch.
struct MachineBlocks {
    uint8_t* empty_page = nullptr;
    uint8_t* vram = nullptr;
    size_t vram_size = 0;
    uint8_t* ram = nullptr;
    size_t ram_size = 0;
};
MachineBlocks blocks;

void diag(const char* text) {
    if (log_level) std::fputs(text, stdout);
}

uint32_t round_up_pow2(uint32_t v) {
    uint32_t r = 1;
    while (r < v) r <<= 1;
    return r;
}

} // namespace

bool alloc_list_add(void* block) {
    if (alloc_list.count == ALLOC_LIST_MAX - 1) {
        std::free(block);
        return false;
    }
    alloc_list.blocks[alloc_list.count++] = block;
    return true;
}

void machine_clear_state() {
    log_level = 0;
    // The kept blocks (empty page, VRAM, RAM) are listed again by the next start; everything else
    // the previous start loaded (ROM images, names) is released here rather than leaked.
    for (int i = 0; i < alloc_list.count; ++i) {
        void* b = alloc_list.blocks[i];
        if (b != blocks.empty_page && b != blocks.vram && b != blocks.ram) std::free(b);
    }
    alloc_list.count = 0;
    machine_cfg = MachineConfig{75, 59736, 228, 1, 3, {7, 7}, 8};
    std::memset(&cpu, 0, sizeof cpu);
    const MachineBlocks kept = blocks;
    std::memset(&mem, 0, sizeof mem);
    blocks = kept;
}

int machine_start() {
    machine_clear_state();

    // Clamp the machine-wide values and the model.
    MachineConfig& c = machine_cfg;
    if (c.frame_ratio < 1) c.frame_ratio = 1;
    if (c.frame_ratio > 100) c.frame_ratio = 100;
    if (c.cycles_per_line < 228) c.cycles_per_line = 228;
    if (c.cycles_per_frame < 59736) c.cycles_per_frame = 59736;
    if (settings.msx_version > 2) settings.msx_version = 2;
    if (settings.msx_version < 0) settings.msx_version = 0;
    const bool msx1 = settings.msx_version == 0;
    const int ram_min = msx1 ? 4 : 8;
    if (settings.msx_ram_pages < ram_min || settings.msx_ram_pages > 256) settings.msx_ram_pages = ram_min;
    const int vram_min = msx1 ? 2 : 8;
    if (c.vram_pages < vram_min || c.vram_pages > 8) c.vram_pages = vram_min;
    settings.msx_ram_pages = int32_t(round_up_pow2(uint32_t(settings.msx_ram_pages)));
    c.vram_pages = int(round_up_pow2(uint32_t(c.vram_pages)));
    c.joy_port_a_type &= 3;
    c.joy_port_b_type &= 3;
    cpu.report_unrecognized = (log_level & 0x10) ? 1 : 0;
    cpu.clear_on_accept = 0;
    cpu.cycles_per_period = 160;

    diag("Allocating 16kB for empty space...");
    if (!blocks.empty_page) {
        blocks.empty_page = static_cast<uint8_t*>(std::malloc(MEM_BLOCK_SIZE));
        if (!blocks.empty_page) {
            diag("FAILED\n");
            return 0;
        }
        std::memset(blocks.empty_page, 0xFF, MEM_BLOCK_SIZE);
    }
    alloc_list_add(blocks.empty_page);
    mem.empty_page = blocks.empty_page;
    mem_clear_slots();

    if (log_level) std::printf("OK\nAllocating %dkB for VRAM...", c.vram_pages * 16);
    const size_t vram_size = size_t(c.vram_pages) * MEM_BLOCK_SIZE;
    uint8_t* vram = static_cast<uint8_t*>(std::realloc(blocks.vram, vram_size));
    if (!vram) {
        diag("FAILED\n");
        return 0;
    }
    blocks.vram = vram;
    blocks.vram_size = vram_size;
    alloc_list_add(vram);
    std::memset(vram, 0, vram_size);

    if (log_level) std::printf("OK\nAllocating %dx16kB RAM pages...", settings.msx_ram_pages);
    const size_t ram_size = size_t(settings.msx_ram_pages) * MEM_BLOCK_SIZE;
    uint8_t* ram = static_cast<uint8_t*>(std::realloc(blocks.ram, ram_size));
    if (!ram) {
        diag("FAILED\n");
        return 0;
    }
    blocks.ram = ram;
    blocks.ram_size = ram_size;
    alloc_list_add(ram);
    std::memset(ram, 0xFF, ram_size);
    mem_attach_ram(ram, uint32_t(settings.msx_ram_pages));

    diag("OK\nInitializing memory mappers...");
    mem_reset_state();
    diag("OK\n");
    cpu_reset();
    return 1;
}

void machine_reset(bool clear_ram) {
    mem_reset_state();
    if (clear_ram && mem.ram) std::memset(mem.ram, 0xFF, size_t(mem.ram_pages) * MEM_BLOCK_SIZE);
    cpu_reset();
}

void machine_restart() {
    media.cart[0][0] = '\0';
    disk_eject_all();
    machine_clear_state();
    machine_start();
    frontend_hooks.reset_game_name();
    machine_reset(true);
}

void machine_run() {
    diag("RUNNING ROM CODE...\n");
    const uint16_t pc = cpu_run();
    if (log_level) std::printf("EXITED at PC = %04Xh.\n", pc);
}

void machine_trash() {
    for (int i = 0; i < alloc_list.count; ++i) std::free(alloc_list.blocks[i]);
    alloc_list.count = 0;
    blocks = MachineBlocks{};
    mem.empty_page = nullptr;
    mem.ram = nullptr;
}

void machine_shutdown() { diag("Shutting down...\n"); }

void machine_request_quit() { quit_request = true; }
bool machine_quit_requested() { return quit_request; }
