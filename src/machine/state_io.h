// Little-endian field writer and reader for the device records kept in a snapshot's extension
// block. The reader never reads past its bytes: a short record reads as zeros and clears `ok`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct StateOut {
    std::vector<uint8_t>& bytes;
    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

struct StateIn {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool ok = true;

    bool take(size_t n) {
        if (!ok || size - at < n) {
            ok = false;
            return false;
        }
        at += n;
        return true;
    }
    uint8_t u8() { return take(1) ? data[at - 1] : 0; }
    uint16_t u16() {
        if (!take(2)) return 0;
        return uint16_t(data[at - 2] | data[at - 1] << 8);
    }
    uint32_t u32() {
        if (!take(4)) return 0;
        const uint8_t* p = data + at - 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t i32() { return int32_t(u32()); }
    void raw(void* p, size_t n) {
        if (take(n)) std::memcpy(p, data + at - n, n);
        else std::memset(p, 0, n);
    }
    // A value that must lie in [lo, hi]; anything else spoils the record.
    int32_t i32_in(int32_t lo, int32_t hi) {
        const int32_t v = i32();
        if (v < lo || v > hi) ok = false;
        return v;
    }
    uint32_t u32_max(uint32_t hi) {
        const uint32_t v = u32();
        if (v > hi) ok = false;
        return v;
    }
    uint8_t u8_max(uint32_t hi) {
        const uint8_t v = u8();
        if (v > hi) ok = false;
        return v;
    }
    // Every byte read and every value in range.
    bool done() const { return ok && at == size; }
};
