// Cartridges out of zip archives, and loading cartridges and disk images chosen by the user:
// naming the game, the temporary image, the game's own files and every refusal.
#include "frontend/game.h"
#include "frontend/media_load.h"
#include "frontend/settings_file.h"
#include "frontend/zip_archive.h"
#include "machine/cartridge.h"
#include "machine/disk.h"
#include "machine/memory_map.h"
#include "machine/msx.h"
#include "machine/settings.h"
#include "platform/headless.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---- archives ----------------------------------------------------------------------------------

struct Member {
    std::string name;
    std::string data;
    bool stored = false;  // kept uncompressed instead of deflated
};

bool make_zip(const std::string& path, const std::vector<Member>& members) {
    zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!z) return false;
    bool ok = true;
    for (const Member& m : members) {
        const zip_fileinfo info{};
        ok = ok &&
             zipOpenNewFileInZip(z, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, m.stored ? 0 : Z_DEFLATED,
                                 m.stored ? 0 : Z_BEST_COMPRESSION) == ZIP_OK &&
             zipWriteInFileInZip(z, m.data.data(), unsigned(m.data.size())) == ZIP_OK && zipCloseFileInZip(z) == ZIP_OK;
    }
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

// Text that deflate cannot shrink to nothing, so damage in the middle of it hits real codes.
std::string noise(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char('a' + (x >> 16) % 26);
    }
    return s;
}

uint32_t get32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t get16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

// Offsets in a one-member archive without comment, as written above.
size_t data_offset(const std::string& zip) { return 30u + get16(zip, 26) + get16(zip, 28); }
size_t compressed_size(const std::string& zip) { return get32(zip, 18); }
// The uncompressed size as both the member's own header and the central directory declare it.
void declare_size(std::string& zip, uint32_t size) {
    put32(zip, 22, size);
    const size_t central = get32(zip, zip.size() - 22 + 16);
    put32(zip, central + 24, size);
}

struct Zip : testing::Test {
    TempDir dir;
    std::string path(const std::string& name) const { return dir.file(name); }
    // Extraction of `member`, or nothing; the output vector always starts out dirty.
    std::optional<std::string> extract(const std::string& archive, const char* member) const {
        std::vector<uint8_t> out(3, 0xAA);
        const bool ok = zip_extract_member(archive.c_str(), member, out);
        if (!ok) {
            EXPECT_TRUE(out.empty()) << "a refusal leaves nothing behind";
            return std::nullopt;
        }
        return std::string(out.begin(), out.end());
    }
    std::optional<std::string> find(const std::string& archive) const {
        std::string member = "stale";
        if (zip_find_member(archive.c_str(), "rom.mx1.mx2", member)) return member;
        EXPECT_EQ(member, "");
        return std::nullopt;
    }
};

TEST_F(Zip, MembersAreMatchedByTheirExtension) {
    const struct {
        std::vector<std::string> members;
        std::vector<std::string> found;  // in archive order
    } cases[] = {
        {{"readme.txt", "game.rom"}, {"game.rom"}},
        // "rom" inside a name is no extension.
        {{"from_the_author.txt", "romance.txt", "game.rom"}, {"game.rom"}},
        {{"rom", "game.rom.txt", "roms.v2/game", "x.rom."}, {}},
        {{"docs/readme.txt", "roms/x.mx2"}, {"roms/x.mx2"}},
        // Letter case does not matter.
        {{"GAME.ROM", "a.Mx1", "b.mx1", "notes.txt", "c.MX2"}, {"GAME.ROM", "a.Mx1", "b.mx1", "c.MX2"}},
        // A directory can never be loaded, whatever its name ends in.
        {{"x.rom/", "x.rom/y.mx2"}, {"x.rom/y.mx2"}},
        // Names are kept to 255 characters; a longer one could not be asked for again.
        {{std::string(296, 'x') + ".rom", std::string(251, 'y') + ".rom"}, {std::string(251, 'y') + ".rom"}},
        {{"readme.txt", "pic.png"}, {}},
        {{}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<Member> members;
        for (const std::string& m : c.members) members.push_back({m, "x"});
        const std::string archive = path("case" + std::to_string(n++) + ".zip");
        ASSERT_TRUE(make_zip(archive, members));
        std::vector<std::string> found = {"stale"};
        EXPECT_EQ(zip_find_members(archive.c_str(), "rom.mx1.mx2", found), !c.found.empty()) << archive;
        EXPECT_EQ(found, c.found) << archive;
        EXPECT_EQ(find(archive), c.found.empty() ? std::nullopt : std::optional<std::string>(c.found.front()));
    }
}

TEST_F(Zip, CandidatesAreBounded) {
    std::vector<Member> members;
    for (size_t i = 0; i < ZIP_MAX_CANDIDATES + 5; ++i) members.push_back({"game" + std::to_string(i) + ".rom", "x"});
    ASSERT_TRUE(make_zip(path("many.zip"), members));
    std::vector<std::string> found;
    ASSERT_TRUE(zip_find_members(path("many.zip").c_str(), "rom", found));
    ASSERT_EQ(found.size(), ZIP_MAX_CANDIDATES);
    EXPECT_EQ(found.front(), "game0.rom");
    EXPECT_EQ(found.back(), "game" + std::to_string(ZIP_MAX_CANDIDATES - 1) + ".rom");
}

TEST_F(Zip, PathWithoutExtensionFoundThroughTheFallback) {
    ASSERT_TRUE(make_zip(path("pack.zip"), {{"game.rom", "cartridge"}}));
    EXPECT_EQ(find(path("pack")), "game.rom");
    EXPECT_EQ(extract(path("pack"), "game.rom"), "cartridge");
    EXPECT_EQ(find(path("other")), std::nullopt);
    EXPECT_EQ(extract(path("other"), "game.rom"), std::nullopt);
}

TEST_F(Zip, MembersComeOutWhole) {
    const std::string big = noise(300000);
    ASSERT_TRUE(make_zip(path("a.zip"), {{"readme.txt", "hello"},
                                         {"big.rom", big},
                                         {"raw.rom", big.substr(0, 70000), true},
                                         {"empty.rom", ""}}));
    EXPECT_EQ(extract(path("a.zip"), "big.rom"), big);
    EXPECT_EQ(extract(path("a.zip"), "raw.rom"), big.substr(0, 70000));
    EXPECT_EQ(extract(path("a.zip"), "readme.txt"), "hello");
    EXPECT_EQ(extract(path("a.zip"), "empty.rom"), "");
    EXPECT_EQ(extract(path("a.zip"), "BIG.ROM"), std::nullopt);  // names are matched exactly
    EXPECT_EQ(extract(path("a.zip"), "missing.rom"), std::nullopt);
}

TEST_F(Zip, DirectoryMembersYieldNothing) {
    ASSERT_TRUE(make_zip(path("d.zip"), {{"roms/", ""}, {"dos\\", ""}, {"roms/x.rom", "x"}}));
    EXPECT_EQ(extract(path("d.zip"), "roms/"), std::nullopt);
    EXPECT_EQ(extract(path("d.zip"), "dos\\"), std::nullopt);
    EXPECT_EQ(extract(path("d.zip"), "roms/x.rom"), "x");
}

TEST_F(Zip, MembersUpToTheLargestCartridge) {
    const std::string largest(ZIP_MAX_MEMBER_SIZE, 'A');
    const std::string over(ZIP_MAX_MEMBER_SIZE + 1, 'A');
    ASSERT_TRUE(make_zip(path("s.zip"), {{"largest.rom", largest}, {"over.rom", over}, {"raw.rom", over, true}}));
    EXPECT_EQ(extract(path("s.zip"), "largest.rom")->size(), ZIP_MAX_MEMBER_SIZE);
    EXPECT_EQ(extract(path("s.zip"), "over.rom"), std::nullopt);
    EXPECT_EQ(extract(path("s.zip"), "raw.rom"), std::nullopt);
}

TEST_F(Zip, DeclaredSizesThatLieAreRefused) {
    const std::string data = noise(20000);
    ASSERT_TRUE(make_zip(path("good.zip"), {{"game.rom", data}}));
    const std::string good = read_file(path("good.zip"));
    ASSERT_EQ(extract(path("good.zip"), "game.rom"), data);
    for (uint32_t declared : {1000u, 19999u, 20001u, uint32_t(ZIP_MAX_MEMBER_SIZE) + 1, 0xFFFFFFF0u}) {
        std::string bad = good;
        declare_size(bad, declared);
        write_file(path("bad.zip"), bad);
        EXPECT_FALSE(extract(path("bad.zip"), "game.rom").has_value()) << "declared " << declared;
    }
}

TEST_F(Zip, DamagedArchivesAreRefused) {
    const std::string data = noise(50000);
    ASSERT_TRUE(make_zip(path("deflated.zip"), {{"game.rom", data}}));
    ASSERT_TRUE(make_zip(path("stored.zip"), {{"game.rom", data, true}}));
    for (const char* name : {"deflated.zip", "stored.zip"}) {
        const std::string good = read_file(path(name));
        const size_t start = data_offset(good);
        const size_t length = compressed_size(good);
        for (size_t at : {start, start + length / 2, start + length - 2}) {
            std::string bad = good;
            bad[at] = char(~bad[at]);
            bad[at + 1] = char(bad[at + 1] ^ 0x5A);
            write_file(path("flipped.zip"), bad);
            EXPECT_FALSE(extract(path("flipped.zip"), "game.rom").has_value()) << name << " flipped at " << at;
        }
        // Cut anywhere up to the end record's signature.
        for (size_t keep : {size_t(0), size_t(4), size_t(30), good.size() / 2, good.size() - 20}) {
            write_file(path("cut.zip"), good.substr(0, keep));
            EXPECT_EQ(find(path("cut.zip")), std::nullopt) << name << " cut to " << keep;
            EXPECT_FALSE(extract(path("cut.zip"), "game.rom").has_value()) << name << " cut to " << keep;
        }
    }
}

TEST_F(Zip, OtherFilesAreNoArchives) {
    write_file(path("text.zip"), "PK but not really an archive\n");
    EXPECT_EQ(find(path("text.zip")), std::nullopt);
    EXPECT_EQ(extract(path("text.zip"), "game.rom"), std::nullopt);
    EXPECT_EQ(find(dir.path), std::nullopt);
    std::vector<uint8_t> out;
    EXPECT_FALSE(zip_extract_member(nullptr, "game.rom", out));
}

// ---- loading media -----------------------------------------------------------------------------

// The MSX version byte of the main BIOS in slot 0: what model the machine was built as.
int bios_version_of_slot0() { return mem.slot_table[0][0][0] ? mem.slot_table[0][0][0][0x2D] : -1; }

const std::string HELLO_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";

// A started machine in a prepared working directory, as the program has it after start-up.
struct MediaLoad : testing::Test {
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    std::string hello;

    void SetUp() override {
        if (!file_exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
        if (!file_exists(HELLO_ROM)) GTEST_SKIP() << HELLO_ROM << " is missing";
        hello = read_file(HELLO_ROM);
        ASSERT_TRUE(prepare_run_dir(dir.path));
        for (const char* sub : {"roms", "disk", "set"}) std::filesystem::create_directories(dir.file(sub));
        cwd = std::make_unique<ScopedCwd>(dir.path);
        settings_reset_all();
        media = MediaNames{{"carta.rom", "cartb.rom"}, {"drivea.dsk", "driveb.dsk"}, "default.cas"};
        headless_configure({});
        game_set_name("");
        ASSERT_EQ(machine_start(), 1);
    }
    void TearDown() override {
        machine_trash();
        cwd.reset();
    }

    // The game's settings file turns the fps counter on: seeing it on tells the file was read.
    void game_settings(const std::string& game) { write_file(dir.file("set/" + game + ".set"), "msx_view_fps=1\n"); }
    static bool cartridge_a_is(const std::string& image) {
        return carts[0].rom && carts[0].rom_size >= image.size() &&
               std::memcmp(carts[0].rom, image.data(), image.size()) == 0;
    }
    // Cartridge A as before the load, still under its name.
    void expect_untouched() const {
        EXPECT_STREQ(current_game_name(), "s_hello");
        EXPECT_TRUE(cartridge_a_is(hello));
        EXPECT_EQ(settings.msx_view_fps, 0);
    }
    // Rebuilt without a cartridge, as after an eject.
    static void expect_no_cartridge() {
        EXPECT_STREQ(current_game_name(), "carta");
        EXPECT_STREQ(media.cart[0], "");
        EXPECT_EQ(carts[0].rom, nullptr);
        EXPECT_EQ(settings.msx_view_fps, 0);
    }
    void load_hello() {
        write_file(dir.file("roms/s_hello.rom"), hello);
        ASSERT_TRUE(media_load_cartridge("./roms/s_hello.rom"));
        ASSERT_STREQ(current_game_name(), "s_hello");
    }
};

TEST_F(MediaLoad, CartridgeFromAnArchiveIsNamedAfterTheArchive) {
    ASSERT_TRUE(make_zip(dir.file("roms/Hello Pack.zip"), {{"readme.txt", "read me"}, {"game.rom", hello}}));
    game_settings("Hello Pack");
    ASSERT_TRUE(media_load_cartridge_zip("./roms/Hello Pack.zip"));
    EXPECT_STREQ(current_game_name(), "Hello Pack");
    EXPECT_TRUE(cartridge_a_is(hello));
    EXPECT_FALSE(file_exists(dir.file("unzip.tmp")));
    EXPECT_EQ(settings.msx_view_fps, 1);
    // The resume snapshot keeps the name the first start gave it, not the temporary file's.
    EXPECT_STREQ(machine_resume_name(), "carta.sta");
}

TEST_F(MediaLoad, CartridgeIsNamedAfterItsFile) {
    const struct {
        const char* file;
        const char* game;
    } cases[] = {
        {"roms/s_hello.rom", "s_hello"},
        {"roms/my.game.rom", "my.game"},
        {"roms/plain", "plain"},
    };
    for (const auto& c : cases) {
        write_file(dir.file(c.file), hello);
        game_settings(c.game);
        settings.msx_view_fps = 0;
        const std::string path = std::string("./") + c.file;
        ASSERT_TRUE(media_load_cartridge(path.c_str())) << c.file;
        EXPECT_STREQ(current_game_name(), c.game);
        EXPECT_STREQ(media.cart[0], path.c_str());
        EXPECT_TRUE(cartridge_a_is(hello)) << c.file;
        EXPECT_EQ(settings.msx_view_fps, 1) << c.file;
    }
}

// Files of the card's working directory, to tell that a load wrote nothing there.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A cartridge image with its "AB" header that the cartridge checks refuse: not whole 8 KB blocks.
std::string odd_sized_cartridge() { return "AB" + std::string(10000, '\0'); }

TEST_F(MediaLoad, ArchiveRefusalsLeaveTheRunningGame) {
    load_hello();
    const struct {
        const char* what;
        std::vector<Member> members;  // empty: no archive at all
    } cases[] = {
        {"no archive", {}},
        {"no ROM member", {{"readme.txt", "nothing here"}, {"from_the_author.txt", hello}}},
        {"empty ROM member", {{"game.rom", ""}}},
        {"oversized ROM member", {{"game.rom", std::string(ZIP_MAX_MEMBER_SIZE + 1, 'A')}}},
        {"not a cartridge", {{"game.rom", std::string(16384, 'x')}}},
        {"only bad cartridges", {{"a.rom", std::string(16384, 'x')}, {"b.MX1", odd_sized_cartridge()}}},
    };
    const std::vector<std::string> before = names_in(dir.path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.members.empty()) {
            ASSERT_TRUE(make_zip(dir.file("roms/bad.zip"), c.members));
        }
        game_settings("bad");
        EXPECT_FALSE(media_load_cartridge_zip("./roms/bad.zip"));
        EXPECT_EQ(names_in(dir.path), before);
        expect_untouched();
        std::filesystem::remove(dir.file("roms/bad.zip"));
    }
}

TEST_F(MediaLoad, ArchiveGivesTheFirstMemberThatIsACartridge) {
    load_hello();
    ASSERT_TRUE(make_zip(dir.file("roms/pack.zip"), {{"from_the_author.txt", "thanks for playing"},
                                                      {"broken.rom", std::string(16384, 'x')},
                                                      {"odd.mx1", odd_sized_cartridge()},
                                                      {"GAME.MX2", hello},
                                                      {"later.rom", std::string(16384, 'y')}}));
    ASSERT_TRUE(media_load_cartridge_zip("./roms/pack.zip"));
    EXPECT_STREQ(current_game_name(), "pack");
    EXPECT_STREQ(media.cart[0], "./roms/pack.zip");
    EXPECT_TRUE(cartridge_a_is(hello));
}

// The image is inflated in memory: nothing is written to the card, so an archive loads where no
// file can be made (a full card, or a name that is taken), and a rebuild does not need the archive.
TEST_F(MediaLoad, ArchiveLoadsWithoutWritingToTheCard) {
    load_hello();
    std::string other = hello;
    other[0x100] ^= 0x5A;  // another image, to tell the two apart
    ASSERT_TRUE(make_zip(dir.file("roms/pack.zip"), {{"game.rom", other}}));
    std::filesystem::create_directory(dir.file("unzip.tmp"));
    std::filesystem::create_symlink("/dev/full", dir.file("full"));
    const std::vector<std::string> before = names_in(dir.path);
    ASSERT_TRUE(media_load_cartridge_zip("./roms/pack.zip"));
    EXPECT_TRUE(cartridge_a_is(other));
    EXPECT_EQ(names_in(dir.path), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("unzip.tmp")));

    std::filesystem::remove(dir.file("roms/pack.zip"));
    settings.msx_version = 2;  // a new model: rebuilt around the image kept in memory
    media_rebuild();
    EXPECT_EQ(bios_version_of_slot0(), 2);
    EXPECT_TRUE(cartridge_a_is(other));
    EXPECT_STREQ(current_game_name(), "pack");
}

TEST_F(MediaLoad, CartridgeRefusalsLeaveTheRunningGame) {
    load_hello();
    std::filesystem::create_directory(dir.file("roms/folder.rom"));
    write_file(dir.file("roms/empty.rom"), "");
    write_file(dir.file("roms/text.rom"), "not a cartridge at all");
    write_file(dir.file("roms/noheader.rom"), std::string(32768, '\xC9'));
    write_file(dir.file("roms/odd.rom"), odd_sized_cartridge());
    write_file(dir.file("roms/huge.rom"), "AB" + std::string(CART_MAX_SIZE + CART_BLOCK_SIZE - 2, '\0'));
    // "AB" at 4000h needs a 32 or 64 KB image.
    write_file(dir.file("roms/linear.rom"), std::string(0x4000, '\0') + "AB" + std::string(0x2000 - 2, '\0'));
    const std::string too_long = "./roms/" + std::string(MEDIA_NAME_MAX, 'n') + ".rom";
    const char* cases[] = {
        "./roms/missing.rom", "./roms/", "./roms/folder.rom", "./roms/empty.rom", "./roms/text.rom",
        "./roms/noheader.rom", "./roms/odd.rom", "./roms/huge.rom", "./roms/linear.rom", too_long.c_str(), nullptr,
    };
    // Were the game's settings read, the refusal would show in them.
    for (const char* game : {"missing", "folder", "empty", "text", "noheader", "odd", "huge", "linear"})
        game_settings(game);
    for (const char* file : cases) {
        SCOPED_TRACE(file ? file : "(null)");
        EXPECT_FALSE(media_load_cartridge(file));
        expect_untouched();
    }
}

TEST_F(MediaLoad, RefusedCartridgeLeavesMsxDos2InItsSlot) {
    // On an MSX2 with a disk ROM, MSX-DOS 2 fills an empty cartridge slot A.
    std::string dos2(0x10000, '\0');
    dos2[0] = 'A';
    dos2[1] = 'B';
    write_file(dir.file("disk.rom"), std::string(0x4000, '\xC9'));
    write_file(dir.file("msxdos2.rom"), dos2);
    ASSERT_EQ(settings.msx_version, 1);
    machine_restart();
    ASSERT_TRUE(cartridge_a_is(dos2));
    write_file(dir.file("roms/bad.rom"), "not a cartridge at all");
    EXPECT_FALSE(media_load_cartridge("./roms/bad.rom"));
    EXPECT_TRUE(cartridge_a_is(dos2));
    EXPECT_STREQ(current_game_name(), "carta");
}

TEST_F(MediaLoad, DiskImageIsNamedAfterItsFile) {
    load_hello();
    write_file(dir.file("disk/Adventure.dsk"), std::string(737280, '\0'));
    game_settings("Adventure");
    ASSERT_TRUE(media_load_disk("./disk/Adventure.dsk", 1));
    EXPECT_TRUE(disk_present(1));
    EXPECT_STREQ(current_game_name(), "Adventure");
    EXPECT_EQ(settings.msx_view_fps, 1);
    EXPECT_TRUE(cartridge_a_is(hello));  // the machine keeps running with its cartridge
}

TEST_F(MediaLoad, DiskRefusalsKeepTheGameAndItsDisk) {
    load_hello();
    write_file(dir.file("disk/ok.dsk"), std::string(737280, '\0'));
    ASSERT_TRUE(media_load_disk("./disk/ok.dsk", 0));
    game_set_name("roms/s_hello.rom");
    game_settings("missing");
    game_settings("plain");
    game_settings("nothing");
    write_file(dir.file("disk/plain.dsz"), "not gzip");  // a compressed image must really be one
    std::filesystem::create_directory(dir.file("disk/folder.dsk"));
    ASSERT_TRUE(make_zip(dir.file("disk/nothing.zip"), {{"readme.txt", "no disk"}, {"odd.dsk", "short"}}));
    EXPECT_FALSE(media_load_disk("./disk/missing.dsk", 0));
    EXPECT_FALSE(media_load_disk("./disk/plain.dsz", 0));
    EXPECT_FALSE(media_load_disk("./disk/folder.dsk", 0));
    EXPECT_FALSE(media_load_disk_zip("./disk/nothing.zip", 0));
    EXPECT_FALSE(media_load_disk_zip("./disk/absent.zip", 0));
    EXPECT_FALSE(media_load_disk("./disk/ok.dsk", 2));
    EXPECT_FALSE(media_load_disk("./disk/ok.dsk", -1));
    EXPECT_FALSE(media_load_disk_zip("./disk/nothing.zip", 2));
    EXPECT_FALSE(media_load_disk(nullptr, 0));
    EXPECT_FALSE(media_load_disk_zip(nullptr, 0));
    EXPECT_TRUE(disk_present(0));
    EXPECT_FALSE(disk_write_protected(0));
    expect_untouched();
}

// A disk image out of an archive is read from memory and cannot be written; it stays in the
// drive through a rebuild for the game's model even with the archive gone.
TEST_F(MediaLoad, DiskImageOutOfAnArchive) {
    load_hello();
    std::string image(737280, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i / 512);
    ASSERT_TRUE(make_zip(dir.file("disk/Adventure.zip"),
                         {{"from_the_author.txt", "have fun"}, {"odd.dsk", "not whole sectors"}, {"DISK1.DSK", image},
                          {"disk2.dsk", std::string(737280, '\xE5')}}));
    write_file(dir.file("set/Adventure.set"), "msx_version=2\nmsx_view_fps=1\n");
    const std::vector<std::string> before = names_in(dir.path);
    ASSERT_TRUE(media_load_disk_zip("./disk/Adventure.zip", 1));
    EXPECT_EQ(names_in(dir.path), before);
    EXPECT_STREQ(current_game_name(), "Adventure");
    EXPECT_EQ(settings.msx_view_fps, 1);
    EXPECT_EQ(bios_version_of_slot0(), 2);
    EXPECT_TRUE(cartridge_a_is(hello));
    std::filesystem::remove(dir.file("disk/Adventure.zip"));
    ASSERT_TRUE(disk_present(1));
    EXPECT_TRUE(disk_write_protected(1));
    uint8_t sector[512];
    for (uint32_t n : {0u, 7u, 1439u}) {
        ASSERT_TRUE(disk_read_sector(1, n, sector)) << n;
        EXPECT_EQ(sector[0], uint8_t(n)) << n;
        EXPECT_EQ(sector[511], uint8_t(n)) << n;
    }
    EXPECT_FALSE(disk_read_sector(1, 1440, sector));
    EXPECT_FALSE(disk_write_sector(1, 7, sector));
    ASSERT_TRUE(disk_read_sector(1, 7, sector));
    EXPECT_EQ(sector[0], 7);
}

// The FM-PAC's memory (C-BIOS's music ROM in slot 3-3) belongs to the game: loading another
// game writes the last one's to "save/<game>.pac" (the directory made) and reads the new one's;
// an eject goes back to carta's. A game that changed nothing gets no file.
TEST_F(MediaLoad, EachGameHasItsOwnFmPacMemory) {
    std::filesystem::copy_file(POCKETMSX_CBIOS_DIR "/cbios_music.rom", dir.file("fmpac.rom"));
    // The memory's byte at 4000h, after writing `value` there when it is not negative.
    auto pac = [](int value) {
        mem_set_subslot_reg(uint8_t((mem.subslot_reg & 0xF3) | 0x0C));
        mem_set_slot_reg(uint8_t((mem.slot_reg & 0xF3) | 0x0C));
        mem_write(0x5FFE, 0x4D);
        mem_write(0x5FFF, 0x69);
        if (value >= 0) mem_write(0x4000, uint8_t(value));
        return mem_read(0x4000);
    };
    load_hello();
    EXPECT_EQ(pac(0x11), 0x11);
    write_file(dir.file("roms/other.rom"), hello);
    ASSERT_TRUE(media_load_cartridge("./roms/other.rom"));
    EXPECT_EQ(read_file(dir.file("save/s_hello.pac")).substr(0, 1), "\x11");
    EXPECT_EQ(pac(-1), 0x00);
    EXPECT_EQ(pac(0x22), 0x22);
    media_eject_cartridge();
    EXPECT_EQ(read_file(dir.file("save/other.pac")).substr(0, 1), "\x22");
    EXPECT_EQ(pac(-1), 0x00);
    ASSERT_TRUE(media_load_cartridge("./roms/s_hello.rom"));
    EXPECT_EQ(pac(-1), 0x11);
    EXPECT_FALSE(file_exists(dir.file("save/carta.pac")));
}

// ---- the game's model ----------------------------------------------------------------------------

// The MSX version byte of the main BIOS in slot 0: what model the machine was built as.
int bios_version() { return mem.slot_table[0][0][0] ? mem.slot_table[0][0][0][0x2D] : -1; }

TEST_F(MediaLoad, GameIsBuiltOnTheModelAndRamOfItsSettings) {
    enum Kind { CARTRIDGE, ARCHIVE, DISK };
    const struct {
        Kind kind;
        const char* game;
        const char* file;
        int version;
        uint32_t ram_pages;
    } cases[] = {
        {CARTRIDGE, "msx1game", "msx_version=0\nmsx_ram_pages=8\n", 0, 8},
        {ARCHIVE, "pluspack", "msx_version=2\n", 2, 16},
        {DISK, "plusdisk", "msx_version=2\nmsx_ram_pages=32\n", 2, 32},
        {CARTRIDGE, "msx2game", "msx_version=1\n", 1, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        write_file(dir.file("set/" + std::string(c.game) + ".set"), std::string(c.file) + "msx_view_fps=1\n");
        settings.msx_view_fps = 0;
        const std::string base = std::string("./") + (c.kind == DISK ? "disk/" : "roms/") + c.game;
        switch (c.kind) {
        case CARTRIDGE:
            write_file(dir.file(base.substr(2) + ".rom"), hello);
            ASSERT_TRUE(media_load_cartridge((base + ".rom").c_str()));
            break;
        case ARCHIVE:
            ASSERT_TRUE(make_zip(dir.file(base.substr(2) + ".zip"), {{"game.rom", hello}}));
            ASSERT_TRUE(media_load_cartridge_zip((base + ".zip").c_str()));
            break;
        case DISK:
            write_file(dir.file(base.substr(2) + ".dsk"), std::string(737280, '\0'));
            ASSERT_TRUE(media_load_disk((base + ".dsk").c_str(), 0));
            EXPECT_TRUE(disk_present(0));
            break;
        }
        EXPECT_STREQ(current_game_name(), c.game);
        EXPECT_EQ(settings.msx_version, c.version);
        EXPECT_EQ(bios_version(), c.version);
        EXPECT_EQ(mem.ram_pages, c.ram_pages);
        EXPECT_EQ(settings.msx_view_fps, 1);
        // The cartridge is in; a disk game runs with the cartridge loaded before it, also when
        // that one came out of an archive and the rebuild had to take it out again.
        EXPECT_TRUE(cartridge_a_is(hello));
        EXPECT_FALSE(file_exists(dir.file("unzip.tmp")));
    }
}

TEST_F(MediaLoad, GameWhoseModelCannotStartLeavesTheModelThatRan) {
    load_hello();
    std::filesystem::remove(dir.file("msx2p.rom"));
    write_file(dir.file("roms/plus.rom"), hello);
    write_file(dir.file("set/plus.set"), "msx_version=2\nmsx_view_fps=1\n");
    EXPECT_FALSE(media_load_cartridge("./roms/plus.rom"));
    expect_no_cartridge();
    EXPECT_EQ(settings.msx_version, 1);
    EXPECT_EQ(bios_version(), 1);
    EXPECT_EQ(mem.ram_pages, 16u);
}

TEST_F(MediaLoad, EjectGoesBackToTheGlobalSettings) {
    write_file(dir.file("set/carta.set"), "msx_version=2\nmsx_view_fps=1\n");
    write_file(dir.file("roms/msx1game.rom"), hello);
    write_file(dir.file("set/msx1game.set"), "msx_version=0\n");
    write_file(dir.file("disk/game.dsk"), std::string(737280, '\0'));
    write_file(dir.file("set/game.set"), "msx_version=0\n");
    ASSERT_TRUE(media_load_cartridge("./roms/msx1game.rom"));
    ASSERT_TRUE(media_load_disk("./disk/game.dsk", 1));
    ASSERT_EQ(bios_version(), 0);
    media_eject_cartridge();
    EXPECT_STREQ(current_game_name(), "carta");
    EXPECT_STREQ(media.cart[0], "");
    EXPECT_EQ(carts[0].rom, nullptr);
    EXPECT_FALSE(disk_present(1));
    EXPECT_EQ(settings.msx_version, 2);
    EXPECT_EQ(bios_version(), 2);
    EXPECT_EQ(settings.msx_view_fps, 1);
}

} // namespace
