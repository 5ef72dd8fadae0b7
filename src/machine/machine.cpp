// Machine start, reset, rebuild, run and tear-down.
#include "machine/msx.h"

#include "cpu/cpu.h"
#include "machine/cartridge.h"
#include "machine/disk.h"
#include "machine/fmpac.h"
#include "machine/frontend_hooks.h"
#include "machine/io_ports.h"
#include "machine/memory_map.h"
#include "machine/regular_file.h"
#include "machine/rtc.h"
#include "machine/settings.h"
#include "machine/snapshot.h"
#include "machine/tape.h"
#include "machine/timing.h"
#include "sound/snd_hub.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

AllocList alloc_list;
uint8_t log_level = 0;
MediaNames media = {{"carta.rom", "cartb.rom"}, {"drivea.dsk", "driveb.dsk"}, "default.cas"};

namespace {

constexpr const char* MODEL_NAMES[3] = {"MSX", "MSX2", "MSX2+"};
constexpr const char* PORT_TYPE_NAMES[4] = {"nothing", "normal joystick", "mouse in joystick mode",
                                            "mouse in real mode"};
constexpr uint16_t BIOS_TRAPS[] = {0x00E1, 0x00E4, 0x00E7, 0x00EA, 0x00ED, 0x00F0, 0x00F3};
constexpr uint16_t DISK_TRAPS[] = {0x4010, 0x4013, 0x4016, 0x401C, 0x401F};
constexpr uint8_t TRAP_PATCH[3] = {0xED, 0xFE, 0xC9};

bool quit_request = false;
std::string missing_rom;
std::string missing_problem;  // what was wrong with it: "is missing", "is empty", ...
bool disk_rom_present = false;
std::string resume_name;  // fixed at the first start that gets that far
// The clock chip's memory is read from cmos.rom once per session (the first start after program
// start or tear-down); rebuilds keep what the machine wrote since.
bool cmos_loaded = false;

// The model and RAM size of the last start that succeeded, so a rebuild that cannot start falls
// back to the machine that ran.
struct BuiltModel {
    bool valid = false;
    int32_t msx_version = 0;
    int32_t msx_ram_pages = 0;
};
BuiltModel built;

// Blocks kept across machine starts: they are resized, not reallocated from scratch.
struct MachineBlocks {
    uint8_t* empty_page = nullptr;
    uint8_t* vram = nullptr;
    uint8_t* ram = nullptr;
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

// Grows or shrinks a kept block; null on failure (the old block stays valid).
uint8_t* resize_block(uint8_t*& kept, size_t size) {
    auto* b = static_cast<uint8_t*>(std::realloc(kept, size));
    if (!b) {
        if (kept) alloc_list_add(kept);  // still ours to free at tear-down
        return nullptr;
    }
    kept = b;
    if (!alloc_list_add(b)) return nullptr;
    return b;
}

void place_pages(int primary, int secondary, int first_page, const uint8_t* rom, int pages) {
    for (int n = 0; n < pages; ++n)
        mem.slot_table[primary][secondary][first_page + n] = const_cast<uint8_t*>(rom) + size_t(n) * MEM_PAGE_SIZE;
}

// Loads an optional 16 KB ROM into pages 2-3 of a slot; false when the file is absent.
bool load_optional_rom(const char* file, int primary, int secondary) {
    uint8_t* rom = rom_load(file, 0x4000, nullptr);
    if (!rom) return false;
    place_pages(primary, secondary, 2, rom, 2);
    return true;
}

void patch_traps(uint8_t* rom, const uint16_t* addresses, size_t count, uint16_t base) {
    for (size_t i = 0; i < count; ++i) {
        if (log_level) std::printf("%04X..", addresses[i]);
        std::memcpy(rom + (addresses[i] - base), TRAP_PATCH, sizeof TRAP_PATCH);
    }
    diag("OK\n");
}

bool cart_slot_empty(int slot) { return mem.slot_table[slot + 1][0][2] == mem.empty_page; }

// The video chip at power-on. On the MSX2 and MSX2+ the video-standard setting is the NT bit of
// R#9 until software writes the register; the MSX1's chip has no such register.
void reset_vdp() { vdp_reset(settings.msx_version == 2, settings.msx_version > 0 && !settings.msx_ntsc); }

} // namespace

std::string machine_snapshot_name(const char* cart) {
    std::string name = cart;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name + ".sta";
}

bool alloc_list_add(void* block) {
    if (alloc_list.count == ALLOC_LIST_MAX - 1) return false;
    alloc_list.blocks[alloc_list.count++] = block;
    return true;
}

namespace {

// Why a ROM file gave nothing, in words that follow its name ("msx2.rom is empty").
std::string open_problem(int error) {
    switch (error) {
    case ENOENT: case ENOTDIR: return "is missing";
    case EISDIR: return "is a directory";
    case ENXIO: return "is not a regular file";
    default: return std::string("cannot be read (") + std::strerror(error) + ")";
    }
}

// rom_load, saying in `problem` what was wrong when it gives null.
uint8_t* rom_load_why(const char* file, size_t size, uint8_t* buffer, std::string& problem) {
    problem.clear();
    if (buffer && size == 0) return nullptr;
    std::unique_ptr<FILE, int (*)(FILE*)> f(open_regular(file, "rb"), std::fclose);
    if (!f) {
        problem = open_problem(errno);
        return nullptr;
    }
    long len = -1;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) len = std::ftell(f.get());
    if (len < 0) {
        // Not seekable: count the bytes instead.
        std::rewind(f.get());
        len = 0;
        while (std::fgetc(f.get()) != EOF) ++len;
    }
    std::rewind(f.get());
    if (len == 0) {
        problem = "is empty";
        return nullptr;
    }
    if (size == 0) size = size_t(len);
    if (size_t(len) < size) {
        problem = "is too short (" + std::to_string(len) + " bytes, " + std::to_string(size) + " needed)";
        return nullptr;
    }
    uint8_t* target = buffer ? buffer : static_cast<uint8_t*>(std::malloc(size));
    if (!target) {
        problem = "does not fit in memory";
        return nullptr;
    }
    if (std::fread(target, 1, size, f.get()) != size || (!buffer && !alloc_list_add(target))) {
        if (!buffer) std::free(target);
        problem = "cannot be read";
        return nullptr;
    }
    return target;
}

// A system ROM of the model: its absence or damage stops the start, named for the messages.
uint8_t* system_rom_load(const char* file, size_t size) {
    if (log_level) std::printf("  Opening %s...", file);
    std::string problem;
    uint8_t* rom = rom_load_why(file, size, nullptr, problem);
    if (!rom) {
        missing_rom = file;
        missing_problem = problem;
        diag("FAILED\n");
        return nullptr;
    }
    diag("OK\n");
    return rom;
}

} // namespace

uint8_t* rom_load(const char* file, size_t size, uint8_t* buffer) {
    std::string problem;
    return rom_load_why(file, size, buffer, problem);
}

const char* machine_missing_rom() { return missing_rom.empty() ? nullptr : missing_rom.c_str(); }

const char* machine_rom_problem() { return missing_rom.empty() ? nullptr : missing_problem.c_str(); }

bool machine_has_disk_rom() { return disk_rom_present; }

const char* machine_resume_name() { return resume_name.c_str(); }

void machine_clear_state() {
    log_level = 0;
    quit_request = false;
    tape_close();
    // The kept blocks (empty page, VRAM, RAM) are listed again by the next start; everything else
    // the previous start loaded (ROM images) is released here rather than leaked.
    for (int i = 0; i < alloc_list.count; ++i) {
        void* b = alloc_list.blocks[i];
        if (b != blocks.empty_page && b != blocks.vram && b != blocks.ram) std::free(b);
    }
    alloc_list.count = 0;

    // Every device at power-on, then what outlives a rebuild: the kept memory blocks and the
    // clock chip's battery-backed memory with its changed flag.
    const MemoryMap old_mem = mem;
    const uint32_t old_vram_size = vdp.vram_size;
    const RtcState old_rtc = rtc;
    machine_state = MachineState{};
    mem.empty_page = old_mem.empty_page;
    mem.ram = old_mem.ram;
    mem.ram_pages = old_mem.ram_pages;
    if (blocks.vram) vdp_attach_vram(blocks.vram, old_vram_size);
    std::memcpy(rtc.cmos, old_rtc.cmos, sizeof rtc.cmos);
    rtc.changed = old_rtc.changed;
    snd_reset_chips();
}

int machine_start() {
    machine_clear_state();
    missing_rom.clear();

    MachineConfig& c = machine_cfg;
    if (c.frame_ratio < 1) c.frame_ratio = 1;
    if (c.frame_ratio > 100) c.frame_ratio = 100;
    if (c.cycles_per_line < 228) c.cycles_per_line = 228;
    if (c.cycles_per_frame < 59736) c.cycles_per_frame = 59736;
    if (settings.msx_version > 2) settings.msx_version = 2;
    if (settings.msx_version < 0) settings.msx_version = 0;
    const int model = settings.msx_version;
    const int page_min = model == 0 ? 4 : 8;
    if (settings.msx_ram_pages < page_min || settings.msx_ram_pages > 256) settings.msx_ram_pages = page_min;
    const int vram_min = model == 0 ? 2 : 8;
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
    }
    std::memset(blocks.empty_page, 0xFF, MEM_BLOCK_SIZE);
    alloc_list_add(blocks.empty_page);
    mem.empty_page = blocks.empty_page;
    mem_clear_slots();

    if (log_level) std::printf("OK\nAllocating %dkB for VRAM...", c.vram_pages * 16);
    const size_t vram_size = size_t(c.vram_pages) * MEM_BLOCK_SIZE;
    if (!resize_block(blocks.vram, vram_size)) {
        diag("FAILED\n");
        return 0;
    }
    std::memset(blocks.vram, 0, vram_size);
    vdp_attach_vram(blocks.vram, uint32_t(vram_size));

    if (log_level) std::printf("OK\nAllocating %dx16kB RAM pages...", settings.msx_ram_pages);
    const size_t ram_size = size_t(settings.msx_ram_pages) * MEM_BLOCK_SIZE;
    if (!resize_block(blocks.ram, ram_size)) {
        diag("FAILED\n");
        return 0;
    }
    std::memset(blocks.ram, 0xFF, ram_size);
    mem_attach_ram(blocks.ram, uint32_t(settings.msx_ram_pages));

    if (log_level) std::printf("OK\nLoading %s ROMs:\n", MODEL_NAMES[model]);
    const char* main_rom = model == 0 ? "msx.rom" : model == 1 ? "msx2.rom" : "msx2p.rom";
    const char* ext_rom = model == 1 ? "msx2ext.rom" : model == 2 ? "msx2pext.rom" : nullptr;
    uint8_t* bios = system_rom_load(main_rom, 0x8000);
    if (!bios) return 0;
    place_pages(0, 0, 0, bios, 4);
    if (ext_rom) {
        uint8_t* ext = system_rom_load(ext_rom, 0x4000);
        if (!ext) return 0;
        place_pages(3, 1, 0, ext, 2);
    }

    uint8_t* disk = rom_load("disk.rom", 0x4000, nullptr);
    disk_rom_present = disk != nullptr;
    if (disk) {
        diag("  Opening disk.rom...OK\n");
        place_pages(3, 1, 2, disk, 2);
    }

    diag("  Patching BIOS: ");
    patch_traps(bios, BIOS_TRAPS, std::size(BIOS_TRAPS), 0);
    if (disk) {
        diag("  Patching BDOS: ");
        patch_traps(disk, DISK_TRAPS, std::size(DISK_TRAPS), 0x4000);
    }

    diag("Loading other ROMs: ");
    if (!cmos_loaded) {
        rtc_load_cmos("cmos.rom");
        rtc.changed = false;
        cmos_loaded = true;
        diag("cmos.rom..");
    }
    if ((kanji.rom = rom_load("kanji.rom", 0x20000, nullptr))) diag("kanji.rom..");
    if (load_optional_rom("rs232.rom", 3, 0)) diag("rs232.rom..");
    if (fmpac_load("fmpac.rom")) diag("fmpac.rom..");
    diag("OK\n");

    // The game's settings may choose cartridge A's mapper; B's is always guessed.
    for (int slot = 0; slot < 2; ++slot) {
        cart_load_named(media.cart[slot], slot);
        cart_choose_slot_type(slot, slot == 0 ? settings.msx_rom_type : CART_CHOICE_GUESS);
    }

    if (model > 0) {
        const int e = cart_slot_empty(0) ? 0 : cart_slot_empty(1) ? 1 : -1;
        if (e >= 0) {
            if (disk) {
                carts[e].cart_type = CART_GENERIC_16K;
                // Images of 32 KB or less have no banks: their placement stays as loaded.
                if (cart_load("msxdos2.rom", e) && carts[e].rom_mask) {
                    const uint8_t last = carts[e].rom_mask;
                    cart_set_banks(e, 0, 1, uint8_t(last - 1), last);
                }
            }
            if (cart_slot_empty(0)) cart_load("painter.rom", 0);
            else if (cart_slot_empty(1)) cart_load("painter.rom", 1);
        }
    }

    // A rebuild keeps the disks that are in; empty drives get the named images.
    for (int drive = 0; drive < 2; ++drive)
        if (!disk_present(drive) && disk_change(drive, media.drive[drive]) && log_level)
            std::printf("Inserting %s into drive %c\n", media.drive[drive], 'A' + drive);
    if (tape_open(media.tape) && log_level) std::printf("Using %s as a tape\n", media.tape);

    if (log_level) {
        std::printf("Attaching %s to joystick port A\n", PORT_TYPE_NAMES[c.joy_port_a_type]);
        std::printf("Attaching %s to joystick port B\n", PORT_TYPE_NAMES[c.joy_port_b_type]);
    }
    diag("Initializing memory mappers...");
    mem_reset_state();
    diag("OK\nInitializing VDP, PSG, OPLL, SCC, and CPU...");
    io_reset();
    reset_vdp();
    timing_reset();
    cpu_reset();
    if (log_level) {
        std::printf("OK\n  %d CPU cycles per HBlank\n", c.cycles_per_line);
        std::printf("  %d CPU cycles per VBlank\n", c.cycles_per_frame);
        std::printf("  %d scanlines\n", c.cycles_per_frame / c.cycles_per_line);
    }

    if (resume_name.empty()) resume_name = machine_snapshot_name(media.cart[0]);
    if (log_level) std::printf("Loading state from %s...", resume_name.c_str());
    const int resumed = state_load(resume_name.c_str());
    diag(resumed ? "OK\n" : "FAILED\n");
    built = BuiltModel{true, settings.msx_version, settings.msx_ram_pages};
    return 1;
}

void machine_reset(bool clear_ram) {
    reset_vdp();
    // A command still running must not draw into the new session.
    vdp_command_reset();
    ppi_reset();
    kbd_reset();
    timing_reset();
    mem_reset_state();
    fmpac_reset();
    if (clear_ram && mem.ram) std::memset(mem.ram, 0xFF, size_t(mem.ram_pages) * MEM_BLOCK_SIZE);
    snd_reset_chips();
    cart_scc_refresh();  // an open SCC window keeps its bank register and shows the reset chip
    cpu_reset();
}

int machine_restart() {
    const BuiltModel running = built;
    int started = machine_start();
    if (!started && running.valid &&
        (running.msx_version != settings.msx_version || running.msx_ram_pages != settings.msx_ram_pages)) {
        // Back to the machine that ran, keeping the reason for the menu.
        const std::string missing = missing_rom;
        const std::string problem = missing_problem;
        settings.msx_version = running.msx_version;
        settings.msx_ram_pages = running.msx_ram_pages;
        machine_start();
        missing_rom = missing;
        missing_problem = problem;
    }
    machine_reset(true);
    return started;
}

int machine_eject_restart() {
    media.cart[0][0] = '\0';
    disk_eject_all();
    const int started = machine_restart();
    frontend_hooks.reset_game_name();
    return started;
}

void machine_run() {
    diag("RUNNING ROM CODE...\n");
    const uint16_t pc = cpu_run();
    if (log_level) std::printf("EXITED at PC = %04Xh.\n", pc);
}

void machine_trash() {
    if (rtc.changed) {
        diag("Writing cmos.rom...");
        diag(rtc_save_cmos("cmos.rom") ? "OK\n" : "FAILED\n");
    }
    fmpac_sram_flush();  // says so itself when it fails
    for (int i = 0; i < alloc_list.count; ++i) std::free(alloc_list.blocks[i]);
    alloc_list.count = 0;
    blocks = MachineBlocks{};
    // No device may keep a pointer into the freed blocks; the next start reads cmos.rom again.
    machine_state = MachineState{};
    cmos_loaded = false;
    built = BuiltModel{};
    tape_close();
    disk_eject_all();
}

void machine_shutdown() {
    diag("Shutting down...\n");
    snd_close();
}

void machine_request_quit() { quit_request = true; }
bool machine_quit_requested() { return quit_request; }
