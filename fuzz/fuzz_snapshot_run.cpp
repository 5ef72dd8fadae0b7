// Machine snapshots that are accepted, then run: an MSX2 with 128 KB of RAM, 128 KB of VRAM, all
// four sound chips open and rendered, and a cartridge that draws with the command engine in slot
// A (FUZZ_CART names another). After every accepted file the machine runs a few frames and the
// audio callback renders a buffer, so hostile CPU, VDP, command engine and chip state meet the
// code that runs on it.
//
// An input is the file's first STATE_HEADER_SIZE bytes (header, CPU, PPI, VDP, machine block)
// followed by what comes after VRAM (the extension block); the harness puts the RAM and VRAM of
// its start state between them, so the mutations land where the state is decoded. Shorter inputs
// are taken as whole files. When the input's last byte is even, the extension block's CRC is set
// to match its body, so that mutated records reach the devices' own checks; odd inputs keep the
// CRC they have (the block's own check then refuses most of them).
//
// FUZZ_WRITE_SEEDS=DIR writes the seed inputs of fuzz/corpus/fuzz_snapshot_run to DIR and exits:
// the start state, every chip playing, and a command running.
#include "fuzz_support.h"

#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "machine/snapshot.h"
#include "platform/headless.h"
#include "sound/snd_hub.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef FUZZ_SNAPSHOT_RUN_CART
#define FUZZ_SNAPSHOT_RUN_CART "/work/shared/testdata/msxgl/s_vdpcmd.rom"
#endif

namespace {

constexpr uint64_t RUN_FRAMES = 3;
constexpr int AUDIO_FRAMES = 1024;

std::vector<uint8_t> base;  // the start state's file
size_t layout_end = 0;      // where RAM and VRAM end in it

bool read_whole(const char* path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

void run_machine() {
    HeadlessConfig cfg;
    cfg.frames = RUN_FRAMES;
    cfg.keep_presented = false;
    headless_configure(cfg);
    machine_run();
    static int16_t audio[2 * AUDIO_FRAMES];
    snd_audio_callback(nullptr, audio, AUDIO_FRAMES);
}

// The input as the harness's input form: the head and what follows VRAM.
void write_seed(const std::string& dir, const char* name) {
    std::vector<uint8_t> file;
    if (!state_save("seed.sta") || !read_whole("seed.sta", file) || file.size() < layout_end) std::abort();
    std::vector<uint8_t> seed(file.begin(), file.begin() + STATE_HEADER_SIZE);
    seed.insert(seed.end(), file.begin() + long(layout_end), file.end());
    if (!fuzz_write_input((dir + "/" + name).c_str(), seed.data(), seed.size())) std::abort();
}

void psg(uint8_t r, uint8_t v) { snd_psg_write(r, v); }
void msxaudio(uint8_t r, uint8_t v) {
    snd_msxaudio_write(0, r);
    snd_msxaudio_write(1, v);
}

void write_seeds(const std::string& dir) {
    write_seed(dir, "start");
    // Every chip playing: PSG tone and envelope, an SCC waveform, an OPLL user instrument and a
    // rhythm, an MSX-AUDIO note and a repeating ADPCM sample.
    psg(0, 0x00), psg(1, 0x01), psg(7, 0x34), psg(8, 0x0F), psg(9, 0x10), psg(12, 0x04), psg(13, 0x0E);
    for (int i = 0; i < 32; ++i) snd_scc_write(uint16_t(0x9800 + i), uint8_t(i * 8));
    snd_scc_write(0x9880, 0x40), snd_scc_write(0x988A, 0x0F), snd_scc_write(0x988F, 0x1F);
    snd_scc_write(0x98E0, 0x40);
    const uint8_t patch[8] = {0x21, 0x61, 0x12, 0x07, 0xF2, 0xF4, 0x24, 0x16};
    for (uint8_t r = 0; r < 8; ++r) snd_opll_write(r, patch[r]);
    snd_opll_write(0x30, 0x00), snd_opll_write(0x10, 0xAC), snd_opll_write(0x20, 0x38);
    snd_opll_write(0x0E, 0x3F);
    msxaudio(0x20, 0x21), msxaudio(0x40, 0x18), msxaudio(0x60, 0xF3), msxaudio(0x80, 0x25);
    msxaudio(0xA0, 0x41), msxaudio(0xB0, 0x32), msxaudio(0xBD, 0x3F);
    msxaudio(0x0B, 0x10), msxaudio(0x0C, 0x00);
    for (int i = 0; i < 64; ++i) msxaudio(0x0F, uint8_t(i * 37 + 11));
    msxaudio(0x09, 0x00), msxaudio(0x11, 0x20), msxaudio(0x12, 0xFF), msxaudio(0x07, 0x90);
    static int16_t audio[2 * AUDIO_FRAMES];
    snd_audio_callback(nullptr, audio, AUDIO_FRAMES);
    write_seed(dir, "chips_playing");
    // A long HMMV running in graphic 7.
    vdp_write_reg(0, 0x0E);
    vdp_write_reg(1, 0x40);
    const uint8_t regs[] = {0, 0, 0, 0, 8, 0, 10, 0, 0, 1, 200, 0, 0x5A, 0};
    for (int r = 0; r < 14; ++r) vdp_write_reg(32 + r, regs[r]);
    vdp_write_reg(46, 0xC0);
    for (int i = 0; i < 20; ++i) vdp_command_slice();
    write_seed(dir, "command_running");
    // LINE, with its error term, in graphic 5.
    vdp_write_reg(0, 0x08);
    const uint8_t line[] = {0, 0, 0, 0, 10, 0, 5, 0, 0xF4, 1, 0x30, 0, 0x03, 0x01};
    for (int r = 0; r < 14; ++r) vdp_write_reg(32 + r, line[r]);
    vdp_write_reg(46, 0x70);
    write_seed(dir, "line_running");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* cart = std::getenv("FUZZ_CART");
    if (!fuzz_enter_work_dir(true) || !fuzz_copy_file(cart && *cart ? cart : FUZZ_SNAPSHOT_RUN_CART, "carta.rom") ||
        !fuzz_start_machine(1, 8, "carta.rom") || snd_open(SND_DEFAULT_RATE, 0) == 0)
        std::abort();
    settings.msx_snd_enable = 1;
    settings.msx_use_2413 = 1;
    settings.msx_use_8950 = 1;
    run_machine();
    if (!state_save("base.sta") || !read_whole("base.sta", base)) std::abort();
    layout_end = STATE_HEADER_SIZE + size_t(mem.ram_pages) * MEM_BLOCK_SIZE + vdp.vram_size;
    if (base.size() < layout_end) std::abort();
    if (const char* dir = std::getenv("FUZZ_WRITE_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    if (size >= STATE_HEADER_SIZE) {
        file.assign(data, data + STATE_HEADER_SIZE);
        file.insert(file.end(), base.begin() + long(STATE_HEADER_SIZE), base.begin() + long(layout_end));
        file.insert(file.end(), data + STATE_HEADER_SIZE, data + size);
    }
    if (size > STATE_HEADER_SIZE && (data[size - 1] & 1) == 0) {
        const size_t at = layout_end, n = file.size() - layout_end;
        if (n >= 16) {
            uint8_t* h = file.data() + at;
            const uint32_t body = uint32_t(h[8]) | uint32_t(h[9]) << 8 | uint32_t(h[10]) << 16 | uint32_t(h[11]) << 24;
            if (body <= n - 16) {
                const uLong crc = crc32(0, h + 16, uInt(body));
                for (int i = 0; i < 4; ++i) h[12 + i] = uint8_t(crc >> (8 * i));
            }
        }
    }
    // The ROM checksum field (bytes 7 and 8) is set to this machine's, so that the checks behind
    // it and the restore are reached.
    if (file.size() >= 9) {
        const unsigned sum = state_rom_checksum();
        file[7] = uint8_t(sum & 0xFF);
        file[8] = uint8_t(sum >> 8);
    }
    if (!fuzz_write_input("in.sta", file.data(), file.size())) std::abort();
    if (state_load("in.sta")) {
        run_machine();
        // The start state comes back for the next input.
        if (!state_load("base.sta")) std::abort();
    }
    return 0;
}
