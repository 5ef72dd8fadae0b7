// The slot system and the RAM mapper against a small reference model.
#include "machine/memory_map.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Every slot p-s gets its own 64 KB of recognisable ROM content, except 3-2 (RAM) and a few
// deliberately empty pages.
struct MemFixture : testing::Test {
    std::vector<uint8_t> empty = std::vector<uint8_t>(MEM_BLOCK_SIZE, 0xFF);
    std::vector<uint8_t> rom[4][4];
    std::vector<uint8_t> ram;

    void build(uint32_t ram_pages) {
        mem = MemoryMap{};
        mem.empty_page = empty.data();
        mem_clear_slots();
        for (int p = 0; p < 4; ++p)
            for (int s = 0; s < 4; ++s) {
                if (p == 3 && s == 2) continue;
                if (p < 3 && s > 0) continue;  // slots 0..2 are not expanded
                rom[p][s].assign(0x10000, 0);
                for (size_t a = 0; a < 0x10000; ++a) rom[p][s][a] = uint8_t((p * 4 + s) * 16 + (a >> 13) + (a & 0x0F));
                for (int n = 0; n < 8; ++n)
                    if (!(p == 2 && n >= 6)) mem.slot_table[p][s][n] = rom[p][s].data() + n * MEM_PAGE_SIZE;
            }
        ram.assign(size_t(ram_pages) * MEM_BLOCK_SIZE, 0xFF);
        mem_attach_ram(ram.data(), ram_pages);
        mem_reset_state();
    }

    // The page-pointer invariant.
    void expect_invariant() {
        for (int n = 0; n < 8; ++n) {
            const int k = n / 2;
            const int p = mem.page_slot[k];
            const int s = p == 3 ? mem.page_subslot[k] : 0;
            ASSERT_EQ(mem.page_read[n], mem.slot_table[p][s][n]) << "page " << n;
        }
        for (int k = 0; k < 4; ++k) {
            const bool shows_ram = mem.page_slot[k] == 3 && mem.page_subslot[k] == 2 &&
                                   mem.slot_table[3][2][2 * k] != mem.empty_page;
            ASSERT_EQ(mem.page_writable[k] != 0, shows_ram) << "page " << k;
        }
    }
};

TEST_F(MemFixture, InitialStateShowsSlotZeroAndMapsRamBlocksDownwards) {
    build(16);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(mem.page_read[n], mem.slot_table[0][0][n]);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mem.mapper_reg[k], 3 - k);
        EXPECT_EQ(mem.slot_table[3][2][2 * k], ram.data() + (3 - k) * MEM_BLOCK_SIZE);
        EXPECT_EQ(mem.page_writable[k], 0);
    }
    EXPECT_EQ(mem.mapper_mask, 15);
    expect_invariant();
}

TEST_F(MemFixture, SubslotRegisterAtFFFFOnlyWhenPage3ShowsSlot3) {
    build(16);
    mem_set_slot_reg(0xC0);  // page 3 in slot 3, sub-slot 0
    mem_write(0xFFFF, 0xA0);
    EXPECT_EQ(mem_read(0xFFFF), 0x5F);
    EXPECT_EQ(mem.subslot_reg, 0xA0);
    EXPECT_EQ(mem.page_subslot[3], 2);
    // Page 3 now shows RAM block 0; its last byte was not written.
    EXPECT_EQ(ram[0x3FFF], 0xFF);
    EXPECT_TRUE(mem.page_writable[3]);
    expect_invariant();

    for (uint8_t slot : {0, 1, 2}) {
        mem_set_slot_reg(uint8_t(slot << 6));
        const uint8_t before = mem.subslot_reg;
        mem_write(0xFFFF, 0x12);
        EXPECT_EQ(mem.subslot_reg, before) << "slot " << int(slot);
        EXPECT_EQ(mem_read(0xFFFF), mem.slot_table[slot][0][7][0x1FFF]) << "slot " << int(slot);
        expect_invariant();
    }
}

TEST_F(MemFixture, SameSubslotValueTwiceChangesNothingAndPagesFollowOnNextPrimaryChange) {
    build(16);
    mem_set_slot_reg(0xFF);          // all pages slot 3
    mem_set_subslot_reg(0xAA);       // all sub-slot 2: RAM everywhere
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(mem.page_writable[k]);
    mem_set_slot_reg(0x00);          // all pages slot 0
    mem_set_subslot_reg(0xAA);       // same value: nothing happens
    for (int n = 0; n < 8; ++n) EXPECT_EQ(mem.page_read[n], mem.slot_table[0][0][n]);
    mem_set_slot_reg(0x0F);          // pages 0 and 1 back in slot 3: they follow page_subslot (2)
    EXPECT_EQ(mem.page_read[0], mem.slot_table[3][2][0]);
    EXPECT_EQ(mem.page_read[2], mem.slot_table[3][2][2]);
    EXPECT_TRUE(mem.page_writable[0]);
    EXPECT_FALSE(mem.page_writable[2]);
    expect_invariant();
}

TEST_F(MemFixture, MapperReadBackAndWrap) {
    build(8);  // 128 KB
    EXPECT_EQ(mem.mapper_mask, 7);
    mem_mapper_out(2, 0x09);
    EXPECT_EQ(mem.mapper_reg[2], 1);
    EXPECT_EQ(mem.slot_table[3][2][4], ram.data() + MEM_BLOCK_SIZE);
    EXPECT_EQ(mem_mapper_in(2), 0xF9);
    EXPECT_EQ(mem_mapper_in(0), 0xFB);  // block 3 after reset

    // Page 2 shows RAM: a write lands in block 1.
    mem_set_slot_reg(0x30);
    mem_set_subslot_reg(0x20);
    mem_write(0x8005, 0x42);
    EXPECT_EQ(ram[MEM_BLOCK_SIZE + 5], 0x42);
    EXPECT_EQ(mem_read(0x8005), 0x42);
    expect_invariant();
}

TEST_F(MemFixture, WritesOutsideRamAreDropped) {
    build(16);
    // Slot 0 everywhere: ROM.
    const uint8_t before = mem_read(0x1234);
    mem_write(0x1234, uint8_t(~before));
    EXPECT_EQ(mem_read(0x1234), before);
    // Slot 3-1 (expanded, not RAM).
    mem_set_slot_reg(0x03);
    mem_set_subslot_reg(0x01);
    const uint8_t rom_byte = mem_read(0x0100);
    mem_write(0x0100, uint8_t(~rom_byte));
    EXPECT_EQ(mem_read(0x0100), rom_byte);
    // Empty pages read 0xFF.
    mem_set_slot_reg(0x20);  // page 2 slot 2: empty at 0xC000 (page 6) only through page 3
    mem_set_slot_reg(0x80);  // page 3 slot 2: pages 6 and 7 are empty
    EXPECT_EQ(mem_read(0xC000), 0xFF);
    EXPECT_EQ(mem_read(0xFFFF), 0xFF);
}

// A reference model of what each address reads, built only from the register values.
uint8_t model_read(const MemFixture& f, uint16_t a, uint8_t slot_reg, uint8_t subslot_reg, const uint8_t* mapper,
                   const std::vector<uint8_t>& ram_model) {
    const int k = a >> 14;
    const int p = (slot_reg >> (2 * k)) & 3;
    const int s = p == 3 ? (subslot_reg >> (2 * k)) & 3 : 0;
    if (a == 0xFFFF && p == 3) return uint8_t(~subslot_reg);
    if (p == 3 && s == 2) return ram_model[size_t(mapper[k]) * MEM_BLOCK_SIZE + (a & 0x3FFF)];
    if (p < 3 && s == 0 && !(p == 2 && (a >> 13) >= 6)) return f.rom[p][s][a];
    if (p == 3 && s != 2) return f.rom[p][s][a];
    return 0xFF;
}

TEST_F(MemFixture, RandomRegisterSequencesKeepTheInvariantAndMatchTheModel) {
    for (uint32_t ram_pages : {4u, 8u, 16u, 32u}) {
        build(ram_pages);
        std::mt19937 rng(1234 + ram_pages);
        std::vector<uint8_t> ram_model = ram;
        uint8_t slot_reg = 0, subslot_reg = 0;
        uint8_t mapper[4] = {uint8_t(3 & mem.mapper_mask), uint8_t(2 & mem.mapper_mask), 1, 0};
        // The sub-slot register as the hardware keeps it: a write while page 3 is not in slot 3
        // is dropped.
        for (int step = 0; step < 4000; ++step) {
            const uint32_t r = rng();
            const uint8_t v = uint8_t(r >> 8);
            switch (r % 4) {
            case 0:
                mem_set_slot_reg(v);
                slot_reg = v;
                break;
            case 1:
                mem_write(0xFFFF, v);
                if (((slot_reg >> 6) & 3) == 3) subslot_reg = v;
                break;
            case 2:
                mem_mapper_out(int(r >> 16) & 3, v);
                mapper[(r >> 16) & 3] = v & mem.mapper_mask;
                break;
            case 3: {
                const uint16_t a = uint16_t(r >> 16);
                const int k = a >> 14;
                const int p = (slot_reg >> (2 * k)) & 3;
                const int s = (subslot_reg >> (2 * k)) & 3;
                mem_write(a, v);
                if (a == 0xFFFF) {
                    if (p == 3) subslot_reg = v;
                } else if (p == 3 && s == 2) ram_model[size_t(mapper[k]) * MEM_BLOCK_SIZE + (a & 0x3FFF)] = v;
                break;
            }
            }
            ASSERT_NO_FATAL_FAILURE(expect_invariant());
            for (int probe = 0; probe < 8; ++probe) {
                const uint16_t a = probe == 7 ? 0xFFFF : uint16_t(rng());
                ASSERT_EQ(mem_read(a), model_read(*this, a, slot_reg, subslot_reg, mapper, ram_model))
                    << "address " << a << " step " << step << " ram pages " << ram_pages;
            }
            for (int k = 0; k < 4; ++k) ASSERT_EQ(mem_mapper_in(k), uint8_t(~mem.mapper_mask | mapper[k]));
        }
    }
}

TEST_F(MemFixture, RebuildRestoresPagesFromRegisters) {
    build(16);
    mem_set_slot_reg(0xF3);
    mem_write(0xFFFF, 0x9E);
    mem_mapper_out(1, 7);
    const MemoryMap saved = mem;
    // Scramble the derived state, then rebuild it from the registers alone.
    for (auto& p : mem.page_read) p = mem.empty_page;
    for (auto& w : mem.page_writable) w = 0;
    mem_rebuild_pages();
    for (int n = 0; n < 8; ++n) EXPECT_EQ(mem.page_read[n], saved.page_read[n]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mem.page_writable[k], saved.page_writable[k]);
    expect_invariant();
}

} // namespace
