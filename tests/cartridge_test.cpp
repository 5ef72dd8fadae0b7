// Cartridge loading, placement, mapper guessing and bank switching, on synthesised images and on
// the MSXgl sample cartridges.
#include "machine/cartridge.h"

#include "machine/memory_map.h"
#include "machine/msx.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t KB = 1024;
constexpr uint32_t BLK = CART_BLOCK_SIZE;

// An image of `blocks` 8 KB blocks, each recognisable by its content (id at 0x10) and never
// holding "AB" at a block start or a 0x32 opcode, so only the header we plant counts.
// header < 0: none; otherwise "AB" plus the INIT word 0x4000 + block at that offset.
std::string make_image(uint32_t blocks, long header, uint32_t extra_bytes = 0) {
    std::string img(size_t(blocks) * BLK + extra_bytes, '\0');
    for (size_t i = 0; i < img.size(); ++i) {
        const uint32_t k = uint32_t(i / BLK);
        // Within a block the 7 * i term repeats every 256 bytes, while the block number adds 13
        // directly and 16 through i >> 9. That is 29 per block, an odd step, so apart from the
        // 0x32 replaced below the same offset differs between any two of 256 blocks, and a wrong
        // block shows up in a memcmp.
        uint8_t v = uint8_t(i * 7 + k * 13 + (i >> 9));
        if (v == 0x32) v = 0x33;
        img[i] = char(v);
    }
    for (uint32_t k = 0; k < blocks; ++k) {
        // Planted after the fill, which would overwrite the marks. The id takes two bytes, low
        // first, because an image can have more than 256 blocks. Tests read it through the CPU at
        // offset 0x10 of a page, for example at 0x6010. A tail of extra_bytes gets no marks.
        img[k * BLK] = char(0xEE);
        img[k * BLK + 1] = char(0xEE);
        img[k * BLK + 0x10] = char(k & 0xFF);
        img[k * BLK + 0x11] = char(k >> 8);
    }
    // Comes last so that the header replaces the 0xEE marks of its block. A header at 0x4000 gives
    // INIT 0x4000 + 2 = 0x4002, so a printed start address tells which header was used. An offset
    // without four bytes left in the image plants nothing.
    if (header >= 0 && size_t(header) + 4 <= img.size()) {
        const uint32_t init = 0x4000 + uint32_t(header / BLK);
        img[header] = 'A';
        img[header + 1] = 'B';
        img[header + 2] = char(init & 0xFF);
        img[header + 3] = char(init >> 8);
    }
    return img;
}

// Frees the buffers that cart_load listed. cart_clear does not do this, so the fixture calls both.
// The slots' rom pointers are not touched here, hence cart_clear runs first in TearDown.
void free_alloc_list() {
    for (int i = 0; i < alloc_list.count; ++i) std::free(alloc_list.blocks[i]);
    alloc_list.count = 0;
}

// Gives a test a fresh machine: slot 0 holds 32 KB of 0xC9 in place of a BIOS, slot 3-2 holds RAM
// and the two cartridge slots start empty. The memory map stores pointers into these vectors, so
// they must not be resized during a test. Cartridge slot s is primary slot s + 1 in slot_table.
struct CartFixture : testing::Test {
    std::vector<uint8_t> empty = std::vector<uint8_t>(MEM_BLOCK_SIZE, 0xFF);
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x8000, 0xC9);
    std::vector<uint8_t> ram = std::vector<uint8_t>(4 * MEM_BLOCK_SIZE, 0x00);
    TempDir dir;

    // mem, carts, alloc_list and log_level are globals shared with earlier tests, so they are put
    // back to a known state. empty_page is set before mem_clear_slots because cleared slots must
    // show this fixture's page. The BIOS and RAM go in after the clear, which empties the slots.
    void SetUp() override {
        free_alloc_list();
        log_level = 0;
        mem = MemoryMap{};
        mem.empty_page = empty.data();
        mem_clear_slots();
        for (int n = 0; n < 4; ++n) mem.slot_table[0][0][n] = bios.data() + n * MEM_PAGE_SIZE;
        mem_attach_ram(ram.data(), 4);
        mem_reset_state();
        cart_clear();
    }
    void TearDown() override {
        log_level = 0;
        cart_clear();
        free_alloc_list();
    }

    std::string put(const std::string& name, const std::string& content) {
        const std::string path = dir.file(name);
        write_file(path, content);
        return path;
    }

    // Primary slot p at 0x4000-0xBFFF, slot 0 elsewhere.
    static void show(int p) { mem_set_slot_reg(uint8_t((p << 2) | (p << 4))); }

    // Looks at all eight 8 KB pages, not just 0x4000-0xBFFF, since a plain image is also shown in
    // the outer pages.
    static bool slot_empty(int slot) {
        for (int n = 0; n < 8; ++n)
            if (mem.slot_table[slot + 1][0][n] != mem.empty_page) return false;
        return carts[slot].rom == nullptr && carts[slot].rom_mask == 0 && carts[slot].rom_size == 0;
    }

    // The slot's page n shows the image's block b (by content; -1: empty space).
    static void expect_page(int slot, int n, int b, const std::string& img) {
        // Compares bytes, not addresses, because a page may show a mirrored copy: block 3 in the
        // buffer of a 24 KB image holds block 1. The bounds check comes before memcmp so that a
        // stray pointer fails the test without being read.
        const uint8_t* p = mem.slot_table[slot + 1][0][n];
        if (b < 0) {
            EXPECT_EQ(p, mem.empty_page) << "page " << n;
            return;
        }
        ASSERT_NE(p, mem.empty_page) << "page " << n;
        const CartSlot& c = carts[slot];
        ASSERT_TRUE(p >= c.rom && p + BLK <= c.rom + c.rom_size) << "page " << n << " outside the image";
        EXPECT_EQ(std::memcmp(p, img.data() + size_t(b) * BLK, BLK), 0) << "page " << n << " should be block " << b;
    }
};

// ---- placement ----

struct PlacementCase {
    const char* name;
    uint32_t blocks;
    long header;          // -1: 16 KB before the end
    // Highest 8 KB block number of the buffer for a switched image, 0 for a fixed one. A plain 40
    // KB image is padded to 64 KB, so its mask is 7, not 4.
    uint8_t rom_mask;
    // The block count rounded up to a power of two: 5 blocks take 8.
    uint32_t alloc_blocks;
    // Entry n is the page at n * 0x2000, so entries 2 to 5 are 0x4000-0xBFFF.
    int pages[8];         // block shown per page, -1 empty
};

// Three layouts appear. Images up to 32 KB with the header at 0 repeat across the address space. A
// header at 0x4000 puts the image linearly from 0x0000. The other larger images are switched and
// fill 0x4000-0xBFFF alone: they start with blocks 0 to 3 or, with the header 16 KB before the
// end, with the last two blocks twice, which for 48 KB are blocks 4 and 5.
const PlacementCase placement_cases[] = {
    {"8k_plain", 1, 0, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"16k_plain", 2, 0, 0, 2, {0, 1, 0, 1, 0, 1, 0, 1}},
    {"24k_plain_block3_is_block1", 3, 0, 0, 4, {0, 1, 0, 1, 2, 1, 2, 1}},
    {"32k_plain", 4, 0, 0, 4, {0, 1, 0, 1, 2, 3, 2, 3}},
    {"32k_linear_shows_again_from_8000", 4, 0x4000, 0, 4, {0, 1, 2, 3, 0, 1, 2, 3}},
    {"40k_linear", 5, 0x4000, 0, 8, {0, 1, 2, 3, 4, 1, 2, 3}},
    {"48k_linear_blocks67_are_23", 6, 0x4000, 0, 8, {0, 1, 2, 3, 4, 5, 2, 3}},
    {"64k_linear", 8, 0x4000, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"40k_plain_mapped", 5, 0, 7, 8, {-1, -1, 0, 1, 2, 3, -1, -1}},
    {"64k_plain_mapped", 8, 0, 7, 8, {-1, -1, 0, 1, 2, 3, -1, -1}},
    {"48k_end_started", 6, -1, 7, 8, {-1, -1, 4, 5, 4, 5, -1, -1}},
    {"128k_end_started_14_15_twice", 16, -1, 15, 16, {-1, -1, 14, 15, 14, 15, -1, -1}},
    {"2m_plain_largest", 256, 0, 255, 256, {-1, -1, 0, 1, 2, 3, -1, -1}},
};

class PlacementTest : public CartFixture, public testing::WithParamInterface<PlacementCase> {};

// Loads the image into both slots without clearing between them, which is why two buffers must be
// listed at the end.
TEST_P(PlacementTest, LoadsAndPlaces) {
    const PlacementCase& pc = GetParam();
    // make_image takes a negative header as none, so -1 is turned into an offset here: for 6
    // blocks 0xC000 - 0x4000 = 0x8000, the start of block 4.
    const long header = pc.header < 0 ? long(pc.blocks * BLK) - 0x4000 : pc.header;
    const std::string img = make_image(pc.blocks, header);
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(cart_load(put("c.rom", img).c_str(), slot), 1);
        const CartSlot& c = carts[slot];
        ASSERT_NE(c.rom, nullptr);
        EXPECT_EQ(c.rom_mask, pc.rom_mask);
        EXPECT_EQ(c.rom_size, pc.alloc_blocks * BLK);
        EXPECT_EQ(c.cart_type, CART_UNKNOWN);  // only the machine start guesses
        for (int n = 0; n < 8; ++n) expect_page(slot, n, pc.pages[n], img);
        // The bank registers are compared for switched images alone; for them pages 2 to 5 are
        // banks 0 to 3.
        if (pc.rom_mask) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(c.bank_reg[i], pc.pages[2 + i]);
        }
        // The buffer is listed for tear-down, exactly once.
        EXPECT_EQ(std::count(alloc_list.blocks, alloc_list.blocks + alloc_list.count, c.rom), 1);
    }
    EXPECT_EQ(alloc_list.count, 2);
}

INSTANTIATE_TEST_SUITE_P(Images, PlacementTest, testing::ValuesIn(placement_cases),
                         [](const testing::TestParamInfo<PlacementCase>& i) { return std::string(i.param.name); });

TEST_F(CartFixture, ShortImagesAreMirroredInTheBuffer) {
    // Block k of the padding copies block k minus half the buffer: for 9 blocks in a buffer of 16,
    // block 9 copies 1 and block 15 copies 7. That size lists just a sample of its pairs.
    struct Mirror { uint32_t blocks; uint32_t alloc; std::vector<std::pair<int, int>> copies; };
    const Mirror cases[] = {
        {3, 4, {{3, 1}}},
        {5, 8, {{5, 1}, {6, 2}, {7, 3}}},
        {6, 8, {{6, 2}, {7, 3}}},
        {9, 16, {{9, 1}, {10, 2}, {15, 7}}},
    };
    for (const Mirror& m : cases) {
        SCOPED_TRACE(m.blocks);
        const std::string img = make_image(m.blocks, 0);
        ASSERT_EQ(cart_load(put("m.rom", img).c_str(), 0), 1);
        ASSERT_EQ(carts[0].rom_size, m.alloc * BLK);
        EXPECT_EQ(std::memcmp(carts[0].rom, img.data(), img.size()), 0);
        for (auto [k, src] : m.copies)
            EXPECT_EQ(std::memcmp(carts[0].rom + k * BLK, img.data() + src * BLK, BLK), 0) << "block " << k;
    }
}

TEST_F(CartFixture, CpuSeesTheNewImageWhenItsSlotIsShown) {
    // The slot is shown before the load, so the CPU's page_read pointers already refer to the
    // empty page and cart_load itself has to refresh them. Pages 2 to 5 are the ones that show()
    // gives to the cartridge.
    show(1);
    const std::string img = make_image(4, 0);
    ASSERT_EQ(cart_load(put("a.rom", img).c_str(), 0), 1);
    for (int n = 2; n < 6; ++n) EXPECT_EQ(mem.page_read[n], mem.slot_table[1][0][n]);
    EXPECT_EQ(mem_read(0x4000), 'A');
    EXPECT_EQ(mem_read(0x4001), 'B');
    EXPECT_EQ(mem_read(0x0000), 0xC9);  // page 0 still slot 0
}

TEST_F(CartFixture, ReloadingASlotReleasesTheOldImage) {
    const std::string a = put("a.rom", make_image(16, 0));
    const std::string b = put("b.rom", make_image(4, 0));
    ASSERT_EQ(cart_load(a.c_str(), 0), 1);
    ASSERT_EQ(cart_load(b.c_str(), 1), 1);
    uint8_t* b_rom = carts[1].rom;
    ASSERT_EQ(alloc_list.count, 2);
    // Slot 0 goes from a 128 KB image to a 32 KB one. A count still at 2 means that the old buffer
    // left the list when the new one joined. The mask must drop to 0 as well, or writes could
    // switch an image that is meant to be fixed.
    ASSERT_EQ(cart_load(b.c_str(), 0), 1);
    EXPECT_EQ(alloc_list.count, 2);
    EXPECT_EQ(carts[0].rom_mask, 0);
    EXPECT_EQ(carts[1].rom, b_rom);  // the other slot is untouched
    EXPECT_EQ(std::count(alloc_list.blocks, alloc_list.blocks + alloc_list.count, carts[0].rom), 1);
}

// cart_load leaves the type to its caller. Tests that load one slot repeatedly therefore set the
// type themselves when they need UNKNOWN.
TEST_F(CartFixture, TypeIsKeptAcrossLoads) {
    carts[0].cart_type = CART_GENERIC_16K;  // as the machine start does before loading MSX-DOS2
    ASSERT_EQ(cart_load(put("d.rom", make_image(8, 0)).c_str(), 0), 1);
    EXPECT_EQ(carts[0].cart_type, CART_GENERIC_16K);
}

// ---- bad input ----

struct BadCase {
    const char* name;
    std::string content;
};

// Works on its own copy of the string; at must lie within it.
std::string with_byte(std::string s, size_t at, char v) {
    s[at] = v;
    return s;
}

// Built on first use, since the contents come from make_image. Several sizes sit just outside what
// is accepted: one byte over 8 KB, a linear image of 72 KB where 64 KB still loads, 257 blocks
// where 256 do. The image for the short linear header has 0x4001 bytes, so its 'A' at 0x4000 is
// the last byte and no 'B' can follow.
const BadCase* bad_cases() {
    static const BadCase cases[] = {
        {"empty", ""},
        {"one_byte", "A"},
        {"header_only", "AB"},
        {"hundred_bytes", make_image(0, 0, 100)},
        {"shorter_than_linear_header", with_byte(make_image(2, -1, 1), 0x4000, 'A')},
        {"40k_without_header", make_image(5, -1)},
        {"9k", make_image(1, 0, 1024)},
        {"8k_plus_one", make_image(1, 0, 1)},
        {"linear_24k", make_image(3, 0x4000)},
        {"linear_72k", make_image(9, 0x4000)},
        {"2m_plus_8k", make_image(257, 0)},
        {"4m", make_image(512, 0)},
    };
    return cases;
}
// Must match the table: bad_cases returns a bare pointer, so a larger number would read past its
// end and a smaller one would skip cases.
constexpr int BAD_CASE_COUNT = 12;

TEST_F(CartFixture, BadImagesAreRefusedAndLeaveTheSlotEmpty) {
    const std::string good = put("good.rom", make_image(16, 0));
    for (int i = 0; i < BAD_CASE_COUNT; ++i) {
        const BadCase& bc = bad_cases()[i];
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(std::string(bc.name) + " slot " + std::to_string(slot));
            // A previous image, shown to the CPU, must not survive the failed load.
            ASSERT_EQ(cart_load(good.c_str(), slot), 1);
            // Fills page_read with pointers into the buffer that the next load releases. If the
            // failed load left them in place, the CPU would read freed memory.
            show(slot + 1);
            ASSERT_NE(mem.page_read[2], mem.empty_page);
            EXPECT_EQ(cart_load(put("bad.rom", bc.content).c_str(), slot), 0);
            EXPECT_TRUE(slot_empty(slot));
            for (int n = 0; n < 4; ++n) EXPECT_EQ(carts[slot].bank_reg[n], 0);
            for (int n = 2; n < 6; ++n) EXPECT_EQ(mem.page_read[n], mem.empty_page);
            // Zero because the old buffer is released even though no new one takes its place, and
            // the other slot is empty too: it was either not loaded yet or its last load failed.
            EXPECT_EQ(alloc_list.count, 0);
            show(0);
        }
    }
}

TEST_F(CartFixture, MissingFileOrDirectoryIsRefused) {
    const std::string good = put("good.rom", make_image(4, 0));
    // The directory exists but holds no image bytes, so it takes a different way to failure than
    // the missing file does.
    const std::string paths[] = {dir.file("missing.rom"), dir.path, ""};
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        ASSERT_EQ(cart_load(good.c_str(), 1), 1);
        EXPECT_EQ(cart_load(p.c_str(), 1), 0);
        EXPECT_TRUE(slot_empty(1));
        EXPECT_EQ(alloc_list.count, 0);
    }
    // A null path and slot numbers outside 0 and 1 are refused and leave nothing listed.
    EXPECT_EQ(cart_load(nullptr, 0), 0);
    EXPECT_EQ(cart_load(good.c_str(), 2), 0);
    EXPECT_EQ(cart_load(good.c_str(), -1), 0);
    EXPECT_EQ(alloc_list.count, 0);
}

// With the list of blocks full the image is refused and its buffer freed (the sanitizer build
// reports it otherwise).
TEST_F(CartFixture, FullBlockListRefusesTheImageWithoutKeepingIt) {
    const std::string img = put("full.rom", make_image(8, 0));
    // The count is faked instead of filling the list. Entries above the true count hold no buffers
    // of this test, so it must be restored before free_alloc_list walks them. The checks in
    // between are EXPECT, since a failing ASSERT would leave the function before the restore.
    // Refusal at ALLOC_LIST_MAX - 1 shows that the last entry stays unused.
    const int count = alloc_list.count;
    alloc_list.count = ALLOC_LIST_MAX - 1;
    EXPECT_EQ(cart_load(img.c_str(), 0), 0);
    EXPECT_EQ(alloc_list.count, ALLOC_LIST_MAX - 1);
    alloc_list.count = count;
    EXPECT_EQ(carts[0].rom, nullptr);
    EXPECT_EQ(cart_load(img.c_str(), 0), 1);
}

TEST_F(CartFixture, FailedLoadInOneSlotLeavesTheOtherAlone) {
    const std::string img = make_image(16, 0);
    ASSERT_EQ(cart_load(put("a.rom", img).c_str(), 0), 1);
    EXPECT_EQ(cart_load(put("bad.rom", make_image(5, -1)).c_str(), 1), 0);
    ASSERT_NE(carts[0].rom, nullptr);
    // Slot 0 must still show blocks 0 to 3 at pages 2 to 5, hence n - 2.
    for (int n = 2; n < 6; ++n) expect_page(0, n, n - 2, img);
    EXPECT_EQ(alloc_list.count, 1);
}

// ---- type guessing ----

struct GuessCase {
    const char* name;
    std::vector<uint8_t> bytes;
    CartType expected;
};

// An address becomes 0x32, low byte, high byte and a zero: the Z80 instruction LD (nn),A, with
// which a program can write a mapper register, and a NOP. 0x5000 gives 32 00 50 00. The 16 leading
// zeros keep the buffer non-empty when there are no stores.
std::vector<uint8_t> stores(std::initializer_list<uint16_t> addresses) {
    std::vector<uint8_t> v(16, 0);
    for (uint16_t a : addresses) {
        v.push_back(0x32);
        v.push_back(uint8_t(a & 0xFF));
        v.push_back(uint8_t(a >> 8));
        v.push_back(0);
    }
    return v;
}

TEST(CartGuess, ScoresAndTies) {
    // The cases fit one point per matching store on top of a start of 2 for GENERIC/8kB, 0 for
    // ASCII/8kB and 1 for KONAMI5, KONAMI4 and ASCII/16kB. One store to 0x5000 takes KONAMI5 to 2,
    // a tie that stays generic; adding 0x9000 makes 3 and wins. An address can count for several
    // types: two stores to 0x6000 give KONAMI4 and ASCII/16kB 3 each, and KONAMI4 is taken. In the
    // last row the second store lacks its high byte and does not count.
    const GuessCase cases[] = {
        {"nothing", stores({}), CART_GENERIC_8K},
        {"konami5_3_vs_2", stores({0x5000, 0x9000}), CART_KONAMI5},
        {"single_5000_ties_generic", stores({0x5000}), CART_GENERIC_8K},
        {"single_6000_ties_generic", stores({0x6000}), CART_GENERIC_8K},
        {"two_6000_konami4_before_ascii16", stores({0x6000, 0x6000}), CART_KONAMI4},
        {"two_7000_konami5_before_ascii", stores({0x7000, 0x7000}), CART_KONAMI5},
        {"konami4_pages", stores({0x4000, 0x8000, 0xA000}), CART_KONAMI4},
        {"konami5_b000", stores({0xB000, 0xB000}), CART_KONAMI5},
        {"ascii8", stores({0x6000, 0x6800, 0x7000, 0x7800}), CART_ASCII8},
        {"ascii8_only_6800", stores({0x6800, 0x6800, 0x7800}), CART_ASCII8},
        {"ascii8_ties_generic", stores({0x6800, 0x7800}), CART_GENERIC_8K},
        {"ascii16", stores({0x6000, 0x77FF, 0x77FF}), CART_ASCII16},
        {"other_addresses_ignored", stores({0x4001, 0x6001, 0x7001, 0x77FE, 0xC000}), CART_GENERIC_8K},
        {"store_in_last_bytes", {0x32, 0x00, 0x50, 0x32, 0x00, 0x90}, CART_KONAMI5},
        {"truncated_store_at_end", {0x32, 0x00, 0x50, 0x32, 0x00}, CART_GENERIC_8K},
    };
    for (const GuessCase& gc : cases) {
        // An exact-size heap copy, so any read past the end is an out-of-bounds access.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[gc.bytes.size()]);
        std::memcpy(buf.get(), gc.bytes.data(), gc.bytes.size());
        EXPECT_EQ(cart_guess_type(buf.get(), uint32_t(gc.bytes.size())), gc.expected) << gc.name;
    }
}

TEST(CartGuess, TinyOrMissingBuffers) {
    for (uint32_t size = 0; size < 3; ++size) {
        // One byte larger than the size passed, so that the 0x32 can be stored even for size 0. A
        // store takes three bytes, so none of these sizes can hold one and the default comes back.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[size + 1]);
        buf[0] = 0x32;
        EXPECT_EQ(cart_guess_type(buf.get(), size), CART_GENERIC_8K);
    }
    EXPECT_EQ(cart_guess_type(nullptr, 1000), CART_GENERIC_8K);
}

TEST_F(CartFixture, GuessAtStartOnlyForUnknownMappedImages) {
    std::string big = make_image(16, 0);
    // Stores to 0x6000, 0x8000 and 0xA000, which count for KONAMI4. At 0x100 they are clear of the
    // header and of the block id at 0x10.
    const uint8_t code[] = {0x32, 0x00, 0x60, 0x32, 0x00, 0x80, 0x32, 0x00, 0xA0};
    std::memcpy(big.data() + 0x100, code, sizeof code);
    std::string small = make_image(4, 0);
    std::memcpy(small.data() + 0x100, code, sizeof code);

    ASSERT_EQ(cart_load(put("big.rom", big).c_str(), 0), 1);
    ASSERT_EQ(cart_load(put("small.rom", small).c_str(), 1), 1);
    cart_guess_types_at_start();
    EXPECT_EQ(carts[0].cart_type, CART_KONAMI4);
    EXPECT_EQ(carts[1].cart_type, CART_UNKNOWN);  // 32 KB: never switched, never guessed

    ASSERT_EQ(cart_load(put("big.rom", big).c_str(), 1), 1);
    carts[1].cart_type = CART_ASCII16;  // a chosen type is kept
    cart_guess_types_at_start();
    EXPECT_EQ(carts[1].cart_type, CART_ASCII16);

    // rom_mask 7 (64 KB plain) is above 3, so it is guessed too.
    ASSERT_EQ(cart_load(put("mid.rom", make_image(8, 0)).c_str(), 1), 1);
    // The load kept the ASCII/16kB set above, and a type other than UNKNOWN would not be guessed.
    // This image has no stores, so the guess falls to GENERIC/8kB.
    carts[1].cart_type = CART_UNKNOWN;
    cart_guess_slot_type(1);
    EXPECT_EQ(carts[1].cart_type, CART_GENERIC_8K);
}

TEST_F(CartFixture, ChosenTypeOrTheGuess) {
    std::string big = make_image(16, 0);
    const uint8_t code[] = {0x32, 0x00, 0x60, 0x32, 0x00, 0x80, 0x32, 0x00, 0xA0};  // KONAMI4 wins
    std::memcpy(big.data() + 0x100, code, sizeof code);
    const std::string big_path = put("big.rom", big);
    // Choices 1 to 6 stand for types 0 to 5, which is why the end of this test passes 1 +
    // CART_ASCII8. 0 and numbers out of range fall back to the guess. Choice 4 and the guess both
    // give KONAMI4, so the other rows are needed to show that a choice wins.
    const struct {
        int32_t choice;
        CartType type;
    } cases[] = {
        {0, CART_KONAMI4},       {1, CART_GENERIC_8K}, {2, CART_GENERIC_16K}, {3, CART_KONAMI5},
        {4, CART_KONAMI4},       {5, CART_ASCII8},     {6, CART_ASCII16},
        {7, CART_KONAMI4},       {-1, CART_KONAMI4},   {1000, CART_KONAMI4},  // no type: the guess
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        carts[0].cart_type = CART_UNKNOWN;  // as every machine start has it
        ASSERT_EQ(cart_load(big_path.c_str(), 0), 1);
        cart_choose_slot_type(0, c.choice);
        EXPECT_EQ(carts[0].cart_type, c.type);
        EXPECT_EQ(cart_slot_guess(0), CART_KONAMI4) << "kept for the menu, chosen or not";
        EXPECT_EQ(cart_type_of_choice(c.choice), c.choice >= 1 && c.choice <= 6 ? c.type : CART_UNKNOWN);
    }

    // A 32 KB image takes the type (it switches nothing) and has no guess; a new image in the slot
    // forgets the old one's guess; an empty slot is left alone.
    ASSERT_EQ(cart_load(put("small.rom", make_image(4, 0)).c_str(), 0), 1);
    EXPECT_EQ(cart_slot_guess(0), CART_UNKNOWN);
    carts[0].cart_type = CART_UNKNOWN;
    cart_choose_slot_type(0, 6);
    EXPECT_EQ(carts[0].cart_type, CART_ASCII16);
    EXPECT_EQ(cart_slot_guess(0), CART_UNKNOWN);
    cart_choose_slot_type(1, 6);
    EXPECT_EQ(carts[1].cart_type, CART_UNKNOWN);
    EXPECT_EQ(cart_slot_guess(1), CART_UNKNOWN);
    // There is no slot 2; asking for its guess gives UNKNOWN.
    EXPECT_EQ(cart_slot_guess(2), CART_UNKNOWN);

    ASSERT_EQ(cart_load(big_path.c_str(), 1), 1);
    // Turned on after the load, so the load's own messages do not join the captured text.
    log_level = 1;
    testing::internal::CaptureStdout();
    cart_choose_slot_type(1, 1 + CART_ASCII8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Cartridge B: Chosen ASCII/8kB\n");
}

// ---- bank switching ----

struct SwitchCase {
    uint8_t type;
    uint16_t address;
    uint8_t value;
    // The value is cut by rom_mask before it lands here, so these are block numbers, not the bytes
    // written.
    uint8_t banks[4];  // expected bank_reg afterwards (start: 0, 1, 2, 3)
};

// Expected with rom_mask 15, which keeps four bits: 0x23 selects block 3 and 0x15 block 5. The 16
// KB types count in pairs, so the value is doubled before the mask: 0x0B becomes 0x16, then 6, and
// blocks 6 and 7 appear. Rows on both sides of a range end, such as 0x57FF and 0x5800 for KONAMI5,
// pin where a register stops.
const SwitchCase switch_cases[] = {
    // GENERIC/8kB: any address switches its own 8 KB page; the SCC windows never switch.
    {CART_GENERIC_8K, 0x4000, 5, {5, 1, 2, 3}},
    {CART_GENERIC_8K, 0x5FFF, 6, {6, 1, 2, 3}},
    {CART_GENERIC_8K, 0x6000, 7, {0, 7, 2, 3}},
    {CART_GENERIC_8K, 0x8123, 0x23, {0, 1, 3, 3}},
    {CART_GENERIC_8K, 0x97FF, 5, {0, 1, 5, 3}},
    {CART_GENERIC_8K, 0x9800, 5, {0, 1, 2, 3}},
    {CART_GENERIC_8K, 0x98FF, 5, {0, 1, 2, 3}},
    {CART_GENERIC_8K, 0xB800, 5, {0, 1, 2, 3}},
    {CART_GENERIC_8K, 0xBFFF, 9, {0, 1, 2, 9}},
    // GENERIC/16kB: any address, two pages at a time.
    {CART_GENERIC_16K, 0x4000, 3, {6, 7, 2, 3}},
    {CART_GENERIC_16K, 0x7FFF, 1, {2, 3, 2, 3}},
    {CART_GENERIC_16K, 0x8000, 2, {0, 1, 4, 5}},
    {CART_GENERIC_16K, 0xBFFF, 7, {0, 1, 14, 15}},
    {CART_GENERIC_16K, 0x9800, 7, {0, 1, 2, 3}},
    // KONAMI5: 2 KB register windows from 0x5000, 0x7000, 0x9000, 0xB000.
    {CART_KONAMI5, 0x5000, 5, {5, 1, 2, 3}},
    {CART_KONAMI5, 0x57FF, 5, {5, 1, 2, 3}},
    {CART_KONAMI5, 0x7000, 6, {0, 6, 2, 3}},
    {CART_KONAMI5, 0x7123, 6, {0, 6, 2, 3}},
    {CART_KONAMI5, 0x9000, 7, {0, 1, 7, 3}},
    {CART_KONAMI5, 0x97FF, 7, {0, 1, 7, 3}},
    {CART_KONAMI5, 0xB000, 8, {0, 1, 2, 8}},
    {CART_KONAMI5, 0xB7FF, 8, {0, 1, 2, 8}},
    {CART_KONAMI5, 0x4FFF, 5, {0, 1, 2, 3}},
    {CART_KONAMI5, 0x5800, 5, {0, 1, 2, 3}},
    {CART_KONAMI5, 0x4000, 5, {0, 1, 2, 3}},
    {CART_KONAMI5, 0x8FFF, 5, {0, 1, 2, 3}},
    {CART_KONAMI5, 0x9800, 5, {0, 1, 2, 3}},
    {CART_KONAMI5, 0xB800, 5, {0, 1, 2, 3}},
    // KONAMI4: exactly 0x6000/0x8000/0xA000; 0x4000 is fixed.
    {CART_KONAMI4, 0x6000, 5, {0, 5, 2, 3}},
    {CART_KONAMI4, 0x8000, 6, {0, 1, 6, 3}},
    {CART_KONAMI4, 0xA000, 7, {0, 1, 2, 7}},
    {CART_KONAMI4, 0x6001, 5, {0, 1, 2, 3}},
    {CART_KONAMI4, 0x4000, 5, {0, 1, 2, 3}},
    {CART_KONAMI4, 0x5000, 5, {0, 1, 2, 3}},
    {CART_KONAMI4, 0x9800, 5, {0, 1, 2, 3}},
    // ASCII/8kB: four 2 KB register windows in 0x6000-0x7FFF.
    {CART_ASCII8, 0x6000, 5, {5, 1, 2, 3}},
    {CART_ASCII8, 0x67FF, 6, {6, 1, 2, 3}},
    {CART_ASCII8, 0x6800, 7, {0, 7, 2, 3}},
    {CART_ASCII8, 0x6FFF, 7, {0, 7, 2, 3}},
    {CART_ASCII8, 0x7000, 8, {0, 1, 8, 3}},
    {CART_ASCII8, 0x77FF, 8, {0, 1, 8, 3}},
    {CART_ASCII8, 0x7800, 9, {0, 1, 2, 9}},
    {CART_ASCII8, 0x7FFF, 9, {0, 1, 2, 9}},
    {CART_ASCII8, 0x6000, 0x15, {5, 1, 2, 3}},
    {CART_ASCII8, 0x5FFF, 5, {0, 1, 2, 3}},
    {CART_ASCII8, 0x8000, 5, {0, 1, 2, 3}},
    // ASCII/16kB: 0x6000-0x6FFF and 0x7000-0x7FFF.
    {CART_ASCII16, 0x6000, 3, {6, 7, 2, 3}},
    {CART_ASCII16, 0x6FFF, 1, {2, 3, 2, 3}},
    {CART_ASCII16, 0x7000, 3, {0, 1, 6, 7}},
    {CART_ASCII16, 0x77FF, 2, {0, 1, 4, 5}},
    {CART_ASCII16, 0x7FFF, 7, {0, 1, 14, 15}},
    {CART_ASCII16, 0x7000, 0x0B, {0, 1, 6, 7}},
    {CART_ASCII16, 0x8000, 3, {0, 1, 2, 3}},
    {CART_ASCII16, 0x5000, 3, {0, 1, 2, 3}},
    // UNKNOWN: no switching at all.
    {CART_UNKNOWN, 0x6000, 5, {0, 1, 2, 3}},
    {CART_UNKNOWN, 0x5000, 5, {0, 1, 2, 3}},
    {CART_UNKNOWN, 0x4000, 5, {0, 1, 2, 3}},
};

TEST_F(CartFixture, BankSwitchingPerType) {
    const std::string path = put("m.rom", make_image(16, 0));  // rom_mask 15
    for (const SwitchCase& sc : switch_cases) {
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(testing::Message() << cart_type_name(sc.type) << " write " << std::hex << sc.address
                                            << "=" << int(sc.value) << " slot " << slot);
            // Reloading puts the banks back to 0, 1, 2, 3, so no row depends on the one before.
            // The type is set after the load and before the write, which is decoded by the type in
            // force at that moment.
            ASSERT_EQ(cart_load(path.c_str(), slot), 1);
            carts[slot].cart_type = sc.type;
            show(slot + 1);
            mem_write(sc.address, sc.value);
            const CartSlot& c = carts[slot];
            // A switch has to reach three places: the bank register, the slot's page table and the
            // CPU's current page pointers. Without the last the CPU would go on reading the old
            // block.
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(c.bank_reg[i], sc.banks[i]) << "bank " << i;
                EXPECT_EQ(mem.slot_table[slot + 1][0][2 + i], c.rom + sc.banks[i] * BLK) << "bank " << i;
                EXPECT_EQ(mem.page_read[2 + i], c.rom + sc.banks[i] * BLK) << "bank " << i;
            }
            show(0);
        }
    }
}

TEST_F(CartFixture, SwitchedBlockFollowsTheImageSize) {
    ASSERT_EQ(cart_load(put("m.rom", make_image(8, 0)).c_str(), 0), 1);  // rom_mask 7
    carts[0].cart_type = CART_ASCII8;
    show(1);
    // 0x0D & 7 = 5. With the 128 KB image of the table above, whose mask is 15, the same write
    // would select block 13.
    mem_write(0x6000, 0x0D);
    EXPECT_EQ(carts[0].bank_reg[0], 5);
    carts[0].cart_type = CART_ASCII16;
    mem_write(0x7000, 0x07);  // (7 << 1) & 7 = 6
    EXPECT_EQ(carts[0].bank_reg[2], 6);
    EXPECT_EQ(carts[0].bank_reg[3], 7);
    EXPECT_EQ(mem.page_read[5], carts[0].rom + 7 * BLK);
}

TEST_F(CartFixture, Konami4WriteShowsBlockFive) {
    const std::string img = make_image(16, 0);
    ASSERT_EQ(cart_load(put("k.rom", img).c_str(), 0), 1);
    carts[0].cart_type = CART_KONAMI4;
    show(1);
    // One address past the register, so nothing switches. Reading offset 0x10 of a page returns
    // the id of the block shown there, which checks the switch through the CPU's own reads and not
    // by comparing pointers.
    mem_write(0x6001, 0x05);
    EXPECT_EQ(mem_read(0x6010), 1);  // block id of block 1
    mem_write(0x6000, 0x05);
    EXPECT_EQ(mem_read(0x6010), 5);
    EXPECT_EQ(mem_read(0x4010), 0);
}

TEST_F(CartFixture, Ascii16Mask15WriteOf3At7000ShowsBlocks6And7) {
    ASSERT_EQ(cart_load(put("a.rom", make_image(16, 0)).c_str(), 0), 1);
    ASSERT_EQ(carts[0].rom_mask, 15);
    carts[0].cart_type = CART_ASCII16;
    show(1);
    // 3 << 1 = 6: the 16 KB block 3 is the pair 6 and 7, shown at 0x8000 and 0xA000. Mask 15
    // leaves both numbers unchanged.
    mem_write(0x7000, 3);
    EXPECT_EQ(mem_read(0x8010), 6);
    EXPECT_EQ(mem_read(0xA010), 7);
}

TEST_F(CartFixture, AsciiLeavesThePageAloneWhenItShowsAnotherSlot) {
    for (uint8_t type : {uint8_t(CART_ASCII8), uint8_t(CART_ASCII16)}) {
        SCOPED_TRACE(cart_type_name(type));
        ASSERT_EQ(cart_load(put("a.rom", make_image(16, 0)).c_str(), 0), 1);
        ASSERT_EQ(cart_load(put("b.rom", make_image(8, 0)).c_str(), 1), 1);
        carts[0].cart_type = type;
        // 0x4000: cartridge A; 0x8000: RAM (slot 3-2).
        mem_set_subslot_reg(0x20);
        // The register has two bits per 16 KB page, lowest first: 0x34 is slots 0, 1, 3, 0, and
        // the subslot value 0x20 picks subslot 2 at 0x8000. The ASCII registers lie in
        // 0x6000-0x7FFF but also switch the banks at 0x8000, so a write to a visible page can
        // change a bank whose own page belongs to another slot.
        mem_set_slot_reg(0x34);
        uint8_t* ram_page = mem.page_read[4];
        ASSERT_EQ(ram_page, mem.slot_table[3][2][4]);
        mem_write(0x7000, 5);
        // ASCII/16kB doubles the value: 5 becomes block 10, and the 6 written later becomes 12.
        // The bank register and the slot's table take the new block at once, while page_read must
        // keep pointing at the RAM.
        const uint8_t b = type == CART_ASCII8 ? 5 : 10;
        EXPECT_EQ(carts[0].bank_reg[2], b);
        EXPECT_EQ(mem.slot_table[1][0][4], carts[0].rom + b * BLK);
        EXPECT_EQ(mem.page_read[4], ram_page);
        // 0x8000 shows cartridge B: still not A's block.
        mem_set_slot_reg(0x24);
        uint8_t* b_page = mem.page_read[4];
        ASSERT_EQ(b_page, mem.slot_table[2][0][4]);
        mem_write(0x7000, 6);
        EXPECT_EQ(mem.page_read[4], b_page);
        // Once A is shown there, its switched block appears.
        mem_set_slot_reg(0x14);
        const uint8_t b2 = type == CART_ASCII8 ? 6 : 12;
        EXPECT_EQ(mem.page_read[4], carts[0].rom + b2 * BLK);
        // Both registers go back to 0 so that the second type starts from the same view as the
        // first.
        mem_set_slot_reg(0);
        mem_set_subslot_reg(0);
    }
}

TEST_F(CartFixture, WritesToOtherSlotsOrUnmappedImagesSwitchNothing) {
    ASSERT_EQ(cart_load(put("a.rom", make_image(16, 0)).c_str(), 0), 1);
    carts[0].cart_type = CART_ASCII8;
    show(0);
    // Called directly, not through mem_write, so cart_write has to find out for itself that slot A
    // is not shown at 0x6000.
    cart_write(0x6000, 5);
    EXPECT_EQ(carts[0].bank_reg[0], 0);

    // A 32 KB image has rom_mask 0 and never switches, whatever its type.
    const std::string img = make_image(4, 0);
    ASSERT_EQ(cart_load(put("s.rom", img).c_str(), 1), 1);
    carts[1].cart_type = CART_GENERIC_8K;
    show(2);
    mem_write(0x4000, 1);
    // Spells out the fixed 32 KB layout 0, 1, 0, 1, 2, 3, 2, 3: for n = 6 it gives 0 + 2 = 2.
    for (int n = 0; n < 8; ++n) expect_page(1, n, (n & 1) + (n >= 4 ? 2 : 0), img);

    // An empty slot: nothing to switch, nothing read.
    cart_clear();
    mem_clear_slots();
    show(1);
    mem_write(0x6000, 5);
    EXPECT_EQ(mem.page_read[2], mem.empty_page);
}

TEST_F(CartFixture, SetBanksMasksAndLeavesTheCpuViewAlone) {
    ASSERT_EQ(cart_load(put("a.rom", make_image(16, 0)).c_str(), 0), 1);
    show(1);
    uint8_t* before = mem.page_read[2];
    // Masked with 15, 0x11 gives 1, 0x22 gives 2 and 0xFF gives 15. The registers and the slot's
    // table change but page_read does not, so the CPU stays on block 0 and a caller that wants the
    // new banks seen must refresh its view.
    cart_set_banks(0, 0x11, 0x22, 0x0E, 0xFF);
    const uint8_t expect[4] = {1, 2, 14, 15};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(carts[0].bank_reg[i], expect[i]);
        EXPECT_EQ(mem.slot_table[1][0][2 + i], carts[0].rom + expect[i] * BLK);
    }
    EXPECT_EQ(mem.page_read[2], before);

    cart_set_banks(1, 1, 2, 3, 4);  // empty slot
    EXPECT_TRUE(slot_empty(1));
    // A slot number out of range: there is nothing to compare, the call just has to return.
    cart_set_banks(5, 1, 2, 3, 4);
}

TEST_F(CartFixture, ReapplyBanksRestoresSavedRegisters) {
    const std::string small = make_image(4, 0);
    ASSERT_EQ(cart_load(put("a.rom", make_image(16, 0)).c_str(), 0), 1);
    ASSERT_EQ(cart_load(put("b.rom", small).c_str(), 1), 1);
    const uint8_t saved[4] = {5, 6, 7, 8};
    // Written straight into the registers, which leaves the page table on blocks 0 to 3 until
    // cart_reapply_banks rebuilds it. Slot B's 32 KB image is fixed, so its layout must come
    // through unchanged and not be replaced by bank pages.
    std::memcpy(carts[0].bank_reg, saved, 4);
    cart_reapply_banks();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mem.slot_table[1][0][2 + i], carts[0].rom + saved[i] * BLK);
    for (int n = 0; n < 8; ++n) expect_page(1, n, (n & 1) + (n >= 4 ? 2 : 0), small);
}

// ---- the Konami SCC window ----

// A 128 KB image (rom_mask 15) as a Konami SCC cartridge in slot A, shown at 0x4000-0xBFFF, with
// an SCC behind the hub.
struct SccWindowFixture : CartFixture {
    std::string img = make_image(16, 0);
    // The type is set by hand because a load does not guess it. Slot 1 is shown last, so mem_write
    // reaches the mapper from the first line of a test.
    void SetUp() override {
        CartFixture::SetUp();
        snd_chips.scc = scc_create();
        ASSERT_NE(snd_chips.scc, nullptr);
        ASSERT_EQ(cart_load(put("scc.rom", img).c_str(), 0), 1);
        carts[0].cart_type = CART_KONAMI5;
        show(1);
    }
    // Clears the hub's pointer as well, since later tests use the same global and would otherwise
    // find a destroyed chip there.
    void TearDown() override {
        scc_destroy(snd_chips.scc);
        snd_chips.scc = nullptr;
        CartFixture::TearDown();
    }
    // The byte the CPU should read with the given block shown. The low 13 bits of the address are
    // the offset in the block: 0x97FF is offset 0x17FF.
    uint8_t rom(int block, uint16_t address) const { return uint8_t(img[size_t(block) * BLK + (address & 0x1FFF)]); }
    // Odd numbers, 32 per channel with the channels 0x40 apart, so the 128 bytes are distinct and
    // a mixed-up channel or offset shows. Channel 2, byte 23 is 0x80 + 46 + 1 = 0xAF.
    static uint8_t wave(int c, int i) { return uint8_t(0x40 * c + 2 * i + 1); }
};

// Through the CPU's reads, with every waveform byte distinct and the registers written.
TEST_F(SccWindowFixture, OpenWindowReadsTheChipAndItsMirrors) {
    mem_write(0x9000, 0x3F);
    // Channel 3's bytes also land in channel 4: 0x98A0 later reads wave(3, 0). The write to 0xB883
    // then changes byte 3 of channel 4 alone, which separates 0x98A3 from 0x9863. In the other
    // order this loop would overwrite the 0x11.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 32; ++i) mem_write(uint16_t(0x9800 + 32 * c + i), wave(c, i));
    mem_write(0xB883, 0x11);  // channel 4 alone, through the SCC+ addresses
    mem_write(0x9880, 0x34), mem_write(0x9881, 0x02), mem_write(0x988A, 0x0F), mem_write(0x988F, 0x1F);
    // The window repeats every 0x100 bytes up to 0x9FFF, so 0x9A45 is 0x9845, byte 5 of channel 2,
    // and 0x9BA3 is 0x98A3. The registers from 0x9880 read 0xFF although four of them were just
    // written. Channel 4 is read at 0x98A0 and again at 0x98C0.
    const struct {
        uint16_t address;
        uint8_t want;
    } cases[] = {
        {0x9800, wave(0, 0)}, {0x981F, wave(0, 31)}, {0x9820, wave(1, 0)}, {0x9857, wave(2, 23)},
        {0x9863, wave(3, 3)}, {0x987F, wave(3, 31)},
        {0x9880, 0xFF}, {0x9881, 0xFF}, {0x988A, 0xFF}, {0x988F, 0xFF}, {0x9890, 0xFF}, {0x989F, 0xFF},
        {0x98A0, wave(3, 0)}, {0x98A3, 0x11}, {0x98BF, wave(3, 31)}, {0x98C3, 0x11}, {0x98DF, wave(3, 31)},
        {0x98E0, 0xFF}, {0x98FF, 0xFF},
        {0x9900, wave(0, 0)}, {0x9A45, wave(2, 5)}, {0x9BA3, 0x11}, {0x9C8F, 0xFF}, {0x9F7F, wave(3, 31)},
        {0x9FFF, 0xFF},
        // Below the window the ROM block 3Fh & 15 = 15; the other pages as they were.
        {0x8000, rom(15, 0x8000)}, {0x8010, 15}, {0x97FF, rom(15, 0x97FF)},
        {0x4010, 0}, {0x6010, 1}, {0xA010, 3}, {0xB800, rom(3, 0xB800)},
    };
    for (const auto& k : cases) EXPECT_EQ(mem_read(k.address), k.want) << std::hex << k.address;

    // Mirror writes reach the chip (the read-only part included) and their bytes everywhere.
    mem_write(0x9F05, 0x77);
    // 0x9F05 falls on 0x9805, byte 5 of channel 0. The chip is checked first, then two other
    // addresses of the same byte, since a copy updated at the written address alone would leave
    // them stale.
    EXPECT_EQ(snd_chips.scc->samples[0][5], 0x77);
    EXPECT_EQ(mem_read(0x9805), 0x77);
    EXPECT_EQ(mem_read(0x9B05), 0x77);
    mem_write(0x9EA6, 0x66);  // 0x98A6 takes no write
    EXPECT_EQ(mem_read(0x98A6), wave(3, 6));
    // A rotating channel keeps its bytes: the read is the chip's, not the value written.
    mem_write(0x98E0, 0x40);
    mem_write(0x9806, 0x55);
    EXPECT_EQ(mem_read(0x9806), wave(0, 6));
}

// The 0x8000 register opens the window for any value with its low six bits set; closing shows
// the block the value selects.
TEST_F(SccWindowFixture, LowSixBitsOfThe8000RegisterOpenTheWindow) {
    mem_write(0x9805, 0x5A);  // reaches the chip while the window is closed
    // The open flag and the block are separate results: 0x0F and 0x1F select block 15 with the
    // window closed, because bit 5 is clear, while 0xFF opens it because bits 6 and 7 do not
    // count. 0x3E lacks bit 0 and gives block 62 & 15 = 14.
    const struct {
        uint16_t address;
        uint8_t value;
        bool open;
        uint8_t block;
    } cases[] = {
        {0x9000, 0x3F, true, 15}, {0x97FF, 0x3F, true, 15}, {0x9000, 0x7F, true, 15}, {0x9000, 0xFF, true, 15},
        {0x9000, 0xBF, true, 15}, {0x9000, 0x0F, false, 15}, {0x9000, 0x3E, false, 14}, {0x9000, 0x1F, false, 15},
        {0x9000, 0x02, false, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.address << "=" << int(k.value));
        // Without this a window left open by one row could pass for the result of the next.
        mem_write(0x9000, 0x02);  // closed, block 2
        mem_write(k.address, k.value);
        EXPECT_EQ(carts[0].scc_window, k.open);
        EXPECT_EQ(carts[0].bank_reg[2], k.block);
        EXPECT_EQ(mem.page_read[4], mem.slot_table[1][0][4]);
        EXPECT_EQ(mem_read(0x8010), k.block);
        // Open, 0x9805 is the chip's byte and 0x9905 its mirror. Closed, they are two ordinary ROM
        // bytes of the selected block. 0x8010 above lies below the window and reads ROM in either
        // case.
        EXPECT_EQ(mem_read(0x9805), k.open ? 0x5A : rom(k.block, 0x9805));
        EXPECT_EQ(mem_read(0x9905), k.open ? 0x5A : rom(k.block, 0x9905));
    }
    // Closed, a mirror write is a ROM write: it switches nothing and the chip never sees it.
    mem_write(0x9000, 0x02);
    mem_write(0x9905, 0x01);
    EXPECT_EQ(snd_chips.scc->samples[0][5], 0x5A);
    EXPECT_EQ(carts[0].bank_reg[2], 2);
}

// Only the Konami SCC mapper has the window; 3Fh elsewhere is a block number.
TEST_F(SccWindowFixture, OtherMappersShowTheirBlock) {
    // Given to the chip first, so that a window opened by mistake would read 0x5A where the ROM
    // byte is expected.
    mem_write(0x9805, 0x5A);
    const struct {
        uint8_t type;
        // Where the mapper takes the block for 0x8000: 0x7000 for ASCII/8kB, 0x8000 itself for the
        // other two. 0x3F & 15 = 15 in each case.
        uint16_t address;
    } cases[] = {{CART_KONAMI4, 0x8000}, {CART_ASCII8, 0x7000}, {CART_GENERIC_8K, 0x8000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(cart_type_name(k.type));
        ASSERT_EQ(cart_load(put("scc.rom", img).c_str(), 0), 1);
        carts[0].cart_type = k.type;
        mem_write(k.address, 0x3F);
        EXPECT_FALSE(carts[0].scc_window);
        EXPECT_EQ(mem_read(0x9805), rom(15, 0x9805));
    }
}

// One chip answers both slots' windows: a write through either shows in every open window, also
// one whose page another slot shows at the time.
TEST_F(SccWindowFixture, EveryOpenWindowFollowsTheChip) {
    const std::string other = make_image(8, 0);
    ASSERT_EQ(cart_load(put("b.rom", other).c_str(), 1), 1);
    carts[1].cart_type = CART_KONAMI5;
    mem_write(0x9000, 0x3F);  // A's window
    show(2);
    mem_write(0x9000, 0x3F);  // B's window
    // Written while slot B is shown and A's window is out of sight. A's window has to change all
    // the same, or show(1) would bring back the old byte. The write to 0x9C11 then tests the other
    // direction, through a mirror of 0x9811.
    mem_write(0x9810, 0x21);
    show(1);
    EXPECT_EQ(mem_read(0x9810), 0x21);
    EXPECT_EQ(mem_read(0x8010), 15);
    mem_write(0x9C11, 0x22);
    show(2);
    EXPECT_EQ(mem_read(0x9811), 0x22);
    EXPECT_EQ(mem_read(0x8010), 7);  // 3Fh & 7
    EXPECT_EQ(mem_read(0x9810), 0x21);
}

// Placing banks or an image closes the window; a refresh after the chip was reset shows the
// reset chip; without a chip the window reads 0xFF.
TEST_F(SccWindowFixture, WindowAcrossBankPlacementResetAndNoChip) {
    mem_write(0x9000, 0x3F);
    mem_write(0x9800, 0x21), mem_write(0x9805, 0x44);
    // The chip is changed here without going through the cartridge, so cart_scc_refresh is called
    // to bring the window into line. Byte 0 becomes 0 and byte 5 keeps its 0x44, which shows that
    // the refresh takes the chip's bytes and does not just blank the window.
    scc_reset_state(snd_chips.scc);  // clears positions 0 to 4
    cart_scc_refresh();
    EXPECT_EQ(mem_read(0x9800), 0x00);
    EXPECT_EQ(mem_read(0x9905), 0x44);
    EXPECT_EQ(mem_read(0x8010), 15);

    // The block at 0x8000 stays 15, the one that was under the open window, so the flag and the
    // byte at 0x9805 are what tell that the window closed.
    cart_set_banks(0, 0, 1, 15, 3);
    EXPECT_FALSE(carts[0].scc_window);
    EXPECT_EQ(mem.slot_table[1][0][4], carts[0].rom + 15 * BLK);
    cart_scc_refresh();
    EXPECT_EQ(mem_read(0x9805), rom(15, 0x9805));

    mem_write(0x9000, 0x3F);
    ASSERT_EQ(cart_load(put("scc.rom", img).c_str(), 0), 1);
    EXPECT_FALSE(carts[0].scc_window);
    carts[0].cart_type = CART_KONAMI5;
    // Block 2 is the starting bank at 0x8000 after a load.
    EXPECT_EQ(mem_read(0x9805), rom(2, 0x9805));

    scc_destroy(snd_chips.scc);
    snd_chips.scc = nullptr;
    // The window opens without a chip as well: 0x8010 still reads block 15, and 0x9805 reads 0xFF
    // even after 0x44 was written there.
    mem_write(0x9000, 0x3F);
    mem_write(0x9805, 0x44);
    EXPECT_EQ(mem_read(0x9805), 0xFF);
    EXPECT_EQ(mem_read(0x8010), 15);
}

// The record of the open windows, and the loads it refuses.
TEST_F(SccWindowFixture, WindowStateRecord) {
    ASSERT_EQ(cart_load(put("b.rom", make_image(8, 0)).c_str(), 1), 1);
    carts[1].cart_type = CART_KONAMI4;
    mem_write(0x9000, 0x3F);
    std::vector<uint8_t> rec;
    cart_save_state(rec);
    // One byte per slot, 1 for an open window. Slot B holds a KONAMI4 image, so its byte is 0, and
    // a record with 1 in that place is refused below.
    EXPECT_EQ(rec, (std::vector<uint8_t>{1, 0}));

    mem_write(0x9000, 0x02);
    carts[0].bank_reg[2] = 15;  // as the snapshot's bank registers give it back
    // Refused are a value other than 0 and 1, a window for a mapper that has none, and a length
    // other than two bytes. A refused record must leave both windows closed.
    const struct {
        std::vector<uint8_t> bytes;
        bool taken;
    } cases[] = {
        {{1, 0}, true}, {{0, 0}, true},
        {{0, 1}, false},     // B is a Konami without SCC
        {{2, 0}, false}, {{1}, false}, {{1, 0, 0}, false}, {{}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bytes.size() << " bytes");
        // Closed by hand, so that a flag set by the row before cannot pass for the result of this
        // one.
        carts[0].scc_window = false;
        EXPECT_EQ(cart_load_state(k.bytes.data(), k.bytes.size()), k.taken);
        // taken is tested first, so bytes[0] is not read for the empty record.
        EXPECT_EQ(carts[0].scc_window, k.taken && k.bytes[0] == 1);
        EXPECT_FALSE(carts[1].scc_window);
    }
    carts[0].bank_reg[2] = 2;  // not 3Fh: the window cannot be open
    const uint8_t open[2] = {1, 0};
    EXPECT_FALSE(cart_load_state(open, 2));
    EXPECT_FALSE(carts[0].scc_window);
}

TEST(CartNames, TypeNames) {
    // Types 0 to 5 have names of their own. The rest check that numbers on both sides of that
    // range give UNKNOWN.
    const std::pair<int, const char*> names[] = {
        {0, "GENERIC/8kB"}, {1, "GENERIC/16kB"}, {2, "KONAMI5/8kB"}, {3, "KONAMI4/8kB"},
        {4, "ASCII/8kB"},   {5, "ASCII/16kB"},   {6, "UNKNOWN"},     {7, "UNKNOWN"},
        {-1, "UNKNOWN"},    {200, "UNKNOWN"},
    };
    for (auto [t, n] : names) EXPECT_STREQ(cart_type_name(t), n) << t;
}

TEST_F(CartFixture, ClearResetsBothSlotsWithoutFreeing) {
    ASSERT_EQ(cart_load(put("a.rom", make_image(16, 0)).c_str(), 0), 1);
    ASSERT_EQ(cart_load(put("b.rom", make_image(8, 0)).c_str(), 1), 1);
    carts[0].cart_type = CART_KONAMI5;
    // Moves the banks to non-zero values first, so the zeros checked below come from cart_clear.
    cart_set_banks(0, 4, 5, 6, 7);
    cart_clear();
    for (const CartSlot& c : carts) {
        EXPECT_EQ(c.rom, nullptr);
        EXPECT_EQ(c.rom_mask, 0);
        EXPECT_EQ(c.rom_size, 0u);
        EXPECT_EQ(c.cart_type, CART_UNKNOWN);
        for (uint8_t b : c.bank_reg) EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(alloc_list.count, 2);  // the list still owns (and will free) both buffers
}

// ---- diagnostics ----

TEST_F(CartFixture, DiagnosticsFollowLogLevel) {
    const std::string plain = put("p.rom", make_image(4, 0));
    // The header starts block 14, so its INIT word is 0x4000 + 14 and the message says 400Eh. For
    // the linear image, 0x4000 is the start of block 2 and the message says 4002h.
    const std::string end = put("e.rom", make_image(16, 16 * BLK - 0x4000));
    const std::string linear = put("l.rom", make_image(6, 0x4000));
    const std::string none = put("n.rom", make_image(5, -1));
    const std::string odd = put("o.rom", make_image(1, 0, 1024));

    testing::internal::CaptureStdout();
    EXPECT_EQ(cart_load(plain.c_str(), 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    log_level = 1;
    // UNKNOWN ROM is the slot's type, which no load in this loop changes. The fixed images, the
    // linear 48 KB one included, are called NORMAL. A missing file prints nothing.
    const std::pair<std::string, std::string> runs[] = {
        {plain, "  Cartridge A: 32kB NORMAL ROM...starts at 4000h...OK\n"},
        {end, "  Cartridge A: 128kB UNKNOWN ROM...starts at 400Eh...OK\n"},
        {linear, "  Cartridge A: 48kB NORMAL ROM...starts at 4002h...OK\n"},
        {none, "  Not a valid cartridge ROM"},
        {odd, "  Cartridge A: FAILED"},
        {dir.file("missing.rom"), ""},
    };
    for (const auto& [file, text] : runs) {
        testing::internal::CaptureStdout();
        cart_load(file.c_str(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text) << file;
    }

    // The slot's current type names an image over 32 KB.
    carts[1].cart_type = CART_GENERIC_16K;
    testing::internal::CaptureStdout();
    cart_load(end.c_str(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Cartridge B: 128kB GENERIC/16kB ROM...starts at 400Eh...OK\n");

    std::string k4 = make_image(16, 0);
    const uint8_t k4_code[] = {0x32, 0x00, 0x80, 0x32, 0x00, 0xA0};  // KONAMI4 3 against 2
    std::memcpy(k4.data() + 0x200, k4_code, sizeof k4_code);
    const std::string k4_path = put("k4.rom", k4);
    // Silences the load, so the capture below holds the guesses alone. Slot B still has the 128 KB
    // image from above, which contains no stores, and is guessed as GENERIC/8kB once its type is
    // UNKNOWN again.
    log_level = 0;
    cart_load(k4_path.c_str(), 0);
    carts[1].cart_type = CART_UNKNOWN;
    log_level = 1;
    testing::internal::CaptureStdout();
    cart_guess_types_at_start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  Cartridge A: Guessed KONAMI4/8kB\n  Cartridge B: Guessed GENERIC/8kB\n");

    // Mapper traces need bit 3.
    show(1);
    testing::internal::CaptureStdout();
    mem_write(0x8000, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // 8 is bit 3 alone. The write above, with level 1, switched a bank without a trace.
    log_level = 8;
    carts[0].cart_type = CART_ASCII16;
    testing::internal::CaptureStdout();
    // The trace counts in the mapper's own unit: it prints 16 KB block 3, although the bank
    // registers then hold 6 and 7. The KONAMI4 write further down counts in 8 KB blocks and prints
    // 9.
    mem_write(0x7000, 3);
    mem_write(0x7000, 3);  // no change, no trace
    carts[0].cart_type = CART_KONAMI4;
    mem_write(0xA000, 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ROM-MAPPER A: 16kB block 3 at 8000h\nROM-MAPPER A: 8kB block 9 at A000h\n");
}

// ---- the MSXgl sample cartridges ----

TEST_F(CartFixture, MsxglSampleImages) {
    // The macro must be a string literal, since it is joined to the text at compile time. Without
    // the directory the test is skipped, but a directory with no .rom files in it fails.
    const std::filesystem::path root = POCKETMSX_SHARED_DIR "/testdata/msxgl";
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no sample cartridges at " << root.string();
    std::vector<std::filesystem::path> roms;
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.path().extension() == ".rom") roms.push_back(e.path());
    // Directory order is unspecified; sorting makes each run go through the files alike.
    std::sort(roms.begin(), roms.end());
    ASSERT_FALSE(roms.empty()) << "no .rom files in " << root.string();

    // The 128 KB images and the mapper their name gives. s_mapper names none; its stores
    // (0x6000 once, 0x6800 once, 0x7000 twice, 0x7800 once) score ASCII8 5 over ASCII16 4.
    const std::pair<const char*, CartType> mapped[] = {
        {"s_target_ROM_ASCII8_128K.rom", CART_ASCII8},
        {"s_target_ROM_ASCII16_128K.rom", CART_ASCII16},
        {"s_target_ROM_KONAMI_128K.rom", CART_KONAMI4},
        {"s_target_ROM_KONAMI_SCC_128K.rom", CART_KONAMI5},
        {"s_mapper.rom", CART_ASCII8},
    };
    int checked = 0;
    for (const auto& path : roms) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const auto size = std::filesystem::file_size(path);
        ASSERT_EQ(cart_load(path.string().c_str(), 0), 1);
        const CartSlot& c = carts[0];
        ASSERT_NE(c.rom, nullptr);
        EXPECT_EQ(mem.slot_table[1][0][2][0], 'A');  // 0x4000 shows the header
        EXPECT_EQ(mem.slot_table[1][0][2][1], 'B');
        // The file size decides what is expected: samples of 48 KB and 64 KB must come out fixed,
        // other sizes above 32 KB switched.
        EXPECT_EQ(c.rom_mask != 0, size > 32 * KB && size != 48 * KB && size != 64 * KB) << "linear images stay fixed";
        for (const auto& [file, type] : mapped) {
            if (name != file) continue;
            ASSERT_EQ(size, 128 * KB);
            ASSERT_EQ(c.rom_mask, 15);
            // (15 + 1) * 8 KB = 128 KB, the whole image. The guess is called directly, so the
            // slot's own type plays no part.
            EXPECT_EQ(cart_guess_type(c.rom, (c.rom_mask + 1) * BLK), type) << cart_type_name(type);
            ++checked;
        }
    }
    // Counts the named files that were found; without it a renamed or missing one would go
    // unnoticed.
    EXPECT_EQ(checked, 5);
}

// ---- through the whole program ----

// Our probe cartridges (tests/asm) as carta.rom, run past C-BIOS's start; what they print on the
// printer port. `settings` (when not empty) is the game's own file, set/carta.set.
std::string probe_prints(const std::string& rom, const std::string& settings) {
    // A new directory per call, so the cartridge and settings of one run cannot affect the next.
    TempDir dir;
    // This text differs from what the tests expect, so a failed preparation fails their
    // comparison.
    if (!prepare_run_dir(dir.path)) return "no C-BIOS";
    std::filesystem::copy_file(std::string(POCKETMSX_TEST_ROM_DIR "/") + rom, dir.file("carta.rom"));
    std::filesystem::create_directories(dir.file("set"));
    if (!settings.empty()) write_file(dir.file("set/carta.set"), settings);
    const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--press", "Y@1300", "--until", "6000"});
    // EXPECT lets the output be returned and compared even after a failed run; the program's error
    // text joins the message.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Uses none of CartFixture's state, because the program is run on a directory of its own and loads
// the cartridge itself. A skip in SetUp keeps the test body from running.
struct CartRun : testing::Test {
    void SetUp() override {
        if (!std::filesystem::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
    }
};

TEST_F(CartRun, ThirtyTwoKilobytesWithTheHeaderAt4000hRunFrom0000h) {
    EXPECT_EQ(probe_prints("low32_probe.rom", ""), "0000h: first half runs\n4000h: second half runs\n");
}

TEST_F(CartRun, ChosenMapperRunsAnImageTheGuessGetsWrong) {
    // The probe is ASCII16 that the guess takes for KONAMI5 (4 points against 3).
    std::vector<uint8_t> image(0x10000);
    {
        // The unique_ptr closes the file even when an ASSERT leaves the test early, and the braces
        // close it before the probe is copied and run.
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(POCKETMSX_TEST_ROM_DIR "/ascii16_probe.rom", "rb"),
                                                std::fclose);
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fread(image.data(), 1, image.size(), f.get()), image.size());
    }
    EXPECT_EQ(cart_guess_type(image.data(), uint32_t(image.size())), CART_KONAMI5);

    // Setting 0 leaves the type to the guess, as having no settings file does, and both runs stay
    // on the starting block 2. Setting 6 is ASCII/16kB, type 5 plus 1, and there the switch to 16
    // KB block 3 takes effect: 3 << 1 = 6.
    const struct {
        const char* settings;
        const char* shown;
    } cases[] = {
        {"", "8000h: block 2\n"},                 // guessed: bank 3 never arrives
        {"msx_rom_type=0\n", "8000h: block 2\n"},
        {"msx_rom_type=6\n", "8000h: block 6\n"},  // ASCII/16kB chosen
    };
    for (const auto& c : cases) EXPECT_EQ(probe_prints("ascii16_probe.rom", c.settings), c.shown) << c.settings;
}

} // namespace
