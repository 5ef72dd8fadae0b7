// The requester's listing: file kinds, what a directory listing holds and in which order.
#include "frontend/file_requester.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The match is on the whole extension and ignores case, so ".roms" and ".ro" are unknown. A name
// may start with its dot, as ".dsz" does. In "dir.rom/file" the text after the last dot is
// "rom/file", which matches nothing.
TEST(FileKind, DecidedByTheTextAfterTheLastDot) {
    const struct {
        const char* name;
        FileKind kind;
    } cases[] = {
        {"game.rom", FILE_ROM},        {"GAME.MX1", FILE_ROM},       {"x.Mx2", FILE_ROM},
        {"a.b.rom", FILE_ROM},         {"save.sta", FILE_SNAPSHOT},  {"keys.KBD", FILE_KEYMAP},
        {"pad.joy", FILE_JOYSTICK},    {"codes.cht", FILE_CHEATS},   {"disk.dsk", FILE_DISK},
        {".dsz", FILE_DISK},           {"pack.ZIP", FILE_ZIP},       {"game.set", FILE_SETTINGS},
        {"noext", FILE_UNKNOWN},       {"", FILE_UNKNOWN},           {"trailing.", FILE_UNKNOWN},
        {"a.rom.txt", FILE_UNKNOWN},   {"game.roms", FILE_UNKNOWN},  {"game.ro", FILE_UNKNOWN},
        {"dir.rom/file", FILE_UNKNOWN},
    };
    for (const auto& c : cases) EXPECT_EQ(fs_file_kind(c.name), c.kind) << '"' << c.name << '"';
}

// Each test gets its own temporary directory and works inside it, so "./roms/" in a scan names the
// same place as dir.file("roms"). dir must stay declared before cwd: cwd is built from dir.path,
// and members are destroyed in reverse order.
struct Listing : testing::Test {
    TempDir dir;
    ScopedCwd cwd{dir.path};

    // The files are empty because the listing goes by name and type. The directory is made first,
    // so a test need not call dirs() for it.
    void files(const std::string& sub, const std::vector<std::string>& names) {
        std::filesystem::create_directories(dir.file(sub));
        for (const std::string& n : names) write_file(dir.file(sub + "/" + n), "");
    }
    void dirs(const std::string& sub, const std::vector<std::string>& names) {
        for (const std::string& n : names) std::filesystem::create_directories(dir.file(sub + "/" + n));
    }
    // Names are copied into strings because the next fs_scan_dir replaces the listing. The listing
    // itself stays in place after the return, so tests can go on to read is_dir through fs_entry.
    static std::vector<std::string> scan(const char* path, FileKind kind) {
        fs_scan_dir(path, kind);
        std::vector<std::string> out;
        for (int i = 0; i < fs_entry_count(); ++i) out.push_back(fs_entry(i).name);
        return out;
    }
};

using Names = std::vector<std::string>;

TEST_F(Listing, DirectoriesFirstThenFilesInCaseBlindOrder) {
    // By raw bytes "ABD.rom" would come before "abc.rom"; with case ignored, 'c' before 'd'
    // decides. The directory "beta.rom" shows that directories are not filtered by kind, while
    // names starting with a dot are dropped for files and directories alike.
    files("roms", {"b.ROM", "ABD.rom", "abc.rom", "notes.txt", ".hidden.rom", "save.sta", "Zed.mx2"});
    dirs("roms", {"zeta", "Alpha", ".cache", "beta.rom"});
    EXPECT_EQ(scan("./roms/", FILE_ROM),
              (Names{"..", "Alpha/", "beta.rom/", "zeta/", "abc.rom", "ABD.rom", "b.ROM", "Zed.mx2"}));
    // Indexes 0 to 3 are "..", "Alpha/", "beta.rom/" and "zeta/", so the parent entry counts as a
    // directory too.
    for (int i = 0; i < fs_entry_count(); ++i) EXPECT_EQ(fs_entry(i).is_dir, i < 4) << fs_entry(i).name;
}

TEST_F(Listing, LinksAreListedAsWhatTheyPointTo) {
    files("roms", {"real.rom"});
    dirs("roms", {"target"});
    // A relative link target is resolved from the directory holding the link, so "target" means
    // roms/target here.
    std::filesystem::create_directory_symlink("target", dir.file("roms/to_dir"));
    std::filesystem::create_symlink("real.rom", dir.file("roms/alias.rom"));
    std::filesystem::create_symlink("nowhere", dir.file("roms/dangling.rom"));
    EXPECT_EQ(scan("./roms/", FILE_ROM),
              (Names{"..", "target/", "to_dir/", "alias.rom", "dangling.rom", "real.rom"}));
    // Index 4 is dangling.rom: with no target to ask, it is listed as a file.
    EXPECT_FALSE(fs_entry(4).is_dir);
}

TEST_F(Listing, ParentEntryOnlyBelowTheTop) {
    files(".", {"game.rom"});
    dirs(".", {"roms"});
    EXPECT_EQ(scan("./", FILE_ROM), (Names{"roms/", "game.rom"}));
    // Only the exact top spelling counts as the top.
    EXPECT_EQ(scan(".//", FILE_ROM), (Names{"..", "roms/", "game.rom"}));
    EXPECT_EQ(scan("./roms/", FILE_ROM), (Names{".."}));
}

TEST_F(Listing, EachKindListsItsOwnFilesAndArchivesWhereACartridgeFits) {
    // One file per kind, plus one of no known kind. The archive appears for each kind below except
    // snapshots, key maps and joystick files.
    files("d", {"a.rom", "b.sta", "c.kbd", "d.joy", "e.cht", "f.dsk", "g.set", "h.zip", "i.txt"});
    const struct {
        FileKind kind;
        Names listed;
    } cases[] = {
        {FILE_ROM, {"..", "a.rom", "h.zip"}},      {FILE_SNAPSHOT, {"..", "b.sta"}},
        {FILE_KEYMAP, {"..", "c.kbd"}},            {FILE_JOYSTICK, {"..", "d.joy"}},
        {FILE_CHEATS, {"..", "e.cht", "h.zip"}},   {FILE_DISK, {"..", "f.dsk", "h.zip"}},
        {FILE_SETTINGS, {"..", "g.set", "h.zip"}}, {FILE_ZIP, {"..", "h.zip"}},
        {FILE_UNKNOWN, {"..", "h.zip", "i.txt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan("./d/", c.kind), c.listed) << "kind " << c.kind;
}

TEST_F(Listing, UnreadableDirectoryLeavesOnlyTheParent) {
    files("roms", {"a.rom", "b.rom"});
    // This makes sure there is a filled listing to lose; otherwise the checks below could pass on
    // one that was never filled.
    ASSERT_EQ(scan("./roms/", FILE_ROM).size(), 3u);
    // The previous listing is not kept either.
    EXPECT_EQ(scan("./missing/", FILE_ROM), (Names{".."}));
    // The path exists but is a file, so it cannot be opened as a directory.
    EXPECT_EQ(scan("./roms/a.rom/", FILE_ROM), (Names{".."}));
    EXPECT_EQ(scan(nullptr, FILE_ROM), (Names{".."}));
}

TEST_F(Listing, ShiftJisPairsCompareWholeAndUnfolded) {
    // The trail bytes 0x61 and 0x41 look like 'a' and 'A': folded, the pairs would tie and the
    // next letters would put the first name first.
    files("roms", {"\x82\x61" "a.rom", "\x82\x41" "b.rom", "z.rom", "\xE0\x40.rom", "\xB1.rom"});
    // The order follows the lead bytes: 'z' is 0x7A, then 0x82, 0xB1 and 0xE0. The two 0x82 pairs
    // are decided by 0x41 before 0x61. Literals are split after a pair when a hex digit such as
    // 'a' or 'b' follows, since the escape would swallow it.
    EXPECT_EQ(scan("./roms/", FILE_ROM),
              (Names{"..", "z.rom", "\x82\x41" "b.rom", "\x82\x61" "a.rom", "\xB1.rom", "\xE0\x40.rom"}));
}

TEST_F(Listing, LongestNamesKeepTheirDirectorySlash) {
    // With the slash added the name takes 256 characters plus the terminator, so an entry sized
    // for the bare file name would cut it.
    const std::string longest(255, 'n');
    dirs("roms", {longest});
    files("roms", {std::string(251, 'f') + ".rom"});
    const Names got = scan("./roms/", FILE_ROM);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], longest + "/");
    EXPECT_EQ(got[2], std::string(251, 'f') + ".rom");
}

TEST_F(Listing, AtMostMaxEntriesAreRead) {
    std::filesystem::create_directories(dir.file("roms"));
    for (int i = 0; i < 2100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "g%04d.rom", i);
        write_file(dir.file(std::string("roms/") + name), "");
    }
    const Names got = scan("./roms/", FILE_ROM);
    // The file system may return names in any order, so which files fit is left open; the checks
    // below ask just for sorted names without duplicates.
    ASSERT_EQ(got.size(), size_t(FS_MAX_ENTRIES));  // ".." counts among them
    EXPECT_EQ(got[0], "..");
    EXPECT_TRUE(std::is_sorted(got.begin() + 1, got.end()));
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
}

TEST_F(Listing, RemovingKeepsTheOrderOfTheRest) {
    files("roms", {"a.rom", "b.rom", "c.rom", "d.rom"});
    scan("./roms/", FILE_ROM);
    // Removes d.rom, then index 2, which is b.rom. The indexes -1 and the current count lie
    // outside the list and must change nothing.
    fs_remove_entry(fs_entry_count() - 1);
    fs_remove_entry(2);
    fs_remove_entry(-1);
    fs_remove_entry(fs_entry_count());
    Names got;
    for (int i = 0; i < fs_entry_count(); ++i) got.push_back(fs_entry(i).name);
    EXPECT_EQ(got, (Names{"..", "a.rom", "c.rom"}));
    // Reading outside the list gives an entry with an empty name that is no directory, so a caller
    // gets a usable reference for these indexes.
    for (int outside : {-1, fs_entry_count(), FS_MAX_ENTRIES}) {
        EXPECT_STREQ(fs_entry(outside).name, "") << outside;
        EXPECT_FALSE(fs_entry(outside).is_dir);
    }
}

} // namespace
