// The cassette recorder: the BIOS tape entries read and write a ".cas" image instead of driving
// the motor and the signal lines. The tape position is just the file position.
#include "machine/tape.h"

#include "cpu/cpu.h"
#include "machine/msx.h"
#include "machine/regular_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr uint16_t TAPION = 0x00E1;
constexpr uint16_t TAPIN = 0x00E4;
constexpr uint16_t TAPIOF = 0x00E7;
constexpr uint16_t TAPOON = 0x00EA;
constexpr uint16_t TAPOUT = 0x00ED;
constexpr uint16_t TAPOOF = 0x00F0;
constexpr uint16_t STMOTR = 0x00F3;

constexpr uint8_t CARRY = 0x01;
constexpr uint8_t LOG_TAPE = 0x04;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

enum class LastOp { none, read, write };

struct Tape {
    std::unique_ptr<std::FILE, FileCloser> file;
    // An update stream needs a seek between a read and a following write (and back).
    LastOp last = LastOp::none;
};

Tape tape;

void set_carry() { cpu.af.b.l |= CARRY; }
void clear_carry() { cpu.af.b.l &= uint8_t(~CARRY); }

void trace(const char* text) {
    if (log_level & LOG_TAPE) std::fputs(text, stdout);
}

void rewind_tape() {
    std::rewind(tape.file.get());  // also clears the end-of-file and error indicators
    tape.last = LastOp::none;
}

// Switches the stream's direction when needed; false when the stream refuses.
bool prepare(LastOp op) {
    if (tape.last != LastOp::none && tape.last != op) {
        if (std::fseek(tape.file.get(), 0, SEEK_CUR) != 0) return false;
    }
    tape.last = op;
    return true;
}

// Moves forward to the next multiple of 8; past the end is fine (a write then zero-fills the gap).
bool align_to_block() {
    std::FILE* f = tape.file.get();
    const long pos = std::ftell(f);
    if (pos < 0) return false;
    if (pos % 8 == 0) return true;
    const long next = pos + (8 - pos % 8);
    if (next < pos || std::fseek(f, next, SEEK_SET) != 0) return false;
    tape.last = LastOp::none;
    return true;
}

void find_header() {
    trace("TAPE: Looking for header...");
    set_carry();
    if (!tape.file) return;
    if (!align_to_block()) {
        trace("FAILED\n");
        rewind_tape();
        return;
    }
    if (!prepare(LastOp::read)) {
        rewind_tape();
        trace("FAILED\n");
        return;
    }
    uint8_t block[8];
    while (std::fread(block, 1, sizeof block, tape.file.get()) == sizeof block) {
        if (std::memcmp(block, TAPE_HEADER, sizeof block) == 0) {
            trace("OK\n");
            clear_carry();
            return;
        }
    }
    rewind_tape();
    trace("FAILED\n");
}

void read_byte() {
    set_carry();
    if (!tape.file) return;
    if (!prepare(LastOp::read)) return;
    const int c = std::fgetc(tape.file.get());
    if (c == EOF) {
        rewind_tape();
        return;
    }
    cpu.af.b.h = uint8_t(c);
    clear_carry();
}

void write_header() {
    set_carry();
    if (!tape.file) return;
    if (!align_to_block()) return;
    if (!prepare(LastOp::write)) return;
    if (std::fwrite(TAPE_HEADER, 1, sizeof TAPE_HEADER, tape.file.get()) != sizeof TAPE_HEADER) return;
    clear_carry();
}

void write_byte() {
    set_carry();
    if (!tape.file) return;
    if (!prepare(LastOp::write)) return;
    if (std::fputc(cpu.af.b.h, tape.file.get()) == EOF) return;
    clear_carry();
}

}  // namespace

bool tape_open(const char* file) {
    tape_close();
    if (!file || !*file) return false;
    tape.file.reset(open_regular(file, "r+b"));
    return tape.file != nullptr;
}

void tape_close() {
    tape.file.reset();
    tape.last = LastOp::none;
}

long tape_position() { return tape.file ? std::ftell(tape.file.get()) : -1; }

bool tape_trap(uint16_t address) {
    switch (address) {
    case TAPION: find_header(); return true;
    case TAPIN: read_byte(); return true;
    case TAPOON: write_header(); return true;
    case TAPOUT: write_byte(); return true;
    case TAPOOF:
        // The block is complete: push it to the file so it survives a crash of the emulator.
        if (tape.file) {
            std::fflush(tape.file.get());
            tape.last = LastOp::none;
        }
        clear_carry();
        return true;
    case TAPIOF:
    case STMOTR: clear_carry(); return true;
    default: return false;
    }
}
