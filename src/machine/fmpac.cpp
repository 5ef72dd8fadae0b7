// The FM-PAC: ROM banks, the memory-mapped OPLL, and the battery-backed memory with its file.
#include "machine/fmpac.h"

#include "machine/atomic_file.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/state_io.h"
#include "sound/snd_hub.h"
#include "machine/regular_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint16_t PAGE_BASE = 0x4000;
constexpr uint16_t KEY_AT = 0x5FFE;
constexpr uint16_t OPLL_REG_AT = 0x7FF4, OPLL_DATA_AT = 0x7FF5, CONTROL_AT = 0x7FF6, BANK_AT = 0x7FF7;

// The memory as the CPU sees it at 4000h-5FFFh while shown: the usable bytes, then the key.
struct Sram {
    uint8_t page[MEM_PAGE_SIZE];
    bool changed;      // differs from the bound file
    bool foreign;      // the bound file is there but is no memory image: set aside before writing
    std::string path;  // the bound file; empty before the first bind
};
Sram sram;

bool shown() { return fmpac.key[0] == FMPAC_KEY[0] && fmpac.key[1] == FMPAC_KEY[1]; }

// Points slot 3-3's pages 2 and 3 at the bank and the memory the registers select, and the CPU's
// view with them when page 1 shows the slot.
void place() {
    if (!fmpac.rom) return;
    uint8_t* bank = fmpac.rom + size_t(fmpac.bank % fmpac.banks) * FMPAC_BANK_SIZE;
    uint8_t* low = bank;
    if (shown()) {
        sram.page[FMPAC_SRAM_SIZE] = FMPAC_KEY[0];
        sram.page[FMPAC_SRAM_SIZE + 1] = FMPAC_KEY[1];
        low = sram.page;
    }
    mem.slot_table[3][3][2] = low;
    mem.slot_table[3][3][3] = bank + MEM_PAGE_SIZE;
    if (mem.page_slot[1] == 3 && mem.page_subslot[1] == 3) {
        mem.page_read[2] = low;
        mem.page_read[3] = bank + MEM_PAGE_SIZE;
    }
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Creates the directory part of `path` when it is missing (one level, as the working
// directory's own subdirectories are).
void make_parent_dir(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string dir = path.substr(0, slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) ::mkdir(dir.c_str(), 0777);
}

// Reads the bound file into the memory: exactly FMPAC_SRAM_SIZE bytes, or an empty memory.
void read_bound_file() {
    std::memset(sram.page, 0, FMPAC_SRAM_SIZE);
    sram.changed = false;
    sram.foreign = false;
    File f(open_regular(sram.path.c_str(), "rb"));
    if (!f) {
        struct stat st;
        sram.foreign = ::stat(sram.path.c_str(), &st) == 0;  // there, but not readable
        return;
    }
    static uint8_t buf[FMPAC_SRAM_SIZE + 1];  // one more byte tells a longer file
    const size_t got = std::fread(buf, 1, sizeof buf, f.get());
    if (got == FMPAC_SRAM_SIZE) std::memcpy(sram.page, buf, FMPAC_SRAM_SIZE);
    else sram.foreign = true;
}

bool write_bound_file() {
    make_parent_dir(sram.path);
    if (sram.foreign) {
        // What was there is kept beside it; a file that went away meanwhile needs nothing.
        const std::string kept = sram.path + ".bak";
        if (std::rename(sram.path.c_str(), kept.c_str()) != 0 && errno != ENOENT) return false;
        sram.foreign = false;
    }
    return atomic_write_file(sram.path.c_str(), sram.page, FMPAC_SRAM_SIZE);
}

} // namespace

bool fmpac_load(const char* file) {
    fmpac = FmPacState{};
    if (!file || !mem.empty_page) return false;
    File f(open_regular(file, "rb"));
    if (!f) return false;
    const size_t most = size_t(FMPAC_MAX_BANKS) * FMPAC_BANK_SIZE;
    auto* rom = static_cast<uint8_t*>(std::malloc(most));
    if (!rom) return false;
    size_t got = 0;
    while (got < most) {
        const size_t n = std::fread(rom + got, 1, most - got, f.get());
        if (n == 0) break;
        got += n;
    }
    const size_t banks = got / FMPAC_BANK_SIZE;
    if (banks == 0) {
        std::free(rom);
        return false;
    }
    if (banks < FMPAC_MAX_BANKS)
        if (auto* smaller = static_cast<uint8_t*>(std::realloc(rom, banks * FMPAC_BANK_SIZE))) rom = smaller;
    if (!alloc_list_add(rom)) {
        std::free(rom);
        return false;
    }
    fmpac.rom = rom;
    fmpac.banks = uint8_t(banks);
    place();
    return true;
}

void fmpac_reset() {
    fmpac.bank = 0;
    fmpac.control = 0;
    fmpac.key[0] = fmpac.key[1] = 0;
    place();
}

void fmpac_write(uint16_t address, uint8_t value) {
    if (!fmpac.rom || address < PAGE_BASE || address >= 0x8000) return;
    if (address < KEY_AT) {
        uint8_t& b = sram.page[address - PAGE_BASE];
        if (shown() && b != value) {
            b = value;
            sram.changed = true;
        }
        return;
    }
    if (address < KEY_AT + 2) {
        const bool was = shown();
        fmpac.key[address - KEY_AT] = value;
        if (shown() != was) place();
        return;
    }
    switch (address) {
    case OPLL_REG_AT: opll_latch = value; break;
    case OPLL_DATA_AT: snd_opll_write(opll_latch, value); break;
    case CONTROL_AT: fmpac.control = value & 0x01; break;
    case BANK_AT:
        if ((value & 3) != fmpac.bank) {
            fmpac.bank = value & 3;
            place();
        }
        break;
    default: break;
    }
}

void fmpac_save_state(std::vector<uint8_t>& out) {
    StateOut s{out};
    s.u8(fmpac.bank);
    s.u8(fmpac.control);
    s.u8(fmpac.key[0]);
    s.u8(fmpac.key[1]);
}

bool fmpac_load_state(const uint8_t* data, size_t size) {
    StateIn in{data, size};
    const uint8_t bank = in.u8_max(FMPAC_MAX_BANKS - 1);
    const uint8_t control = in.u8_max(1);
    const uint8_t key0 = in.u8();
    const uint8_t key1 = in.u8();
    if (!in.done()) return false;
    fmpac.bank = bank;
    fmpac.control = control;
    fmpac.key[0] = key0;
    fmpac.key[1] = key1;
    place();
    return true;
}

void fmpac_sram_bind(const char* path) {
    const std::string next = path ? path : "";
    // A change that could not be written is kept rather than lost to the same file's old bytes.
    if (!fmpac_sram_flush() && next == sram.path) return;
    sram.path = next;
    read_bound_file();
}

bool fmpac_sram_flush() {
    if (!sram.changed || sram.path.empty()) return true;
    if (!write_bound_file()) {
        std::fprintf(stderr, "pocketmsx: the FM-PAC memory could not be written to %s\n", sram.path.c_str());
        return false;
    }
    sram.changed = false;
    return true;
}

const uint8_t* fmpac_sram_data() { return sram.page; }
bool fmpac_sram_changed() { return sram.changed; }
