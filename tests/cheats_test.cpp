// Cheats: the cheat file and import line readers, the RAM search and the per-frame forcing
// in-process; and the cheat menu through scripted runs of the whole program on a running MSXgl
// sample (the main menu opens at about 1050 ms with "Load Rom" selected, "Cheats" five items
// further down, and the cheat menu opens on "Load cheat").
#include "frontend/cheats.h"
#include "frontend/display.h"
#include "frontend/game.h"
#include "machine/memory_map.h"
#include "machine/snapshot.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "scripted_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- in-process: a RAM block of the test's own ---------------------------------------------------

struct CheatRam : testing::Test {
    std::vector<uint8_t> ram;
    MemoryMap saved_mem{};

    void use_ram(uint32_t pages, uint8_t fill = 0) {
        ram.assign(size_t(pages) * MEM_BLOCK_SIZE, fill);
        mem.ram = ram.data();
        mem.ram_pages = pages;
    }
    void SetUp() override {
        saved_mem = mem;
        cheat_clear_all();
        use_ram(16);
    }
    void TearDown() override {
        mem = saved_mem;
        cheat_clear_all();
    }
};

Cheat make(uint8_t state, uint32_t address, uint8_t value, const char* name) {
    Cheat c{};
    c.state = state;
    c.address = address;
    c.value = value;
    std::snprintf(c.name, sizeof c.name, "%s", name);
    return c;
}

// ---- the cheat file -----------------------------------------------------------------------------

struct FileLineCase {
    const char* line;
    bool accepted;
    uint8_t state;
    uint32_t address;
    uint8_t value;
    const char* name;
};

TEST(CheatFileLine, Table) {
    const std::string long_name(40, 'n');
    const FileLineCase cases[] = {
        {"1,c000,ff,Lives", true, CHEAT_ENABLED, 0xC000, 0xFF, "Lives"},
        {"2,10,0,Off", true, CHEAT_DISABLED, 0x10, 0x00, "Off"},
        {"7,10,1,seven", true, CHEAT_DISABLED, 0x10, 0x01, "seven"},   // present, not enabled
        {"-1,10,1,minus", true, CHEAT_DISABLED, 0x10, 0x01, "minus"},
        {"1,C0DE,Ab,upper case", true, CHEAT_ENABLED, 0xC0DE, 0xAB, "upper case"},
        {"1,0x1f,0x0A,prefixed", true, CHEAT_ENABLED, 0x1F, 0x0A, "prefixed"},
        {" 1 , 1f , a ,blanks", true, CHEAT_ENABLED, 0x1F, 0x0A, "blanks"},
        {"1,12345,7,high", true, CHEAT_ENABLED, 0x12345, 0x07, "high"},
        {"1,10,1,", true, CHEAT_ENABLED, 0x10, 0x01, ""},
        {"1,10,1,a,b,c", true, CHEAT_ENABLED, 0x10, 0x01, "a,b,c"},                // commas stay in the name
        {"1,10,1,  spaced", true, CHEAT_ENABLED, 0x10, 0x01, "  spaced"},
        {"0,10,1,zero", false, 0, 0, 0, ""},                                        // state 0: no cheat
        {"#1,10,1,comment", false, 0, 0, 0, ""},
        {"x,10,1,bad state", false, 0, 0, 0, ""},
        {"1.5,10,1,bad state", false, 0, 0, 0, ""},
        {",10,1,no state", false, 0, 0, 0, ""},
        {"1,zz,1,bad address", false, 0, 0, 0, ""},
        {"1,,1,no address", false, 0, 0, 0, ""},
        {"1,-10,1,negative address", false, 0, 0, 0, ""},
        {"1,123456789,1,too wide", false, 0, 0, 0, ""},
        {"1,10,1g,bad value", false, 0, 0, 0, ""},
        {"1,10,100,value above a byte", false, 0, 0, 0, ""},
        {"1,10,1", false, 0, 0, 0, ""},                                             // no name field
        {"1,10", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const FileLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        Cheat out{};
        ASSERT_EQ(cheat_parse_file_line(c.line, out), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(out.state, c.state);
        EXPECT_EQ(out.address, c.address);
        EXPECT_EQ(out.value, c.value);
        EXPECT_STREQ(out.name, c.name);
    }
    Cheat out{};
    ASSERT_TRUE(cheat_parse_file_line(("1,10,1," + long_name).c_str(), out));
    EXPECT_EQ(std::string(out.name), std::string(24, 'n'));
}

TEST_F(CheatRam, FileKeepsTenCheatsInOrderAndSkipsWhatIsNoCheat) {
    TempDir d;
    std::string text = "# a comment\n0,1,1,state zero\n1,2,2,first\n\nnonsense\n2,3,3,second\r\n";
    for (int i = 0; i < 11; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "1,%x,5,more %d\n", 0x100 + i, i);
        text += line;
    }
    write_file(d.file("g.cht"), text);
    cheats[4] = make(CHEAT_ENABLED, 0x99, 9, "old");
    EXPECT_EQ(cheat_load(d.file("g.cht").c_str()), 0);
    EXPECT_STREQ(cheats[0].name, "first");
    EXPECT_EQ(cheats[0].address, 2u);
    EXPECT_STREQ(cheats[1].name, "second");  // the carriage return is not part of it
    EXPECT_EQ(cheats[1].state, CHEAT_DISABLED);
    for (int i = 2; i < MAX_CHEATS; ++i) {
        EXPECT_EQ(cheats[i].state, CHEAT_ENABLED) << i;
        EXPECT_EQ(cheats[i].address, uint32_t(0x100 + (i - 2))) << i;
        EXPECT_EQ(cheats[i].value, 5) << i;
    }
    EXPECT_STREQ(cheats[9].name, "more 7");  // reading stopped after ten
}

TEST_F(CheatRam, FileLinesAreCutAtLineEnds) {
    TempDir d;
    const std::string overlong = "1,20,2," + std::string(600, 'x') + ",1,30,3,tail\n";
    write_file(d.file("g.cht"), "1,10,1,carriage\rreturn\n" + overlong + "1,40,4,last without line feed");
    ASSERT_EQ(cheat_load(d.file("g.cht").c_str()), 0);
    EXPECT_STREQ(cheats[0].name, "carriage");
    EXPECT_EQ(std::string(cheats[1].name), std::string(24, 'x'));
    // The rest of the over-long line is dropped, not read as a line of its own.
    EXPECT_EQ(cheats[2].address, 0x40u);
    EXPECT_STREQ(cheats[2].name, "last without line feed");
    EXPECT_EQ(cheats[3].state, CHEAT_EMPTY);
}

TEST_F(CheatRam, MissingFileLeavesEverySlotEmpty) {
    cheats[0] = make(CHEAT_ENABLED, 1, 1, "kept?");
    EXPECT_NE(cheat_load("/nonexistent/dir/none.cht"), 0);
    for (const Cheat& c : cheats) EXPECT_EQ(c.state, CHEAT_EMPTY);
}

TEST_F(CheatRam, SavedFileReadsBackTheSame) {
    TempDir d;
    cheats[0] = make(CHEAT_ENABLED, 0xC000, 0xFF, "Lives");
    cheats[2] = make(CHEAT_DISABLED, 0x12345, 0x07, "a,b, c");
    cheats[9] = make(CHEAT_ENABLED, 0x0E, 0x00, "");
    const Cheat before[3] = {cheats[0], cheats[2], cheats[9]};
    const std::string path = d.file("g.cht");
    ASSERT_EQ(cheat_save(path.c_str()), 0);
    EXPECT_EQ(read_file(path), "1,c000,ff,Lives\n2,12345,7,a,b, c\n1,e,0,\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    cheat_clear_all();
    ASSERT_EQ(cheat_load(path.c_str()), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cheats[i].state, before[i].state) << i;
        EXPECT_EQ(cheats[i].address, before[i].address) << i;
        EXPECT_EQ(cheats[i].value, before[i].value) << i;
        EXPECT_STREQ(cheats[i].name, before[i].name) << i;
    }
    EXPECT_EQ(cheats[3].state, CHEAT_EMPTY);
}

TEST_F(CheatRam, GameFileIsNamedAfterTheGame) {
    TempDir d;
    ScopedCwd cwd(d.path);
    fs::create_directories(d.file("cht"));
    game_set_name("zork");
    cheats[1] = make(CHEAT_ENABLED, 0x1234, 0x56, "Zork");
    ASSERT_EQ(cheat_save_game(), 0);
    EXPECT_EQ(read_file(d.file("cht/zork.cht")), "1,1234,56,Zork\n");
    cheat_clear_all();
    cheat_load_game();
    EXPECT_STREQ(cheats[0].name, "Zork");
    game_set_name("other");
    cheat_load_game();  // no file: every slot empty
    EXPECT_EQ(cheats[0].state, CHEAT_EMPTY);
    game_set_name("");
}

TEST_F(CheatRam, FailedSaveKeepsTheOldFile) {
    TempDir d;
    const std::string path = d.file("g.cht");
    write_file(path, "1,1,1,old\n");
    // The new content goes to "<file>.tmp" first; a directory in its place makes that fail.
    fs::create_directories(path + ".tmp");
    cheats[0] = make(CHEAT_ENABLED, 2, 2, "new");
    EXPECT_EQ(cheat_save(path.c_str()), 1);
    EXPECT_EQ(read_file(path), "1,1,1,old\n");
    EXPECT_EQ(cheat_save(d.file("missing/g.cht").c_str()), 1);
}

// ---- the import list ------------------------------------------------------------------------------

struct ImportLineCase {
    const char* line;
    bool accepted;
    uint32_t address;
    uint8_t value;
    const char* name;
};

TEST(CheatImportLine, Table) {
    const ImportLineCase cases[] = {
        {"C000-FF Infinite lives", true, 0xC000, 0xFF, "Infinite lives"},
        {"c000-1f   spaced out", true, 0xC000, 0x1F, "spaced out"},         // leading blanks skipped
        {"c000-1f\ttabbed", true, 0xC000, 0x1F, "tabbed"},
        {"  E-3 leading blanks", true, 0x0E, 0x03, "leading blanks"},       // as "%x" reads
        {"C000-FF", true, 0xC000, 0xFF, ""},                                 // no blank: no name
        {"C000-FFname", true, 0xC000, 0xFF, ""},
        {"C000-FF name-with-dash and more", true, 0xC000, 0xFF, "name-with-dash and more"},
        {"C000-FF 12345678901234567890123456789", true, 0xC000, 0xFF, "123456789012345678901234"},
        {"1FFFF-2 high", true, 0x1FFFF, 0x02, "high"},
        {"0x10-0x20 prefixed", true, 0x10, 0x20, "prefixed"},
        {"C000 FF no dash", false, 0, 0, ""},
        {"C000:FF colon", false, 0, 0, ""},
        {"xyz-1 not hex", false, 0, 0, ""},
        {"C000-", false, 0, 0, ""},
        {"C000-zz bad value", false, 0, 0, ""},
        {"C000-100 wider than a byte", false, 0, 0, ""},
        {"-C000-1 sign", false, 0, 0, ""},
        {"no cheat file found !", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const ImportLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        Cheat out{};
        ASSERT_EQ(cheat_parse_import_line(c.line, out), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(out.state, CHEAT_ENABLED);
        EXPECT_EQ(out.address, c.address);
        EXPECT_EQ(out.value, c.value);
        EXPECT_STREQ(out.name, c.name);
    }
}

TEST(CheatImportList, BlankLinesDroppedAtMost8192KeptAndReadAgainWhenChanged) {
    TempDir d;
    ScopedCwd cwd(d.path);
    write_file(d.file("cheat.txt"), "first\n\n   \n\t\r\nC000-FF second\r\n  third  \nlast");
    cheat_import_forget_list();
    cheat_import_read_list();
    ASSERT_EQ(cheat_import_line_count(), 4);
    EXPECT_STREQ(cheat_import_line(0), "first");
    EXPECT_STREQ(cheat_import_line(1), "C000-FF second");
    EXPECT_STREQ(cheat_import_line(2), "  third  ");
    EXPECT_STREQ(cheat_import_line(3), "last");

    // The same file is not read again; a changed one is.
    cheat_import_read_list();
    EXPECT_EQ(cheat_import_line_count(), 4);
    write_file(d.file("cheat.txt"), "changed\n");
    cheat_import_read_list();
    ASSERT_EQ(cheat_import_line_count(), 1);
    EXPECT_STREQ(cheat_import_line(0), "changed");

    // The rest of an over-long line is dropped, not read as a line of its own.
    write_file(d.file("cheat.txt"), std::string(511, 'x') + "C000-FF tail\nnext\n");
    cheat_import_read_list();
    ASSERT_EQ(cheat_import_line_count(), 2);
    EXPECT_EQ(cheat_import_line(0), std::string(511, 'x'));
    EXPECT_STREQ(cheat_import_line(1), "next");

    std::string many;
    for (int i = 0; i < 9000; ++i) many += std::to_string(i) + "\n\n";
    write_file(d.file("cheat.txt"), many);
    cheat_import_forget_list();
    cheat_import_read_list();
    ASSERT_EQ(cheat_import_line_count(), 8192);
    EXPECT_STREQ(cheat_import_line(8191), "8191");

    fs::remove(d.file("cheat.txt"));
    cheat_import_read_list();
    ASSERT_EQ(cheat_import_line_count(), 1);
    EXPECT_STREQ(cheat_import_line(0), "no cheat file found !");
    // A file that appears later is found.
    write_file(d.file("cheat.txt"), "E-3 found\n");
    cheat_import_read_list();
    ASSERT_EQ(cheat_import_line_count(), 1);
    EXPECT_STREQ(cheat_import_line(0), "E-3 found");
    cheat_import_forget_list();
}

// ---- the search -------------------------------------------------------------------------------

// RAM prepared so that `offsets` held `old_value` when the copy was taken and `new_value` now.
void prepare_search(const std::vector<uint32_t>& offsets, uint8_t old_value, uint8_t new_value) {
    std::fill(mem.ram, mem.ram + size_t(mem.ram_pages) * MEM_BLOCK_SIZE, 0);
    for (uint32_t o : offsets) mem.ram[o] = old_value;
    cheat_search_begin();
    cheat_save_ram();
    for (uint32_t o : offsets) mem.ram[o] = new_value;
    cheat_search.scan_old = old_value;
    cheat_search.scan_new = new_value;
    cheat_rescan();
}

TEST_F(CheatRam, SearchCountsEveryMatchAndKeepsTheFirstTen) {
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < 15; ++i) offsets.push_back(0x1000 * i + 7);
    offsets.push_back(0x3FFFF);  // the last byte of 256 KB
    prepare_search(offsets, 0x11, 0x22);
    EXPECT_EQ(cheat_search.match_count, 16);
    for (int i = 0; i < MAX_CHEATS; ++i) EXPECT_EQ(cheat_search.matches[i], int(offsets[size_t(i)])) << i;
    // The same value in both: a byte that did not change.
    cheat_search.scan_new = 0x11;
    cheat_rescan();
    EXPECT_EQ(cheat_search.match_count, 0);
    cheat_search.scan_old = 0;
    cheat_search.scan_new = 0;
    cheat_rescan();
    EXPECT_EQ(cheat_search.match_count, int(16 * MEM_BLOCK_SIZE) - 16);
}

TEST_F(CheatRam, SearchCoversAtMostTheCopy) {
    use_ram(64);  // 1 MB, more than the 512 KB the copy holds
    prepare_search({0x100, 0x7FFFF, 0x80000, 0xFFFFF}, 0x31, 0x32);
    EXPECT_EQ(cheat_search.match_count, 2);
    EXPECT_EQ(cheat_search.matches[0], 0x100);
    EXPECT_EQ(cheat_search.matches[1], 0x7FFFF);
}

TEST_F(CheatRam, AddCheatFillsTheEmptySlotsInOrder) {
    prepare_search({0x100, 0x200, 0x300, 0x12345, 0x3FFFF}, 0x41, 0x42);
    cheat_search.poke_value = 0x63;
    cheats[2] = make(CHEAT_DISABLED, 0x9999, 1, "taken");
    EXPECT_EQ(cheat_add_matches(), 5);
    const int slots[] = {0, 1, 3, 4, 5};
    const uint32_t at[] = {0x100, 0x200, 0x300, 0x12345, 0x3FFFF};
    const char* names[] = {"Cheat 0100", "Cheat 0200", "Cheat 0300", "Cheat 12345", "Cheat 3FFFF"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Cheat& c = cheats[slots[i]];
        EXPECT_EQ(c.state, CHEAT_ENABLED);
        EXPECT_EQ(c.address, at[i]);  // the whole offset, also above 64 KB
        EXPECT_EQ(c.value, 0x63);
        EXPECT_STREQ(c.name, names[i]);
    }
    EXPECT_STREQ(cheats[2].name, "taken");
    EXPECT_EQ(cheats[6].state, CHEAT_EMPTY);
}

TEST_F(CheatRam, AddCheatStopsWhenTheEmptySlotsAreFull) {
    prepare_search({0x10, 0x20, 0x30, 0x40}, 5, 6);
    for (int i = 0; i < MAX_CHEATS; ++i) cheats[i] = make(CHEAT_ENABLED, 0x1000u + uint32_t(i), 0, "full");
    cheats[3] = Cheat{};
    cheats[8] = Cheat{};
    EXPECT_EQ(cheat_add_matches(), 2);
    EXPECT_EQ(cheats[3].address, 0x10u);
    EXPECT_EQ(cheats[8].address, 0x20u);
    for (const Cheat& c : cheats) EXPECT_NE(c.address, 0x30u);
}

TEST_F(CheatRam, AddCheatWithEverySlotInUseOverwritesTheCurrentOneOnly) {
    prepare_search({0x10, 0x20, 0x30}, 5, 6);
    for (int i = 0; i < MAX_CHEATS; ++i) cheats[i] = make(CHEAT_ENABLED, 0x1000u + uint32_t(i), 0, "full");
    cheat_search.current_cheat = 7;
    cheat_search.poke_value = 9;
    EXPECT_EQ(cheat_add_matches(), 1);
    EXPECT_EQ(cheats[7].address, 0x10u);
    EXPECT_EQ(cheats[7].value, 9);
    EXPECT_STREQ(cheats[7].name, "Cheat 0010");
    for (int i = 0; i < MAX_CHEATS; ++i) {
        if (i == 7) continue;
        EXPECT_EQ(cheats[i].address, 0x1000u + uint32_t(i)) << i;
    }
    cheat_search.current_cheat = 0;
}

TEST_F(CheatRam, AddCheatWithoutMatchesStoresNothing) {
    prepare_search({}, 5, 6);
    EXPECT_EQ(cheat_search.match_count, 0);
    EXPECT_EQ(cheat_add_matches(), 0);
    for (const Cheat& c : cheats) EXPECT_EQ(c.state, CHEAT_EMPTY);
}

// ---- forcing the bytes --------------------------------------------------------------------------

TEST_F(CheatRam, EnabledCheatsForceTheirByteModuloTheRamSize) {
    use_ram(16, 0xAA);  // 256 KB
    cheats[0] = make(CHEAT_ENABLED, 0x5000, 0x01, "low");
    cheats[1] = make(CHEAT_ENABLED, 0x12345, 0x02, "above 64 KB");
    cheats[2] = make(CHEAT_ENABLED, 0x46000, 0x03, "beyond the RAM");  // 0x6000 of 256 KB
    cheats[3] = make(CHEAT_DISABLED, 0x7000, 0x04, "disabled");
    cheats[4] = make(CHEAT_EMPTY, 0x8000, 0x05, "empty");
    cheat_apply_all();
    EXPECT_EQ(ram[0x5000], 0x01);
    EXPECT_EQ(ram[0x12345], 0x02);
    EXPECT_EQ(ram[0x6000], 0x03);
    EXPECT_EQ(ram[0x46000 % ram.size()], 0x03);
    EXPECT_EQ(ram[0x7000], 0xAA);
    EXPECT_EQ(ram[0x8000], 0xAA);
    EXPECT_EQ(size_t(std::count(ram.begin(), ram.end(), uint8_t(0xAA))), ram.size() - 3);

    // The offset is into the RAM block, whatever the mapper shows at that CPU address.
    mem.mapper_reg[1] = 5;
    ram[0x5000] = 0;
    cheat_apply_all();
    EXPECT_EQ(ram[0x5000], 0x01);

    use_ram(32, 0);  // 512 KB: the same offset is inside now
    cheat_apply_all();
    EXPECT_EQ(ram[0x46000], 0x03);
    EXPECT_EQ(ram[0x6000], 0x00);

    mem.ram = nullptr;  // no machine: nothing to force, nothing touched
    cheat_apply_all();
}

TEST_F(CheatRam, AllTogglesEveryCheatAsTheFirstOne) {
    EXPECT_FALSE(cheat_toggle_all());
    cheats[0] = make(CHEAT_ENABLED, 1, 1, "a");
    cheats[3] = make(CHEAT_ENABLED, 2, 2, "b");
    cheats[5] = make(CHEAT_DISABLED, 3, 3, "c");
    ASSERT_TRUE(cheat_toggle_all());
    for (int i : {0, 3, 5}) EXPECT_EQ(cheats[i].state, CHEAT_DISABLED) << i;
    ASSERT_TRUE(cheat_toggle_all());
    for (int i : {0, 3, 5}) EXPECT_EQ(cheats[i].state, CHEAT_ENABLED) << i;
    for (int i : {1, 2, 4, 6, 7, 8, 9}) EXPECT_EQ(cheats[i].state, CHEAT_EMPTY) << i;
    cheats[0].state = CHEAT_DISABLED;
    ASSERT_TRUE(cheat_toggle_all());
    for (int i : {0, 3, 5}) EXPECT_EQ(cheats[i].state, CHEAT_ENABLED) << i;
}

// ---- through the whole program --------------------------------------------------------------------

const std::string GAME_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_game.rom";

// The sample counts its frames in RAM offset 0x000E (CPU address 0xC00E) and animates the penguin
// from that count through four pictures. Forced on every drawn frame, the count moves on by one
// only in the frames that are not drawn, and the penguin shows two pictures at most.
constexpr uint32_t FRAME_COUNTER = 0x000E;
constexpr int PENGUIN_X0 = 40, PENGUIN_Y0 = 104, PENGUIN_X1 = 72, PENGUIN_Y1 = 136;

constexpr Rgb PINK{255, 0, 128};


// The cheat list's line for a slot, and the first line of the matches.
testing::AssertionResult shows_cheat(const PlatPicture& p, int slot, const std::string& text, bool current) {
    return shows(p, 90, 65 + 10 * slot, text, 36, current ? PINK : GREY);
}
testing::AssertionResult shows_matches(const PlatPicture& p, const std::string& text, bool selected) {
    return shows(p, 90, 35, text, 38, selected ? CYAN : GREY);
}
// An item's label in its colour. Below "Add Cheat  :" the labels move down a row while the
// matches take a second line; either place is taken.
testing::AssertionResult shows_label(const PlatPicture& p, int y, const std::string& label, Rgb colour) {
    if (shows(p, 10, y, label, label.size(), colour)) return testing::AssertionSuccess();
    return shows(p, 10, y + 10, label, label.size(), colour);
}
int message_pixels(const PlatPicture& p, Rgb c) { return pixels_like(p, 150, 180, 320, 190, c); }

std::vector<uint8_t> snapshot_ram(const std::string& path) {
    const std::string s = read_file(path);
    if (s.size() < STATE_HEADER_SIZE + 0x10000) return {};
    return std::vector<uint8_t>(s.begin() + STATE_HEADER_SIZE, s.end());
}

struct CheatMenuRun : ScriptedRun {
    CheatMenuRun() : ScriptedRun({"save", "set", "cht", "kbd", "joy", "txt", "scr"}) {}
    int t = 0;  // when the next press of the script comes

    void SetUp() override {
        ScriptedRun::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!fs::exists(GAME_ROM)) GTEST_SKIP() << "needs " << GAME_ROM;
        fs::copy_file(GAME_ROM, dir.file("carta.rom"));
        write_file(dir.file("set/carta.set"), "msx_version=1\n");
    }
    // Each run starts from the same machine: no snapshots, no clock chip memory of an earlier run.
    void fresh() {
        for (const char* f : {"cmos.rom", "carta.sta"}) fs::remove(dir.file(f));
        for (const auto& e : fs::directory_iterator(dir.file("save"))) fs::remove(e.path());
        t = 0;
    }
    void tap(const std::string& button, int gap = 200) {
        press(button, t);
        t += gap;
    }
    void taps(const std::string& button, int n) {
        for (int i = 0; i < n; ++i) tap(button);
    }
    void wait(int ms) { t += ms; }
    // From a fresh start: the main menu's "Cheats", then its "Import : " list.
    void open_import_list() {
        fresh();
        t = 1200;
        taps("DOWN", 5);  // "Cheats"
        tap("A");
        taps("UP", 3);    // "Import : "
        tap("A");
    }
    // From 3 to `v` the short way round.
    void set_byte(int v) {
        const int up = (v - 3 + 256) % 256;
        if (up <= 128) taps("RIGHT", up);
        else taps("LEFT", 256 - up);
    }
    // Screenshots of the running sample every 100 ms for one and a half seconds from now.
    std::vector<std::string> shots_of_play(const std::string& prefix) {
        std::vector<std::string> names;
        for (int i = 0; i < 15; ++i) {
            names.push_back(prefix + std::to_string(i) + ".png");
            shot(t + 100 * i, names.back());
        }
        t += 1500;
        return names;
    }
    // How many different pictures of the penguin the screenshots show.
    int penguin_pictures(const std::vector<std::string>& names) {
        std::vector<PlatPicture> seen;
        for (const std::string& name : names) {
            const PlatPicture p = picture(name);
            const bool known = std::any_of(seen.begin(), seen.end(), [&](const PlatPicture& q) {
                return same_area(p, q, PENGUIN_X0, PENGUIN_Y0, PENGUIN_X1, PENGUIN_Y1);
            });
            if (!known) seen.push_back(p);
        }
        return int(seen.size());
    }

    // The common start: the first menu left, the sample runs; at 9 s the main menu saves slot 0,
    // opens the cheat menu and saves the RAM there; both are left and the sample runs again
    // until the main menu opens at 18 s on "Cheats".
    void save_ram_and_play() {
        tap("Y", 7800);   // 1200
        tap("SELECT", 300);  // 9000
        taps("UP", 3);    // "Save Slot"
        tap("A", 1300);   // saved, a second's message
        taps("DOWN", 8);  // "Cheats"
        tap("A");         // the cheat menu, on "Load cheat"
        taps("UP", 7);    // "Save RAM"
        tap("A", 1200);
        tap("Y");         // back to the main menu
        tap("Y", 2200);   // and to the sample
        t = 18000;
        tap("SELECT", 300);
    }
};

TEST_F(CheatMenuRun, SearchAddsACheatThatForcesTheByteEveryFrame) {
    // A first run learns what the frame counter held at 9 s and at 18 s: the same script up to
    // there gives the same machine, and snapshots show its RAM.
    fresh();
    t = 1200;
    save_ram_and_play();
    taps("UP", 8);  // "Save Slot"
    tap("RIGHT");   // slot 1
    tap("A", 1500);
    ASSERT_EQ(go(t).status, 0);
    const std::vector<uint8_t> at_save = snapshot_ram(dir.file("save/sav_carta_0.sta"));
    const std::vector<uint8_t> at_scan = snapshot_ram(dir.file("save/sav_carta_1.sta"));
    ASSERT_FALSE(at_save.empty());
    ASSERT_EQ(at_save.size(), at_scan.size());
    const uint8_t old_value = at_save[FRAME_COUNTER];
    const uint8_t new_value = at_scan[FRAME_COUNTER];
    ASSERT_NE(old_value, new_value) << "the sample's frame counter did not move";
    std::vector<uint32_t> expected;
    for (uint32_t o = 0; o < at_save.size() && o < 16 * MEM_BLOCK_SIZE; ++o)
        if (at_save[o] == old_value && at_scan[o] == new_value) expected.push_back(o);
    ASSERT_EQ(expected, std::vector<uint32_t>{FRAME_COUNTER}) << "the counter's values are not unique";

    // The real run: the same start, then the search for the two values.
    fresh();
    t = 1200;
    save_ram_and_play();
    tap("A");            // the cheat menu, on "Save RAM" as it was left
    shot(t - 50, "opened.png");
    taps("UP", 4);       // "Scan Old   :"
    set_byte(old_value);
    tap("DOWN");         // "Scan New   :"
    set_byte(new_value);
    shot(t - 50, "scanned.png");
    tap("DOWN");         // "Poke Value :" stays 03
    tap("DOWN");         // "Add Cheat  :"
    tap("A");
    shot(t - 50, "added.png");
    taps("DOWN", 9);     // "Save cheat"
    tap("A");
    shot(t, "saved.png");
    wait(1200);
    tap("Y");            // to the main menu
    tap("Y", 1000);      // to the sample
    const std::vector<std::string> forced = shots_of_play("forced");
    tap("SELECT", 300);  // the main menu, on "Cheats"
    taps("UP", 8);       // "Save Slot", slot 0
    tap("RIGHT");        // slot 1
    tap("A", 1500);
    const RunResult r = go(t);
    ASSERT_EQ(r.status, 0) << r.err;

    // Opened where it was left, with the matches of the saved RAM against itself for 03 -> 03.
    EXPECT_TRUE(shows_label(picture("opened.png"), 45, "Save RAM", CYAN));
    const PlatPicture scanned = picture("scanned.png");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02X", old_value);
    EXPECT_TRUE(shows(scanned, 90, 5, buf, 2, GREY));
    std::snprintf(buf, sizeof buf, "%02X", new_value);
    EXPECT_TRUE(shows(scanned, 90, 15, buf, 2, CYAN));
    EXPECT_TRUE(shows_matches(scanned, "000E", false));
    const PlatPicture added = picture("added.png");
    EXPECT_TRUE(shows_matches(added, "000E", true));
    EXPECT_TRUE(shows_cheat(added, 0, "[X] 000E-03 Cheat 000E", true));
    EXPECT_TRUE(shows_cheat(added, 1, "[ ]     -   Empty", false));
    EXPECT_GT(message_pixels(picture("saved.png"), YELLOW), 50) << "File saved !";
    EXPECT_EQ(read_file(dir.file("cht/carta.cht")), "1,e,3,Cheat 000E\n");

    // Forced on every drawn frame: the penguin no longer walks through its pictures, and the
    // counter, which the sample counts on in a frame that is not drawn, is found at the forced
    // value or one above it.
    EXPECT_LE(penguin_pictures(forced), 2);
    const std::vector<uint8_t> later = snapshot_ram(dir.file("save/sav_carta_1.sta"));
    ASSERT_FALSE(later.empty());
    EXPECT_GE(later[FRAME_COUNTER], 3);
    EXPECT_LE(later[FRAME_COUNTER], 4);
}

TEST_F(CheatMenuRun, SavedFileIsLoadedAtStartAndAllTogglesIt) {
    write_file(dir.file("cht/carta.cht"), "1,e,3,Cheat 000E\n");
    fresh();
    t = 1200;
    tap("Y", 7800);
    const std::vector<std::string> forced = shots_of_play("forced");
    tap("SELECT", 300);
    taps("DOWN", 5);  // "Cheats"
    tap("A");
    shot(t - 50, "loaded.png");
    taps("UP", 5);    // "All    : "
    tap("A");
    shot(t - 50, "disabled.png");
    tap("Y");
    tap("Y", 1000);
    const std::vector<std::string> running = shots_of_play("running");
    tap("SELECT", 300);
    tap("A");         // the cheat menu, on "All    : "
    tap("A");
    shot(t - 50, "enabled.png");
    tap("Y");
    tap("Y", 1000);
    const std::vector<std::string> again = shots_of_play("again");
    const RunResult r = go(t);
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_TRUE(shows_cheat(picture("loaded.png"), 0, "[X] 000E-03 Cheat 000E", true));
    EXPECT_TRUE(shows_label(picture("loaded.png"), 175, "Load cheat", CYAN));
    EXPECT_TRUE(shows_cheat(picture("disabled.png"), 0, "[ ] 000E-03 Cheat 000E", true));
    EXPECT_TRUE(shows_label(picture("disabled.png"), 75, "All    : ", CYAN));
    EXPECT_TRUE(shows_cheat(picture("enabled.png"), 0, "[X] 000E-03 Cheat 000E", true));
    EXPECT_LE(penguin_pictures(forced), 2);
    EXPECT_GE(penguin_pictures(running), 3) << "the penguin walks through its pictures with the cheat off";
    EXPECT_LE(penguin_pictures(again), 2);
}

TEST_F(CheatMenuRun, LoadCheatTakesAFileFromTheRequester) {
    write_file(dir.file("cht/other.cht"), "1,e,3,From the requester\n2,1234,56,second\n");
    fresh();
    t = 1200;
    taps("DOWN", 5);  // "Cheats"
    tap("A");         // the cheat menu, on "Load cheat"
    tap("A");         // the requester in ./cht/: ".." and other.cht
    tap("DOWN");
    tap("A", 300);
    shot(t - 100, "loaded.png");
    ASSERT_EQ(go(t).status, 0);
    const PlatPicture p = picture("loaded.png");
    EXPECT_TRUE(shows(p, 150, 180, "File loaded !", 13, YELLOW));
    EXPECT_TRUE(shows_cheat(p, 0, "[X] 000E-03 From the requester", true));
    EXPECT_TRUE(shows_cheat(p, 1, "[ ] 1234-56 second", false));
    EXPECT_TRUE(shows_cheat(p, 2, "[ ]     -   Empty", false));
}

TEST_F(CheatMenuRun, PerCheatItemsActOnTheCurrentCheat) {
    write_file(dir.file("cht/carta.cht"), "1,e,3,From the start\n2,1234,56,second\n");
    fresh();
    t = 1200;
    taps("DOWN", 5);
    tap("A");         // "Load cheat"
    taps("UP", 6);    // "Enable : "
    tap("A");
    shot(t - 50, "disabled.png");
    tap("RIGHT");     // cheat 1
    shot(t - 50, "next.png");
    taps("DOWN", 2);  // "Value  : "
    tap("A");
    tap("B");
    tap("B");
    shot(t - 50, "value.png");
    taps("DOWN", 3);  // "Delete : "
    tap("LEFT");      // cheat 0
    tap("LEFT");      // cheat 9: round the end
    shot(t - 50, "wrapped.png");
    taps("RIGHT", 2); // cheat 1
    tap("A");
    shot(t - 50, "deleted.png");
    tap("A", 300);
    shot(t, "empty.png");
    wait(1000);
    taps("DOWN", 2);  // "Save cheat"
    tap("A", 1300);
    ASSERT_EQ(go(t).status, 0);

    const PlatPicture disabled = picture("disabled.png");
    EXPECT_TRUE(shows_cheat(disabled, 0, "[ ] 000E-03 From the start", true));
    EXPECT_TRUE(shows_cheat(picture("next.png"), 1, "[ ] 1234-56 second", true));
    EXPECT_TRUE(shows_cheat(picture("next.png"), 0, "[ ] 000E-03 From the start", false));
    EXPECT_TRUE(shows_cheat(picture("value.png"), 1, "[ ] 1234-55 second", true));
    EXPECT_TRUE(shows_cheat(picture("wrapped.png"), 9, "[ ]     -   Empty", true));
    EXPECT_TRUE(shows_cheat(picture("deleted.png"), 1, "[ ]     -   Empty", true));
    EXPECT_TRUE(shows(picture("empty.png"), 150, 180, "Cheat is empty !", 16, YELLOW));
    EXPECT_EQ(read_file(dir.file("cht/carta.cht")), "2,e,3,From the start\n");
}

TEST_F(CheatMenuRun, ImportTakesALineOfCheatTxt) {
    // 0x4000E is beyond the 256 KB of RAM: it is stored as the offset it reaches, 0x000E.
    write_file(dir.file("cheat.txt"), "Cheats for the game sample\n\n   \n4000E-3 Slow penguin\nnot a cheat\n");
    open_import_list();
    shot(t - 50, "list.png");
    tap("A");         // the title line is no cheat: nothing happens
    shot(t - 50, "refused.png");
    tap("DOWN");
    shot(t - 50, "second.png");
    tap("A");
    shot(t - 50, "imported.png");
    taps("DOWN", 4);  // "Save cheat"
    tap("A", 1300);
    tap("Y");
    tap("Y", 7000);
    const std::vector<std::string> forced = shots_of_play("forced");
    const RunResult r = go(t);
    ASSERT_EQ(r.status, 0) << r.err;

    const PlatPicture list = picture("list.png");
    EXPECT_TRUE(shows(list, 0, 5, "Cheats for the game sample", 52, PINK));
    EXPECT_TRUE(shows(list, 0, 15, "4000E-3 Slow penguin", 52, GREY));
    EXPECT_TRUE(shows(list, 0, 25, "not a cheat", 52, GREY));
    EXPECT_TRUE(shows(picture("refused.png"), 0, 5, "Cheats for the game sample", 52, PINK));
    EXPECT_TRUE(shows(picture("second.png"), 0, 15, "4000E-3 Slow penguin", 52, PINK));
    const PlatPicture imported = picture("imported.png");
    EXPECT_TRUE(shows_cheat(imported, 0, "[X] 000E-03 Slow penguin", true));
    EXPECT_TRUE(shows_label(imported, 95, "Import : ", CYAN));
    EXPECT_EQ(read_file(dir.file("cht/carta.cht")), "1,e,3,Slow penguin\n");
    EXPECT_LE(penguin_pictures(forced), 2);
}

// The list is read again once the editor wrote cheat.txt: a line mended there is imported in the
// same run.
TEST_F(CheatMenuRun, LinesEditedInTheSameRunCanBeImported) {
    write_file(dir.file("cheat.txt"), "1 E-3 Slow penguin\n");
    open_import_list();
    tap("A");         // no cheat: the "1 " in front
    shot(t - 50, "before.png");
    tap("SELECT");    // back to the cheat menu
    tap("DOWN");      // "Edit   : "
    tap("A");         // the editor on cheat.txt, the cursor at its start
    tap("Y");
    tap("Y");
    shot(t - 50, "edited.png");
    tap("SELECT", 400);  // saved; the cheat menu again
    tap("UP");        // "Import : "
    tap("A");
    shot(t - 50, "list.png");
    tap("A");
    shot(t - 50, "imported.png");
    ASSERT_EQ(go(t + 200).status, 0);
    EXPECT_TRUE(shows(picture("before.png"), 0, 5, "1 E-3 Slow penguin", 52, PINK));
    EXPECT_TRUE(shows(picture("edited.png"), 7, 0, "-3 Slow penguin", 15, CYAN)) << "after the cursor";
    EXPECT_EQ(read_file(dir.file("cheat.txt")), "E-3 Slow penguin\n");
    EXPECT_TRUE(shows(picture("list.png"), 0, 5, "E-3 Slow penguin", 52, PINK));
    const PlatPicture imported = picture("imported.png");
    EXPECT_TRUE(shows_cheat(imported, 0, "[X] 000E-03 Slow penguin", true));
    EXPECT_TRUE(shows_label(imported, 95, "Import : ", CYAN));
}

TEST_F(CheatMenuRun, ImportWithoutCheatTxtSaysSo) {
    fresh();
    t = 1200;
    taps("DOWN", 5);
    tap("A");
    taps("UP", 3);    // "Import : "
    tap("A");
    tap("A");         // the message is no cheat
    shot(t - 50, "none.png");
    tap("SELECT");    // back to the cheat menu, not further
    shot(t - 50, "back.png");
    ASSERT_EQ(go(t + 200).status, 0);
    EXPECT_TRUE(shows(picture("none.png"), 0, 5, "no cheat file found !", 52, PINK));
    const PlatPicture back = picture("back.png");
    EXPECT_TRUE(shows_label(back, 95, "Import : ", CYAN));
    EXPECT_TRUE(shows_cheat(back, 0, "[ ]     -   Empty", true));
}

TEST_F(CheatMenuRun, ItemsGiveTheirMessages) {
    fresh();
    t = 1200;
    taps("DOWN", 5);
    tap("A");          // "Load cheat"
    taps("UP", 8);     // "Add Cheat  :", nothing matches 03 -> 03 in the cleared RAM
    tap("A", 300);
    shot(t, "no_address.png");
    wait(1000);
    taps("DOWN", 2);   // "Enable : "
    tap("A", 300);
    shot(t, "empty.png");
    wait(1000);
    tap("DOWN");       // "All    : "
    tap("A", 300);
    shot(t, "all_empty.png");
    wait(1000);
    tap("RTRIGGER", 300);
    shot(t, "reset.png");
    wait(1000);
    ASSERT_EQ(go(t).status, 0);

    EXPECT_TRUE(shows(picture("no_address.png"), 150, 180, "No address to add !", 19, YELLOW));
    EXPECT_TRUE(shows_matches(picture("no_address.png"), "No match", true));
    EXPECT_TRUE(shows(picture("empty.png"), 150, 180, "Cheat is empty !", 16, YELLOW));
    EXPECT_TRUE(shows(picture("all_empty.png"), 150, 180, "Cheats are empty !", 18, YELLOW));
    EXPECT_TRUE(shows(picture("reset.png"), 150, 180, "Reset cheat !", 13, YELLOW));
}

TEST_F(CheatMenuRun, SaveToAMissingDirectoryFails) {
    fs::remove_all(dir.file("cht"));
    fresh();
    t = 1200;
    taps("DOWN", 5);
    tap("A");       // "Load cheat"
    tap("DOWN");    // "Save cheat"
    tap("A", 300);
    shot(t, "cant_save.png");
    ASSERT_EQ(go(t + 100).status, 0);
    EXPECT_TRUE(shows(picture("cant_save.png"), 150, 180, "Can't save file !", 17, RED));
}

TEST_F(CheatMenuRun, LeftTriggerOpensTheKeyboardMenuAndLeavesTheCheatMenu) {
    fresh();
    t = 1200;
    taps("DOWN", 5);
    tap("A");
    tap("LTRIGGER", 400);
    shot(t - 50, "keyboard.png");
    tap("Y", 400);  // leaves the keyboard menu, and with it the cheat menu
    shot(t - 50, "main.png");
    ASSERT_EQ(go(t).status, 0);
    // The keyboard menu's "Load Keyboard", selected at first, and then the main menu on "Cheats".
    EXPECT_TRUE(shows(picture("keyboard.png"), 10, 185, "Load Keyboard", 13, CYAN));
    EXPECT_GT(cyan_pixels(picture("main.png"), 10, 155, 60, 164), 20);
}

TEST_F(CheatMenuRun, StartWithBothTriggersEndsTheProgram) {
    fresh();
    t = 1200;
    taps("DOWN", 5);
    tap("A");
    tap("DOWN");
    shot(t - 50, "before.png");
    press("START", t);
    press("LTRIGGER", t);
    press("RTRIGGER", t);
    const RunResult r = go(t + 5000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("before.png")));
    // The program ended there, through the usual tear-down, long before --until.
    EXPECT_LT(virtual_ms(r), unsigned(t + 500));
}

TEST_F(CheatMenuRun, StartWithBothTriggersEndsTheProgramFromTheImportScreen) {
    write_file(dir.file("cheat.txt"), "E-3 Slow penguin\n");
    fresh();
    t = 1200;
    taps("DOWN", 5);
    tap("A");
    taps("UP", 3);
    tap("A");
    shot(t - 50, "list.png");
    press("RTRIGGER", t);
    press("START", t);
    press("LTRIGGER", t);
    const RunResult r = go(t + 5000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(picture("list.png"), 0, 5, "E-3 Slow penguin", 52, PINK));
    EXPECT_LT(virtual_ms(r), unsigned(t + 500));
}

} // namespace
