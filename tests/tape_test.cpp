// The cassette traps against real ".cas" files: block alignment, header search with rewinds at
// the end of the tape, byte reads and writes, and a missing tape.
#include "cpu/cpu.h"
#include "machine/tape.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The trap addresses lie three bytes apart, from 0x00E1 to 0x00F3. Bytes pass through cpu.af.b.h,
// and the outcome comes back in the carry.
constexpr uint16_t TAPION = 0x00E1;
constexpr uint16_t TAPIN = 0x00E4;
constexpr uint16_t TAPIOF = 0x00E7;
constexpr uint16_t TAPOON = 0x00EA;
constexpr uint16_t TAPOUT = 0x00ED;
constexpr uint16_t TAPOOF = 0x00F0;
constexpr uint16_t STMOTR = 0x00F3;

// The length is passed explicitly, so a zero byte could not end the string early.
const std::string HEADER(reinterpret_cast<const char*>(TAPE_HEADER), sizeof TAPE_HEADER);

bool carry() { return cpu.af.b.l & 1; }

// Runs a trap with carry in the opposite state, so each call proves it set or cleared it.
bool call(uint16_t address, bool carry_before = false) {
    // The two values differ only in bit 0, the carry. Pass true where success is expected: with
    // the default, a trap that left the carry untouched would also look like a success.
    cpu.af.b.l = carry_before ? 0xFF : 0xFE;
    EXPECT_TRUE(tape_trap(address));
    return !carry();  // true = success
}

// `dir` must stay ahead of `path`, whose initializer uses it. TearDown runs before the members are
// destroyed, so the tape is closed before its directory is removed.
struct TapeFixture : testing::Test {
    TempDir dir;
    std::string path = dir.file("default.cas");

    void TearDown() override { tape_close(); }

    // A failed ASSERT here or in skip() leaves only the helper; the test body carries on.
    void open_with(const std::string& content) {
        write_file(path, content);
        ASSERT_TRUE(tape_open(path.c_str()));
    }
    // Moves forward by real reads, so the tape must still hold n bytes: a read at the end fails
    // and rewinds to 0.
    void skip(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(call(TAPIN, true));
    }
};

// Position 13 rounds up to 16, where the 8-byte header is found, leaving the tape at 24 on the
// first data byte.
TEST_F(TapeFixture, SearchFromByte13StartsAt16) {
    std::string image(16, 'x');
    image += HEADER + "data";
    open_with(image);
    skip(13);
    EXPECT_EQ(tape_position(), 13);
    EXPECT_TRUE(call(TAPION, true));
    EXPECT_EQ(tape_position(), 24);
    ASSERT_TRUE(call(TAPIN, true));
    EXPECT_EQ(cpu.af.b.h, 'd');
}

TEST_F(TapeFixture, AlignmentSkipsBytesThatWouldMatch) {
    // Bytes 13..20 hold a header; moving to 16 must skip past it.
    std::string image(13, 'x');
    // The image is 32 bytes long, so only 16 and 24 are left to try and neither starts a header.
    image += HEADER + std::string(11, 'y');
    open_with(image);
    skip(13);
    EXPECT_FALSE(call(TAPION));
    EXPECT_EQ(tape_position(), 0);
}

// The header covers bytes 4 to 11, between the block starts 0 and 8. The second search starts
// again from 0 and must fail too.
TEST_F(TapeFixture, UnalignedHeaderIsNeverFound) {
    std::string image(4, '\0');
    image += HEADER + std::string(20, '\0');
    open_with(image);
    EXPECT_FALSE(call(TAPION));
    EXPECT_EQ(tape_position(), 0);
    EXPECT_FALSE(call(TAPION));
}

// The first search stops at 8, past the only header, so the second runs to the end and rewinds.
// That rewind is what lets the third succeed.
TEST_F(TapeFixture, TwoSearchesOnOneBlockRewindThenFindAgain) {
    open_with(HEADER + "abcdefghij");
    EXPECT_TRUE(call(TAPION, true));
    EXPECT_EQ(tape_position(), 8);
    EXPECT_FALSE(call(TAPION));
    EXPECT_EQ(tape_position(), 0);
    EXPECT_TRUE(call(TAPION, true));
    EXPECT_EQ(tape_position(), 8);
}

TEST_F(TapeFixture, SecondBlockFoundAfterFirst) {
    std::string image = HEADER + "12345678" + HEADER + "Z";
    open_with(image);
    ASSERT_TRUE(call(TAPION));
    // Three reads move from 8 to 11; the search rounds up to 16 and ends behind the second header,
    // at 24.
    skip(3);
    ASSERT_TRUE(call(TAPION));
    EXPECT_EQ(tape_position(), 24);
    ASSERT_TRUE(call(TAPIN));
    EXPECT_EQ(cpu.af.b.h, 'Z');
}

TEST_F(TapeFixture, ReadsBytesAndRewindsAtTheEnd) {
    // The count of 3 keeps the final zero byte, which must be read as data and not taken for the
    // end.
    open_with(std::string("\x01\xFE\x00", 3));
    ASSERT_TRUE(call(TAPIN, true));
    EXPECT_EQ(cpu.af.b.h, 0x01);
    ASSERT_TRUE(call(TAPIN, true));
    EXPECT_EQ(cpu.af.b.h, 0xFE);
    ASSERT_TRUE(call(TAPIN, true));
    EXPECT_EQ(cpu.af.b.h, 0x00);
    // A marker value shows that the failed read leaves the register alone.
    cpu.af.b.h = 0x55;
    EXPECT_FALSE(call(TAPIN));
    EXPECT_EQ(cpu.af.b.h, 0x55);
    EXPECT_EQ(tape_position(), 0);
    ASSERT_TRUE(call(TAPIN));
    EXPECT_EQ(cpu.af.b.h, 0x01);
}

TEST_F(TapeFixture, WriteHeaderAtEndOfTwentyByteFile) {
    open_with(std::string(20, 'q'));
    // Reading the last byte does not rewind; the tape stays at 20, so the write pads with four
    // zeros to 24 and ends at 32.
    skip(20);
    EXPECT_TRUE(call(TAPOON, true));
    EXPECT_EQ(tape_position(), 32);
    tape_close();
    const std::string out = read_file(path);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out.substr(0, 20), std::string(20, 'q'));
    EXPECT_EQ(out.substr(20, 4), std::string(4, '\0'));
    EXPECT_EQ(out.substr(24, 8), HEADER);
}

TEST_F(TapeFixture, WritesABlockThatReadsBack) {
    open_with("");
    ASSERT_TRUE(call(TAPOON, true));
    for (char c : std::string("HELLO")) {
        cpu.af.b.h = uint8_t(c);
        ASSERT_TRUE(call(TAPOUT, true));
    }
    EXPECT_TRUE(call(TAPOOF, true));
    // Reading after writing on the same stream, from the rewound start.
    EXPECT_FALSE(call(TAPIN));  // at the end: rewinds
    // The failed read at position 13 has rewound the tape, so this finds the header just written
    // at 0.
    ASSERT_TRUE(call(TAPION, true));
    std::string got;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(call(TAPIN, true));
        got += char(cpu.af.b.h);
    }
    EXPECT_EQ(got, "HELLO");
    EXPECT_TRUE(call(TAPIOF, true));
    tape_close();
    EXPECT_EQ(read_file(path), HEADER + "HELLO");
}

TEST_F(TapeFixture, WriteAfterReadOverwritesInPlace) {
    open_with("abcdef");
    skip(2);
    cpu.af.b.h = 'X';
    // The write replaces 'c' at position 2 and moves on to 3, so the next read gives 'd'.
    ASSERT_TRUE(call(TAPOUT, true));
    ASSERT_TRUE(call(TAPIN, true));
    EXPECT_EQ(cpu.af.b.h, 'd');
    tape_close();
    EXPECT_EQ(read_file(path), "abXdef");
}

TEST_F(TapeFixture, MotorAndEndCallsOnlyClearCarry) {
    open_with(HEADER);
    cpu.af.b.h = 0x42;
    EXPECT_TRUE(call(STMOTR, true));
    EXPECT_TRUE(call(TAPIOF, true));
    EXPECT_TRUE(call(TAPOOF, true));
    EXPECT_EQ(cpu.af.b.h, 0x42);
    EXPECT_EQ(tape_position(), 0);
    // Starting from 0xFF, only bit 0 may change; the other flag bits must survive.
    EXPECT_EQ(cpu.af.b.l, 0xFE);
}

TEST_F(TapeFixture, MissingTapeFailsReadsAndWrites) {
    EXPECT_FALSE(tape_open(dir.file("absent.cas").c_str()));
    EXPECT_EQ(tape_position(), -1);
    EXPECT_FALSE(call(TAPION));
    EXPECT_FALSE(call(TAPIN));
    EXPECT_FALSE(call(TAPOON));
    EXPECT_FALSE(call(TAPOUT));
    EXPECT_TRUE(call(TAPIOF, true));
    EXPECT_TRUE(call(TAPOOF, true));
    EXPECT_TRUE(call(STMOTR, true));
    // The failed open and writes must not have created the file.
    EXPECT_FALSE(file_exists(dir.file("absent.cas")));
}

TEST_F(TapeFixture, TruncatedHeaderAtEndIsNotFound) {
    // The block at 8 has 7 bytes left, one short of a header.
    open_with(std::string(8, 'x') + HEADER.substr(0, 7));
    EXPECT_FALSE(call(TAPION));
    EXPECT_EQ(tape_position(), 0);
}

TEST_F(TapeFixture, OtherAddressesAreNotTapeEntries) {
    open_with(HEADER);
    // Calls tape_trap directly, because call() expects the address to be handled.
    EXPECT_FALSE(tape_trap(0x00E0));
    EXPECT_FALSE(tape_trap(0x00F6));
    EXPECT_FALSE(tape_trap(0x4010));
}

TEST_F(TapeFixture, ReopenReplacesTheTape) {
    open_with("A");
    const std::string other = dir.file("other.cas");
    write_file(other, "B");
    // Opened without closing the first tape; reading 'B' shows that the new file took over.
    ASSERT_TRUE(tape_open(other.c_str()));
    ASSERT_TRUE(call(TAPIN, true));
    EXPECT_EQ(cpu.af.b.h, 'B');
}

}  // namespace
