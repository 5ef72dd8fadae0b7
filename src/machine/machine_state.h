// The emulated machine's state in one record: CPU, memory map, video chip and command engine,
// PPI with keys and joystick lines, mouse, kanji, PSG shadow, cartridges, clock chip, timing
// and the machine's configuration. A default-constructed record is the machine at power-on, so
// a reset is "value-initialise, then reattach the memory blocks" (machine_clear_state).
//
// There is one instance, `machine_state`, provided by whoever links the devices (the machine,
// the CP/M host, a CPU test). Every device keeps its old global name as a reference to its member
// (`cpu`, `mem`, `vdp`, ...); each reference is bound to a fixed address at compile time, so an
// access costs what a plain global did.
//
// Front-end preferences (`settings`), the media file names, the heap block list and the sound
// chips (owned by the sound hub) are not part of it.
#pragma once

#include "cpu/cpu_state.h"

#include <cstdint>

// ---- memory map (machine/memory_map.h) -------------------------------------------------------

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

// ---- video chip (video/vdp.h) ----------------------------------------------------------------

inline constexpr uint32_t VDP_FALLBACK_VRAM_SIZE = 0x4000;
// Stands in until the machine attaches its VRAM, so the port paths never test for null.
inline uint8_t vdp_fallback_vram[VDP_FALLBACK_VRAM_SIZE];

struct VdpState {
    uint8_t reg[64];
    uint8_t status[16];

    uint8_t* vram = vdp_fallback_vram;           // owned by the machine
    uint32_t vram_size = VDP_FALLBACK_VRAM_SIZE; // bytes (a power of two)
    uint32_t vram_mask = VDP_FALLBACK_VRAM_SIZE - 1; // every VRAM read of the renderers is ANDed with it
    uint32_t vram_pages = 1;                     // 16 KB pages

    uint16_t vram_addr;     // 14-bit address within the current 16 KB page
    uint32_t vram_page_base;// offset of the current page: R#14 * 16 KB
    uint8_t read_buffer = 0xFF;
    bool write_mode;
    bool ctrl_first = true; // port 0x99 waits for the first byte of a pair
    uint8_t ctrl_byte;
    bool pal_first = true;  // port 0x9A waits for the first byte of a pair
    uint8_t pal_byte;

    uint32_t palette[16];        // 0xRRGGBB
    uint16_t display_colour[16]; // palette in the display's pixel format; entry 0 unused
    uint16_t colour0;            // palette entry 0 in the display's format

    uint8_t mode;           // screen mode index 0..13
    // Table bases as offsets into VRAM, and the address masks the renderers AND offsets with.
    uint32_t name_base, colour_base, pattern_base, sprite_attr_base, sprite_gen_base;
    uint32_t name_mask, colour_mask, pattern_mask, sprite_attr_mask;

    uint8_t text_fg, text_bg;
    uint8_t blink_fg, blink_bg;
    uint8_t blink_counter;
    bool blink_phase;

    uint8_t irq_pending;    // VDP_IRQ_VBLANK | VDP_IRQ_LINE | IRQ_MSXAUDIO
    bool v9958;             // the MSX2+'s chip: R#25..R#27 exist (set by vdp_reset)
};

// ---- V9938 command engine (video/vdp_command.h) ----------------------------------------------

using CommandStep = void (*)();

// Power-on: idle, budget 1.
struct CommandState {
    CommandStep step;  // running step operation, null when idle
    int sx, sy, dx, dy;
    int tx, ty;        // X step (dots, ± dots per byte for byte commands), Y step ±1
    int nx, ny;        // NX in dots or bytes; NY rows (10-bit counters)
    int mx;            // screen width in dots: 256 or 512
    int asx, adx, anx; // working X values and counter (LINE: error term, dot count, NX)
    uint8_t cl;        // colour (masked for dot commands, whole byte for HMMV)
    uint8_t lo;        // logical operation 0..15
    uint8_t cm;        // command 0..15
    uint8_t layout;    // CMD_LAYOUT_*, taken at the start
    uint8_t maj;       // LINE: Y is the major axis
    int budget = 1;    // shared by all commands, refilled per line
};

// ---- PPI, keyboard, mouse, kanji, PSG latch (machine/io_ports.h) -----------------------------

// 16 keyboard rows, one bit per key, 0 = key down.
struct KeyMatrix {
    uint8_t row[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

// The 8255. Outputs are 0 for a port set as input. Its byte layout is the snapshot's PPI block.
struct PpiState {
    uint8_t latch_a, latch_b, latch_c;
    uint8_t control = 0x9B;  // all ports input
    uint8_t out_a, out_b, out_c;
    uint8_t in_a, in_b, in_c;
};

struct MouseState {
    uint8_t phase;    // 0..4
    uint8_t last_x, last_y;
    int8_t dx, dy;    // clamped to -127..127
    uint8_t buttons = 0x30;  // PSG port bits 4 and 5 as last read, 0 = pressed
};

struct KanjiState {
    uint32_t address;      // 17 bits
    uint8_t counter;       // 0..31
    const uint8_t* rom;    // 128 KB, or null
};

// The PSG register latch and the last value written to register 15.
struct PsgShadow {
    uint8_t latch;
    uint8_t r15;
};

// ---- cartridges (machine/cartridge.h) --------------------------------------------------------

struct CartSlot {
    uint8_t* rom;        // image buffer (listed in alloc_list), null when empty
    uint32_t rom_size;   // allocated size in bytes
    uint8_t rom_mask;    // 8 KB blocks minus 1 for images over 32 KB, else 0
    uint8_t bank_reg[4]; // block shown at 0x4000, 0x6000, 0x8000, 0xA000
    bool scc_window;     // Konami SCC mapper: 0x9800-0x9FFF show the SCC, not the ROM
    uint8_t cart_type = 7; // CART_UNKNOWN: the mapper is guessed at the next start
};

// ---- FM-PAC in slot 3-3 (machine/fmpac.h) ---------------------------------------------------

// The cartridge's registers; its battery-backed memory is not machine state (it belongs to the
// game's file and outlives every rebuild).
struct FmPacState {
    uint8_t* rom;      // the ROM image (listed in alloc_list), null without fmpac.rom
    uint8_t banks;     // 16 KB banks in the image, 1..4
    uint8_t bank;      // 7FF7h: bank shown at 4000h-7FFFh, 0..3
    uint8_t control;   // 7FF6h bit 0: the OPLL's I/O ports enabled
    uint8_t key[2];    // 5FFEh, 5FFFh: 4Dh, 69h show the memory at 4000h-5FFFh
};

// ---- clock chip (machine/rtc.h) --------------------------------------------------------------

inline constexpr int RTC_CMOS_SIZE = 52;

struct RtcState {
    uint8_t latch;             // register number 0..15
    uint8_t mode;
    // Block b, register r at b * 13 + r. Battery-backed: it outlives machine rebuilds.
    uint8_t cmos[RTC_CMOS_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x28, 0x50, 0x0F, 0x04, 0x04};
    bool changed;              // cmos differs from what cmos.rom held at program start
};

// ---- scanline timing (machine/timing.h) ------------------------------------------------------

struct TimingState {
    int line;              // current scanline, 0..frame_lines - 1
    int frame_lines = 262; // lines of the frame in progress: 262 (60 Hz) or 313 (50 Hz)
    int render_acc = 1;    // percent accumulator deciding which frames are drawn
    bool render_enabled;   // inside the display area of a frame
    bool frame_drawn;      // the current frame is drawn
};

// ---- machine configuration (machine/msx.h) ---------------------------------------------------

// Machine-wide values that machine_clear_state sets before every start.
struct MachineConfig {
    int frame_ratio = 75;          // percent of frames that are drawn
    int cycles_per_frame = 59736;  // of the frame in progress: 59736 at 60 Hz, 71364 at 50 Hz
    int cycles_per_line = 228;     // 228
    int joy_port_a_type = 1;       // 1 normal joystick
    int joy_port_b_type = 3;       // 3 mouse in real mode
    int vram_pages = 8;            // 16 KB pages
};

// ---- the record ------------------------------------------------------------------------------

struct MachineState {
    CpuState cpu;
    MemoryMap mem;
    VdpState vdp;
    CommandState vdp_cmd;
    KeyMatrix key_matrix;
    uint8_t joy_state;          // both joystick ports, 1 = pressed (JOY_* in io_ports.h)
    PpiState ppi;
    // The last port C output (keyboard row select in its low nibble) and the last port A output
    // handed to the slot register; snapshots store both.
    uint8_t ppi_port_c_cache;
    uint8_t ppi_slot_cache;
    MouseState mouse[2];
    KanjiState kanji;
    PsgShadow psg_shadow;
    uint8_t opll_latch;         // OPLL register latch (port 0x7C)
    CartSlot carts[2];
    FmPacState fmpac;
    RtcState rtc;
    TimingState timing;
    MachineConfig machine_cfg;
};

extern MachineState machine_state;

// The devices' names for their parts of the record.
inline CpuState& cpu = machine_state.cpu;
inline MemoryMap& mem = machine_state.mem;
inline VdpState& vdp = machine_state.vdp;
inline CommandState& vdp_cmd = machine_state.vdp_cmd;
inline KeyMatrix& key_matrix = machine_state.key_matrix;
inline uint8_t& joy_state = machine_state.joy_state;
inline PpiState& ppi = machine_state.ppi;
inline uint8_t& ppi_port_c_cache = machine_state.ppi_port_c_cache;
inline uint8_t& ppi_slot_cache = machine_state.ppi_slot_cache;
inline MouseState (&mouse)[2] = machine_state.mouse;
inline KanjiState& kanji = machine_state.kanji;
inline PsgShadow& psg_shadow = machine_state.psg_shadow;
inline uint8_t& opll_latch = machine_state.opll_latch;
inline CartSlot (&carts)[2] = machine_state.carts;
inline FmPacState& fmpac = machine_state.fmpac;
inline RtcState& rtc = machine_state.rtc;
inline TimingState& timing = machine_state.timing;
inline MachineConfig& machine_cfg = machine_state.machine_cfg;
