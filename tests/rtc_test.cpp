// The clock chip: time digits of block 0 and the headless runner's clock behind them (also seen
// by MSXgl's clock sample through the whole program), the memory blocks, the mode register and
// the "cmos.rom" file, including saves that must fail without harming the old file.
#include "machine/rtc.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

// Checks the clock chip through its latch, write and read calls, and the 52 bytes of memory behind
// them, against a time source the tests control. Most tests go through a fixture that installs
// that source, resets the chip and zeroes its memory, since the chip is one global object shared
// by all of them. An access goes mode first, then register, then data, because the mode decides
// which block a register number reaches. The file tests fill the memory with known patterns, save
// or load it, and compare bytes, the changed flag and what is left in the directory.
time_t fake_now = 0;
time_t fake_source() { return fake_now; }

// Builds the time with timegm, which ignores the host's zone, so the same arguments give the same
// value on every machine. struct tm counts years from 1900 and months from 0, hence the two
// subtractions.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// What the memory must hold when no usable file is found. Blocks are 13 bytes long, so bytes 30 to
// 34 are registers 4 to 8 of block 2 (2 * 13 + 4 = 30).
std::string default_block() {
    std::string b(RTC_CMOS_SIZE, '\0');
    b[30] = 0x28;
    b[31] = 0x50;
    b[32] = 0x0F;
    b[33] = 0x04;
    b[34] = 0x04;
    return b;
}

// Steps of 5 wrap modulo 256 without repeating within the block, so a shifted or truncated copy
// shows. Seed 3 gives 3, 8, 13 and so on, and ends with 3 + 255 = 258, stored as 2.
std::string pattern_block(uint8_t seed) {
    std::string b(RTC_CMOS_SIZE, '\0');
    for (int i = 0; i < RTC_CMOS_SIZE; ++i) b[i] = char(uint8_t(seed + i * 5));
    return b;
}

std::string cmos_bytes() { return std::string(reinterpret_cast<const char*>(rtc.cmos), RTC_CMOS_SIZE); }

struct RtcFixture : testing::Test {
    time_t (*saved_source)() = nullptr;
    TempDir dir;

    void SetUp() override {
        saved_source = rtc_time_source;
        rtc_time_source = fake_source;
        fake_now = utc(2026, 12, 20, 11, 47, 53);
        rtc_reset();
        // A reset leaves the memory alone, so bytes from an earlier test would otherwise still be
        // here.
        std::memset(rtc.cmos, 0, sizeof rtc.cmos);
    }
    void TearDown() override {
        rtc_time_source = saved_source;
        rtc_reset();
    }

    static void select(uint8_t reg) { rtc_write_latch(reg); }
    // Leaves register 13 latched: a caller has to select its own register before the next data
    // access.
    static void set_mode(uint8_t mode) {
        select(13);
        rtc_write(mode);
    }
    static uint8_t read_reg(uint8_t reg) {
        select(reg);
        return rtc_read();
    }
    // Takes bare digits, lowest register first, and adds the high nibble, which reads as ones. It
    // switches to block 0 itself, so it works from any mode.
    void expect_time(const uint8_t (&digits)[13]) {
        set_mode(0);
        for (int r = 0; r < 13; ++r) EXPECT_EQ(read_reg(uint8_t(r)), 0xF0 | digits[r]) << "register " << r;
    }
};

// ---- block 0 ---------------------------------------------------------------------------------

TEST_F(RtcFixture, Block0ReadsTheLocalTimeDigits) {
    // 2026-12-20 11:47:53 with units before tens: 53 gives 3, 5, then 7, 4 and 1, 1. Register 6 is
    // the weekday, 0 for Sunday; day 20 and month 12 follow, and 46 years after 1980 give 6, 4.
    const uint8_t expect[13] = {0xF3, 0xF5, 0xF7, 0xF4, 0xF1, 0xF1, 0xF0, 0xF0, 0xF2, 0xF2, 0xF1, 0xF6, 0xF4};
    set_mode(0);
    for (int r = 0; r < 13; ++r) EXPECT_EQ(read_reg(uint8_t(r)), expect[r]) << "register " << r;
}

struct DateCase {
    int y, mo, d, h, mi, s;
    uint8_t digits[13];
};

TEST_F(RtcFixture, Block0DigitsAcrossDates) {
    const DateCase cases[] = {
        {1980, 1, 1, 0, 0, 0, {0, 0, 0, 0, 0, 0, 2, 1, 0, 1, 0, 0, 0}},
        {2000, 2, 29, 9, 5, 30, {0, 3, 5, 0, 9, 0, 2, 9, 2, 2, 0, 0, 2}},
        {2099, 9, 9, 23, 59, 7, {7, 0, 9, 5, 3, 2, 3, 9, 0, 9, 0, 9, 1}},  // 119 years: digits 9, 1
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d);
        fake_now = utc(c.y, c.mo, c.d, c.h, c.mi, c.s);
        expect_time(c.digits);
    }
}

// The mode is set once and the time moves between reads, so a digit has to come from the source at
// each read, not from a copy taken when the block was selected. The later step carries from
// 11:47:54 into the next minute.
TEST_F(RtcFixture, Block0FollowsTheClock) {
    set_mode(0);
    EXPECT_EQ(read_reg(0), 0xF3);
    fake_now += 1;
    EXPECT_EQ(read_reg(0), 0xF4);
    fake_now += 7;  // 11:48:01
    EXPECT_EQ(read_reg(0), 0xF1);
    EXPECT_EQ(read_reg(1), 0xF0);
    EXPECT_EQ(read_reg(2), 0xF8);
}

// By default block 0 reads the platform's local time: in the headless runner a fixed date,
// Saturday 2000-01-01 00:00:00 at virtual time 0, moved by the virtual clock alone. The source
// has applied any zone, so the host's zone changes nothing.
TEST_F(RtcFixture, HeadlessClockStartsAtAFixedDateAndFollowsVirtualTime) {
    const char* const zone = std::getenv("TZ");
    // Copied because a later setenv may invalidate what getenv returned; the pointer itself then
    // only tells whether TZ was set at all.
    const std::string saved_zone = zone ? zone : "";
    setenv("TZ", "JST-9", 1);
    tzset();
    rtc_time_source = plat_local_time;
    headless_configure({});
    expect_time({0, 0, 0, 0, 0, 0, 6, 1, 0, 1, 0, 0, 2});  // 20 years after 1980
    // The sum is 2,163,723,500 ms, more than a signed 32-bit int can hold, so the unsigned suffix
    // is needed. The half second must not show in the digits.
    plat_delay_ms(((25u * 24 + 1) * 60 + 2) * 60 * 1000 + 3500);  // 25 days 1 h 2 min 3.5 s
    expect_time({3, 0, 2, 0, 1, 0, 3, 6, 2, 1, 0, 0, 2});        // Wednesday the 26th
    if (zone) setenv("TZ", saved_zone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The bytes do land in the first 13 of the memory, but reads still come from the clock and the
// changed flag stays down. The value 9 differs from the 3 and 4 read back at the end, so a stored
// byte could not pass for a time digit.
TEST_F(RtcFixture, WritesToBlock0NeverChangeWhatItReads) {
    set_mode(0);
    for (int r = 0; r < 13; ++r) {
        select(uint8_t(r));
        rtc_write(0x09);
    }
    for (int r = 0; r < 13; ++r) EXPECT_EQ(rtc.cmos[r], 0x09) << r;
    EXPECT_FALSE(rtc.changed);
    EXPECT_EQ(read_reg(0), 0xF3);
    EXPECT_EQ(read_reg(12), 0xF4);
}

// MSXgl's clock sample through the whole program: two runs with the same arguments give the same
// pictures though the host's clock has moved on and its zone differs, and the face moves
// between two shots three virtual seconds apart.
TEST(RtcRun, ClockSampleShowsTheVirtualClock) {
    const std::string rom = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_clock.rom";
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << "needs " << rom;
    TempDir dir;
    ASSERT_TRUE(prepare_run_dir(dir.path)) << "C-BIOS must be installed in " POCKETMSX_CBIOS_DIR;
    std::filesystem::copy_file(rom, dir.file("carta.rom"));
    std::filesystem::create_directories(dir.file("set"));
    write_file(dir.file("set/carta.set"), "msx_version=1\n");
    const auto run = [&](const std::string& tag) {
        const RunResult r = run_program("pocketmsx-run", {"--dir", dir.path, "--press", "Y@1300", "--until", "9000",
                                                          "--shot", "6000:" + dir.file(tag + "1.png"),
                                                          "--shot", "9000:" + dir.file(tag + "2.png")});
        EXPECT_EQ(r.status, 0) << r.err;
    };
    const char* const zone = std::getenv("TZ");
    const std::string saved_zone = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    run("a");
    // In POSIX notation JST-9 is nine hours ahead of UTC, so a picture that depended on the host's
    // zone would show another hour in run b.
    setenv("TZ", "JST-9", 1);
    run("b");
    if (zone) setenv("TZ", saved_zone.c_str(), 1);
    else unsetenv("TZ");
    const std::string a1 = read_file(dir.file("a1.png"));
    // Two empty strings would compare equal, so the first picture must have content before the
    // comparisons mean anything.
    ASSERT_GT(a1.size(), 8u);
    EXPECT_EQ(a1, read_file(dir.file("b1.png")));
    EXPECT_EQ(read_file(dir.file("a2.png")), read_file(dir.file("b2.png")));
    EXPECT_NE(a1, read_file(dir.file("a2.png"))) << "the face did not move";
}

// ---- memory blocks and mode ------------------------------------------------------------------

struct BlockCase {
    uint8_t block;
    // Whether a write to this block raises the changed flag; block 1 is stored without raising it.
    bool sets_changed;
};

TEST_F(RtcFixture, MemoryBlocksStoreWholeBytesAndReadTheLowNibble) {
    const BlockCase cases[] = {{1, false}, {2, true}, {3, true}};
    for (const BlockCase& c : cases) {
        // Without this the flag raised by block 2 would still be up and block 3 would pass
        // whatever it did.
        rtc_reset();
        set_mode(c.block);
        select(5);
        rtc_write(0x3A);
        EXPECT_EQ(rtc.cmos[c.block * 13 + 5], 0x3A) << int(c.block);
        EXPECT_EQ(rtc_read(), 0xFA) << int(c.block);
        EXPECT_EQ(rtc.changed, c.sets_changed) << int(c.block);
    }
}

// The upper mode bits play no part in the choice: 0x0E & 3 is 2 and 0x05 & 3 is 1, which reach
// bytes 26 and 13.
TEST_F(RtcFixture, ModeSelectsTheBlockByItsLowTwoBits) {
    rtc.cmos[2 * 13 + 0] = 0x07;
    rtc.cmos[1 * 13 + 0] = 0x0C;
    set_mode(0x0E);  // block 2
    EXPECT_EQ(read_reg(0), 0xF7);
    set_mode(0x05);  // block 1
    EXPECT_EQ(read_reg(0), 0xFC);
}

// The mode is kept as a whole byte but read with its high nibble as ones, so 0x0B comes back as
// 0xFB. These three registers answer alike in every block.
TEST_F(RtcFixture, Register13ReadsTheModeAnd14And15Read0xFF) {
    for (uint8_t mode : {0x00, 0x01, 0x02, 0x03, 0x0B, 0xF6}) {
        set_mode(mode);
        EXPECT_EQ(rtc.mode, mode);
        EXPECT_EQ(read_reg(13), mode | 0xF0) << int(mode);
        EXPECT_EQ(read_reg(14), 0xFF) << int(mode);
        EXPECT_EQ(read_reg(15), 0xFF) << int(mode);
    }
}

// Treated as plain offsets from block 2, register 14 would be byte 26 + 14 = 40, which is register
// 1 of block 3. Comparing the whole memory catches such a spill, and block 2 is one whose writes
// raise the flag.
TEST_F(RtcFixture, Registers14And15IgnoreWrites) {
    set_mode(2);
    const std::string before = cmos_bytes();
    select(14);
    rtc_write(0x55);
    select(15);
    rtc_write(0xAA);
    EXPECT_EQ(cmos_bytes(), before);
    EXPECT_EQ(rtc.mode, 2);
    EXPECT_FALSE(rtc.changed);
}

TEST_F(RtcFixture, LatchKeepsTheLowNibble) {
    rtc_write_latch(0xFD);
    EXPECT_EQ(rtc.latch, 0x0D);
}

TEST_F(RtcFixture, ResetClearsLatchModeAndChangedFlag) {
    set_mode(3);
    select(2);
    rtc_write(1);
    ASSERT_TRUE(rtc.changed);
    rtc_reset();
    EXPECT_EQ(rtc.latch, 0);
    EXPECT_EQ(rtc.mode, 0);
    EXPECT_FALSE(rtc.changed);
    EXPECT_EQ(rtc.cmos[3 * 13 + 2], 1);  // the memory itself survives
}

// ---- cmos.rom --------------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    int size;  // -1: no file
    bool is_default;
};

TEST_F(RtcFixture, LoadTakesFull52ByteBlocksOnly) {
    const LoadCase cases[] = {
        {"missing", -1, true}, {"empty", 0, true}, {"short", 51, true}, {"full", 52, false}, {"long", 60, false},
    };
    for (const LoadCase& c : cases) {
        // A filler found in no case's content or in the defaults, so bytes the load failed to set
        // stand out.
        std::memset(rtc.cmos, 0xEE, sizeof rtc.cmos);
        const std::string path = dir.file(std::string(c.name) + ".rom");
        std::string content;
        for (int i = 0; i < c.size; ++i) content += char(uint8_t(0x80 + i));
        // Size 0 still makes an empty file; only -1 leaves the name absent.
        if (c.size >= 0) write_file(path, content);
        rtc_load_cmos(path.c_str());
        EXPECT_EQ(cmos_bytes(), c.is_default ? default_block() : content.substr(0, RTC_CMOS_SIZE)) << c.name;
    }
}

TEST_F(RtcFixture, SaveRoundTripsAndLeavesNoTemporaryFile) {
    const std::string path = dir.file("cmos.rom");
    write_file(path, "old");
    const std::string block = pattern_block(3);
    std::memcpy(rtc.cmos, block.data(), RTC_CMOS_SIZE);
    rtc.changed = true;
    ASSERT_TRUE(rtc_save_cmos(path.c_str()));
    EXPECT_FALSE(rtc.changed);
    EXPECT_EQ(read_file(path), block);
    // Wiped so that the pattern can only come back from the file.
    std::memset(rtc.cmos, 0, sizeof rtc.cmos);
    rtc_load_cmos(path.c_str());
    EXPECT_EQ(cmos_bytes(), block);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
        ++entries;
        EXPECT_EQ(e.path().filename(), "cmos.rom");
    }
    EXPECT_EQ(entries, 1);
}

// Starts each failure test with one pattern on disk and another in memory, so a save that touched
// the old file is visible. The tests that check the changed flag expect it to drop even though the
// save failed.
struct SaveFailure : RtcFixture {
    std::string path;
    const std::string old_content = pattern_block(0x41);

    void SetUp() override {
        // Has to come first: it zeroes the memory and clears the flag that the lines below set.
        RtcFixture::SetUp();
        path = dir.file("cmos.rom");
        write_file(path, old_content);
        const std::string block = pattern_block(9);
        std::memcpy(rtc.cmos, block.data(), RTC_CMOS_SIZE);
        rtc.changed = true;
    }
};

TEST_F(SaveFailure, DirectoryThatDoesNotExist) {
    const std::string missing = dir.file("no/such/dir/cmos.rom");
    EXPECT_FALSE(rtc_save_cmos(missing.c_str()));
    EXPECT_FALSE(rtc.changed);
    EXPECT_FALSE(file_exists(missing));
    EXPECT_FALSE(file_exists(missing + ".tmp"));
    EXPECT_EQ(read_file(path), old_content);
}

TEST_F(SaveFailure, DirectoryThatIsNotWritable) {
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    // Root ignores the mode bits, so the save runs in a child that gives them up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process would no longer have the right to
        // change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        if (access(dir.path.c_str(), W_OK) == 0) _exit(4);
        const bool ok = rtc_save_cmos(path.c_str());
        // The child has its own copy of the chip, so the parent can learn its flag only through
        // the exit code. _exit ends the child without running destructors or exit handlers that
        // belong to the parent's test.
        _exit(ok ? 1 : rtc.changed ? 2 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Write access returns before the asserts below can leave the test, since entries cannot be
    // removed from a directory without it.
    chmod(dir.path.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved anyway, 2: flag kept, 3/4: could not drop write access";
    EXPECT_EQ(read_file(path), old_content);
    EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST_F(SaveFailure, TemporaryNameTakenByADirectory) {
    ASSERT_TRUE(std::filesystem::create_directory(path + ".tmp"));
    EXPECT_FALSE(rtc_save_cmos(path.c_str()));
    EXPECT_FALSE(rtc.changed);
    EXPECT_EQ(read_file(path), old_content);
    EXPECT_TRUE(std::filesystem::is_directory(path + ".tmp"));  // not ours to remove
}

TEST_F(SaveFailure, RenameFailsAndTheTemporaryFileIsRemoved) {
    // A non-empty directory cannot be replaced by a file.
    const std::string target = dir.file("occupied");
    ASSERT_TRUE(std::filesystem::create_directory(target));
    write_file(target + "/keep", "x");
    EXPECT_FALSE(rtc_save_cmos(target.c_str()));
    EXPECT_FALSE(file_exists(target + ".tmp"));
    EXPECT_EQ(read_file(target + "/keep"), "x");
}

TEST_F(SaveFailure, ShortWriteKeepsTheOldFile) {
    // A file size limit makes the write stop part-way, for root as well.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal would kill the test process; ignored, the write past the limit fails
    // with an error instead.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Less than the 52 bytes of a block. Only the soft limit is lowered, so it can be raised again
    // without privileges.
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = rtc_save_cmos(path.c_str());
    // Restored before the checks, because the limit covers every file this process writes,
    // including a log its output may go to.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(rtc.changed);
    EXPECT_EQ(read_file(path), old_content);
    EXPECT_FALSE(file_exists(path + ".tmp"));
}

} // namespace
