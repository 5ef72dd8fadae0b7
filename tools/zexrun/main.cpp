// zexrun: a minimal CP/M host for the Z80 core alone, enough for the instruction exercisers.
// 64 KB of flat RAM, the program at 0x0100, BDOS functions 2 and 9 served by a trap at 0x0005,
// and the warm boot at 0x0000 ending the run.
#include "cpu/cpu.h"
#include "machine/memory_map.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The machine record the CPU runs on (only its `cpu` and `mem` parts are used here).
constinit MachineState machine_state{};

namespace {

const char* const USAGE =
    "usage: zexrun FILE.com [--stats] [--period N]\n"
    "\n"
    "Runs a CP/M program on the Z80 core with 64 KB of RAM and BDOS functions 2 and 9.\n"
    "Exits 0 when the program reported at least one \"OK\" and no \"ERROR\".\n"
    "  --stats       print T-states, wall seconds and emulated MHz to standard error\n"
    "  --period N    T-states per machine_tick period (default 1048576; the MSX uses 114)\n";

// Long periods keep the host's tick overhead out of the measurement by default.
int32_t period = 1 << 20;

uint8_t ram[0x10000];
std::string output;
bool quit = false;
uint64_t granted = 0;  // T-states handed to the CPU so far
uint64_t used = 0;     // T-states spent when the run ended

void put_char(char c) {
    std::fputc(c, stdout);
    output.push_back(c);
}

// Ends the run at the next instruction boundary; the T-states are counted up to here.
void end_run() {
    used = granted - uint64_t(int64_t(cpu.cycles_left));
    quit = true;
    cpu.cycles_left = 0;
}

void bdos() {
    switch (cpu.bc.b.l) {
        case 0: end_run(); break;  // system reset, like the warm boot
        case 2: put_char(char(cpu.de.b.l)); break;
        case 9: {
            uint16_t a = cpu.de.w;
            for (int n = 0; n < 0x10000 && ram[a] != '$'; ++n, ++a) put_char(char(ram[a]));
        } break;
        default: break;  // the exercisers need nothing else
    }
    std::fflush(stdout);
}

} // namespace

void mem_write(uint16_t address, uint8_t value) { ram[address] = value; }
uint8_t io_in(uint8_t) { return 0xFF; }
void io_out(uint8_t, uint8_t) {}

uint16_t machine_tick() {
    if (quit) return CPU_QUIT;
    cpu.cycles_per_period = period;
    granted += uint64_t(period);
    return CPU_NO_IRQ;
}

void machine_trap() {
    const uint16_t at = uint16_t(cpu.pc - 2);
    if (at == 0x0005) {
        bdos();
    } else if (at == 0x0000) {
        end_run();  // warm boot
    } else {
        std::fprintf(stderr, "zexrun: unexpected trap at %04X\n", at);
    }
}

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool stats = false;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--stats") == 0) {
            stats = true;
        } else if (std::strcmp(argv[k], "--period") == 0 && k + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++k], &end, 10);
            if (*end || v < 1 || v > (1 << 24)) {
                std::fprintf(stderr, "zexrun: --period wants 1..16777216, not '%s'\n", argv[k]);
                return 2;
            }
            period = int32_t(v);
        } else if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (argv[k][0] == '-' || path) {
            std::fprintf(stderr, "zexrun: unexpected argument '%s'\n%s", argv[k], USAGE);
            return 2;
        } else {
            path = argv[k];
        }
    }
    if (!path) {
        std::fputs(USAGE, stderr);
        return 2;
    }

    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "zexrun: cannot open '%s'\n", path);
        return 1;
    }
    constexpr size_t max_size = 0xFF00 - 0x0100;  // the TPA below the top page
    const size_t size = std::fread(ram + 0x0100, 1, max_size + 1, f);
    const bool read_error = std::ferror(f);
    std::fclose(f);
    if (read_error || size == 0 || size > max_size) {
        std::fprintf(stderr, "zexrun: '%s' is %s\n", path,
                     read_error ? "unreadable" : size == 0 ? "empty" : "too large for CP/M memory");
        return 1;
    }

    for (int p = 0; p < 8; ++p) mem.page_read[p] = ram + p * 0x2000;
    std::memset(mem.page_slot, 0, sizeof mem.page_slot);
    // Warm boot and BDOS entry as traps; the BDOS trap returns through its RET.
    const uint8_t boot[] = {0xED, 0xFE, 0x00, 0x00, 0x00, 0xED, 0xFE, 0xC9};
    std::memcpy(ram, boot, sizeof boot);

    std::memset(&cpu, 0, sizeof cpu);
    cpu.cycles_per_period = period;
    cpu_reset();
    granted = uint64_t(period);
    cpu.pc = 0x0100;
    // As under CP/M, the stack starts at the BDOS address word (0x0006); with the trap bytes
    // there that is 0xC9FE, well above the program. The exercisers set their own from it.
    cpu.sp = uint16_t(ram[6] | ram[7] << 8);

    const auto start = std::chrono::steady_clock::now();
    cpu_run();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!output.empty() && output.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);

    if (stats)
        std::fprintf(stderr, "tstates=%llu wall_s=%.3f mhz=%.1f\n", (unsigned long long)used, wall,
                     wall > 0 ? double(used) / wall / 1e6 : 0.0);

    const bool ok = output.find("ERROR") == std::string::npos && output.find("OK") != std::string::npos;
    return ok ? 0 : 1;
}
