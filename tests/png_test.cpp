// The front-end's PNG files and the save slots: thumbnails, pictures read back in every PNG
// flavour, damaged files, and the slot files of a game.

#include "frontend/display.h"
#include "frontend/game.h"
#include "frontend/png_file.h"
#include "frontend/save_slots.h"
#include "machine/memory_map.h"
#include "test_support.h"
#include "video/frame_output.h"
#include "video/vdp.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Pixels are packed row by row with no padding, w * h of them. Both sizes are widened before the
// multiplication.
UiSurface make(int w, int h, uint16_t fill) {
    UiSurface s;
    s.w = w;
    s.h = h;
    s.pixels.assign(size_t(w) * size_t(h), fill);
    return s;
}

// The stride is s.w and nothing checks the range, so x and y must lie inside the surface.
uint16_t at(const UiSurface& s, int x, int y) { return s.pixels[size_t(y) * size_t(s.w) + size_t(x)]; }

// Drops the low bits instead of rounding: grey 0x80 becomes 16, 32, 16, which packs to 0x8410. The
// colour checks below compare for equality, so the PNG reader has to reduce 8-bit samples in the
// same way.
uint16_t rgb565(unsigned r, unsigned g, unsigned b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// A varied picture in the ScreenBuffer.
void fill_screen_pattern() {
    // The sum is cut to 16 bits on purpose. As the value depends on both x and y, a wrong stride,
    // offset or scale in a thumbnail shows up as a mismatch.
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) screen_buffer[y * SCREEN_W + x] = uint16_t(x * 241 + y * 7919 + (x ^ y));
}

// Fixture pictures through libpng's simplified writer.
bool write_simplified(const std::string& path, png_uint_32 format, int w, int h, const void* buffer,
                      const void* colormap = nullptr, png_uint_32 colormap_entries = 0) {
    // libpng wants the structure zeroed and its version set before the call, hence the empty
    // braces.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = format;
    image.colormap_entries = colormap_entries;
    // The first 0 keeps 16-bit linear input at 16 bits in the file instead of converting it to 8.
    // The second is the row stride, where 0 tells libpng to take rows as tightly packed.
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, buffer, 0, colormap);
    png_image_free(&image);
    return ok != 0;
}

// Bit depth and colour type from a PNG's header.
int header_byte(const std::string& path, size_t at) {
    // The cast to uint8_t keeps bytes from 0x80 up positive, so -1 can only mean that the file is
    // too short.
    const std::string s = read_file(path);
    return s.size() > at ? uint8_t(s[at]) : -1;
}
// A PNG starts with an 8-byte signature, then the IHDR chunk's length and type (4 + 4) and the
// width and height (4 + 4). That puts the bit depth at offset 24 and the colour type at 25.
int bit_depth(const std::string& path) { return header_byte(path, 24); }
int colour_type(const std::string& path) { return header_byte(path, 25); }

class PngFiles : public testing::Test {
protected:
    // Must stay declared before cwd, which is built from its path. Members are destroyed in
    // reverse order, so cwd ends while the directory object still exists.
    TempDir dir;
    ScopedCwd cwd{dir.path};
};

} // namespace

TEST_F(PngFiles, ThumbnailRoundTripsToTheSamePixels) {
    fill_screen_pattern();
    UiSurface thumb;  // no size yet: the writer gives it one
    ASSERT_TRUE(thumbnail_write(thumb, dir.file("t.png").c_str()));
    ASSERT_EQ(thumb.w, UI_THUMB_W);
    ASSERT_EQ(thumb.h, UI_THUMB_H);
    EXPECT_FALSE(file_exists(dir.file("t.png.tmp")));
    // The thumbnail takes every second pixel of every second row with no averaging: thumbnail (10,
    // 20) is screen column 20 of row 40.
    for (int y = 0; y < UI_THUMB_H; ++y)
        for (int x = 0; x < UI_THUMB_W; ++x) ASSERT_EQ(at(thumb, x, y), screen_buffer[2 * y * SCREEN_W + 2 * x]);

    // The reader draws into a surface that already has its size, unlike thumbnail_write, so this
    // one is allocated first. Equality then needs the 5 and 6 bit channels to survive the trip
    // through 8 bits unchanged.
    UiSurface back = make(UI_THUMB_W, UI_THUMB_H, 0);
    ASSERT_TRUE(png_read_into(back, dir.file("t.png").c_str()));
    EXPECT_EQ(back.pixels, thumb.pixels);
}

TEST_F(PngFiles, ThumbnailReplacesTheOldFile) {
    fill_screen_pattern();
    UiSurface thumb;
    ASSERT_TRUE(thumbnail_write(thumb, dir.file("t.png").c_str()));
    // The pattern has 0 at (0, 0), so finding 0xF800 there proves that the second write replaced
    // the first.
    for (uint16_t& p : screen_buffer) p = 0xF800;
    ASSERT_TRUE(thumbnail_write(thumb, dir.file("t.png").c_str()));
    UiSurface back = make(UI_THUMB_W, UI_THUMB_H, 0);
    ASSERT_TRUE(png_read_into(back, dir.file("t.png").c_str()));
    EXPECT_EQ(at(back, 0, 0), 0xF800);
    EXPECT_EQ(at(back, 135, 113), 0xF800);
}

TEST_F(PngFiles, FailedWriteKeepsTheOldFile) {
    write_file(dir.file("keep.png"), "old");
    // A directory of that name cannot be opened as a file for writing, so the write fails before
    // the real name is touched.
    ASSERT_EQ(mkdir(dir.file("keep.png.tmp").c_str(), 0755), 0);  // the temporary file cannot be made
    const UiSurface s = make(10, 10, 0x1234);
    EXPECT_FALSE(png_write_surface(s, dir.file("keep.png").c_str()));
    EXPECT_EQ(read_file(dir.file("keep.png")), "old");
}

TEST_F(PngFiles, TooWidePictureIsRefusedForAThumbnail) {
    // Only the width is too large: a height of 100 is accepted in the next test.
    ASSERT_TRUE(png_write_surface(make(140, 100, 0x07E0), dir.file("wide.png").c_str()));
    UiSurface thumb = make(UI_THUMB_W, UI_THUMB_H, 0x1111);
    EXPECT_FALSE(png_read_into(thumb, dir.file("wide.png").c_str()));
    // A refusal must leave the surface as it was, so a caller can keep showing what it had.
    for (uint16_t p : thumb.pixels) ASSERT_EQ(p, 0x1111);
}

TEST_F(PngFiles, SmallerPictureIsDrawnTopLeft) {
    ASSERT_TRUE(png_write_surface(make(100, 100, 0x07E0), dir.file("small.png").c_str()));
    ASSERT_EQ(bit_depth(dir.file("small.png")), 8);
    ASSERT_EQ(colour_type(dir.file("small.png")), PNG_COLOR_TYPE_RGB);
    UiSurface thumb = make(UI_THUMB_W, UI_THUMB_H, 0x1111);
    ASSERT_TRUE(png_read_into(thumb, dir.file("small.png").c_str()));
    // The picture is neither scaled nor centred, and the rest is not cleared: (99, 99) is green
    // while (100, 0) keeps the old 0x1111.
    for (int y = 0; y < UI_THUMB_H; ++y)
        for (int x = 0; x < UI_THUMB_W; ++x)
            ASSERT_EQ(at(thumb, x, y), (x < 100 && y < 100) ? 0x07E0 : 0x1111) << x << "," << y;
}

TEST_F(PngFiles, PalettePictureIsAccepted) {
    // Three entries of three bytes: red, green, blue. With so few entries libpng stores the
    // indices in less than a byte each, so the reader has to unpack them as well as look them up.
    const uint8_t colormap[3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::vector<uint8_t> index(8 * 4);
    for (size_t i = 0; i < index.size(); ++i) index[i] = uint8_t(i % 3);
    ASSERT_TRUE(write_simplified(dir.file("pal.png"), PNG_FORMAT_RGB_COLORMAP, 8, 4, index.data(), colormap, 3));
    ASSERT_EQ(colour_type(dir.file("pal.png")), PNG_COLOR_TYPE_PALETTE);
    UiSurface s = make(UI_THUMB_W, UI_THUMB_H, 0);
    ASSERT_TRUE(png_read_into(s, dir.file("pal.png").c_str()));
    EXPECT_EQ(at(s, 0, 0), rgb565(255, 0, 0));
    EXPECT_EQ(at(s, 1, 0), rgb565(0, 255, 0));
    EXPECT_EQ(at(s, 2, 0), rgb565(0, 0, 255));
    // Index 3 % 3 is 0 again, so the fourth pixel is red once more.
    EXPECT_EQ(at(s, 3, 0), rgb565(255, 0, 0));
}

TEST_F(PngFiles, SixteenBitPictureIsAccepted) {
    // Only 0 and 0xFFFF are used because the samples are linear light: a gamma conversion leaves
    // both ends where they are, so the expected colours do not depend on it.
    std::vector<uint16_t> rgb(4 * 2 * 3, 0);
    for (int i = 0; i < 3; ++i) rgb[size_t(i)] = 0xFFFF;  // pixel (0, 0) white, the rest black
    rgb[3 * 1 + 0] = 0xFFFF;                              // pixel (1, 0) red
    ASSERT_TRUE(write_simplified(dir.file("deep.png"), PNG_FORMAT_LINEAR_RGB, 4, 2, rgb.data()));
    ASSERT_EQ(bit_depth(dir.file("deep.png")), 16);
    UiSurface s = make(UI_THUMB_W, UI_THUMB_H, 0x1111);
    ASSERT_TRUE(png_read_into(s, dir.file("deep.png").c_str()));
    EXPECT_EQ(at(s, 0, 0), 0xFFFF);
    EXPECT_EQ(at(s, 1, 0), 0xF800);
    EXPECT_EQ(at(s, 2, 0), 0x0000);
    EXPECT_EQ(at(s, 3, 1), 0x0000);
    // Column 4 is the first one outside the 4-pixel-wide picture and keeps the fill.
    EXPECT_EQ(at(s, 4, 0), 0x1111);
}

TEST_F(PngFiles, GreyPicturesAreAccepted) {
    // Two rows of two pixels, so the third byte is (0, 1). The single sample must be copied to all
    // three channels: 0x40 gives 0x4208.
    const uint8_t grey[4] = {0x80, 0xFF, 0x00, 0x40};
    ASSERT_TRUE(write_simplified(dir.file("g.png"), PNG_FORMAT_GRAY, 2, 2, grey));
    ASSERT_EQ(colour_type(dir.file("g.png")), PNG_COLOR_TYPE_GRAY);
    UiSurface s = make(UI_THUMB_W, UI_THUMB_H, 0);
    ASSERT_TRUE(png_read_into(s, dir.file("g.png").c_str()));
    EXPECT_EQ(at(s, 0, 0), rgb565(0x80, 0x80, 0x80));
    EXPECT_EQ(at(s, 1, 0), 0xFFFF);
    EXPECT_EQ(at(s, 0, 1), 0x0000);
    EXPECT_EQ(at(s, 1, 1), rgb565(0x40, 0x40, 0x40));

    // Grey and alpha alternate, so this is two opaque pixels. The second comes out white only if
    // the reader steps two bytes per pixel.
    const uint8_t grey_alpha[4] = {0x80, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(write_simplified(dir.file("ga.png"), PNG_FORMAT_GA, 2, 1, grey_alpha));
    ASSERT_EQ(colour_type(dir.file("ga.png")), PNG_COLOR_TYPE_GRAY_ALPHA);
    UiSurface t = make(UI_THUMB_W, UI_THUMB_H, 0);
    ASSERT_TRUE(png_read_into(t, dir.file("ga.png").c_str()));
    EXPECT_EQ(at(t, 0, 0), rgb565(0x80, 0x80, 0x80));
    EXPECT_EQ(at(t, 1, 0), 0xFFFF);
}

TEST_F(PngFiles, RgbaPictureIsAcceptedWithAlphaIgnored) {
    // Four bytes per pixel: the first has alpha 0, the second starts at byte 4 and is opaque red.
    const uint8_t rgba[8] = {0x10, 0x80, 0xF0, 0x00, 0xFF, 0x00, 0x00, 0xFF};
    ASSERT_TRUE(write_simplified(dir.file("a.png"), PNG_FORMAT_RGBA, 2, 1, rgba));
    UiSurface s = make(UI_THUMB_W, UI_THUMB_H, 0);
    ASSERT_TRUE(png_read_into(s, dir.file("a.png").c_str()));
    EXPECT_EQ(at(s, 1, 0), 0xF800);
}

TEST_F(PngFiles, DamagedPicturesAreRefusedWithoutACrash) {
    fill_screen_pattern();
    UiSurface thumb;
    ASSERT_TRUE(thumbnail_write(thumb, dir.file("t.png").c_str()));
    const std::string whole = read_file(dir.file("t.png"));
    // Half of more than 100 bytes reaches past the 33 bytes of signature and IHDR, so the
    // truncated file still has a whole header and fails later, in its data.
    ASSERT_GT(whole.size(), 100u);
    write_file(dir.file("truncated.png"), whole.substr(0, whole.size() / 2));
    // The signature is right, so this gets past a signature check and fails at the first chunk.
    // The three bytes of short.png cannot even fill the signature.
    write_file(dir.file("garbage.png"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x5A'));
    write_file(dir.file("text.png"), "this is no picture at all");
    write_file(dir.file("short.png"), "\x89PN");

    UiSurface s = make(UI_THUMB_W, UI_THUMB_H, 0x2222);
    EXPECT_FALSE(png_read_into(s, dir.file("truncated.png").c_str()));
    EXPECT_FALSE(png_read_into(s, dir.file("garbage.png").c_str()));
    EXPECT_FALSE(png_read_into(s, dir.file("text.png").c_str()));
    EXPECT_FALSE(png_read_into(s, dir.file("short.png").c_str()));
    EXPECT_FALSE(png_read_into(s, dir.file("missing.png").c_str()));
    // The truncated file may yield good rows before it fails, so the reader must not draw any
    // until the whole picture has been decoded.
    for (uint16_t p : s.pixels) ASSERT_EQ(p, 0x2222);
    // The reader still works after the refusals.
    EXPECT_TRUE(png_read_into(s, dir.file("t.png").c_str()));
}

// ---- save slots --------------------------------------------------------------------------------

namespace {

// Lends the global machine state small buffers of its own, so that slot_save has memory to write
// out. The slot paths start with ./save, which is the temporary directory because PngFiles has
// already changed into it.
class Slots : public PngFiles {
protected:
    std::vector<uint8_t> ram = std::vector<uint8_t>(4 * MEM_BLOCK_SIZE, 0x5A);
    std::vector<uint8_t> vram = std::vector<uint8_t>(MEM_BLOCK_SIZE, 0xA5);
    uint8_t* old_ram = nullptr;
    uint32_t old_ram_pages = 0;
    uint8_t* old_vram = nullptr;
    uint32_t old_vram_pages = 0;

    void SetUp() override {
        ASSERT_EQ(mkdir(dir.file("save").c_str(), 0755), 0);
        // Taken before mem_attach_ram overwrites them. TearDown needs the page counts as well as
        // the pointers.
        old_ram = mem.ram;
        old_ram_pages = mem.ram_pages;
        old_vram = vdp.vram;
        old_vram_pages = vdp.vram_pages;
        // Enough of a machine for a snapshot to be written.
        mem_attach_ram(ram.data(), 4);
        vdp.vram = vram.data();
        vdp.vram_pages = 1;
        // Comes after the directory is made, because changing the name also refreshes the slots,
        // as RescanFollowsTheGame shows. This clears what an earlier test left in save_slots.
        game_set_name("");
        fill_screen_pattern();
    }
    void TearDown() override {
        // The globals must stop pointing at ram and vram here, since both vectors die with the
        // fixture.
        mem_attach_ram(old_ram, old_ram_pages);
        vdp.vram = old_vram;
        vdp.vram_pages = old_vram_pages;
        game_set_name("");
    }
};

} // namespace

TEST_F(Slots, FilesAreNamedAfterTheGame) {
    EXPECT_EQ(slot_snapshot_path(0), "./save/sav_carta_0.sta");
    EXPECT_EQ(slot_thumbnail_path(3), "./save/sav_carta_3.png");
    game_set_name("roms/knightmare");
    // Only the last part of the game's path goes into the file name. Slots run from 0 to 4, so 5
    // gets an empty path.
    EXPECT_EQ(slot_snapshot_path(4), "./save/sav_knightmare_4.sta");
    EXPECT_EQ(slot_snapshot_path(5), "");
}

TEST_F(Slots, SlotFiveFails) {
    // Zero means success for save, load and delete. 5 is the first number past the end and -1 lies
    // below the start, so the range has to be checked on both sides before save_slots is indexed.
    EXPECT_NE(slot_save(5), 0);
    EXPECT_NE(slot_load(5), 0);
    EXPECT_NE(slot_delete(5), 0);
    EXPECT_FALSE(slot_in_use(5));
    EXPECT_NE(slot_save(-1), 0);
    EXPECT_FALSE(slot_in_use(-1));
}

TEST_F(Slots, SaveWritesSnapshotAndThumbnail) {
    ASSERT_EQ(slot_save(0), 0);
    EXPECT_TRUE(file_exists(dir.file("save/sav_carta_0.sta")));
    EXPECT_TRUE(file_exists(dir.file("save/sav_carta_0.png")));
    EXPECT_FALSE(file_exists(dir.file("save/sav_carta_0.png.tmp")));
    EXPECT_TRUE(slot_in_use(0));
    EXPECT_TRUE(save_slots[0].has_thumbnail);
    // Thumbnail (10, 20) comes from screen row 2 * 20 and column 2 * 10.
    EXPECT_EQ(at(*save_slots[0].thumbnail, 10, 20), screen_buffer[40 * SCREEN_W + 20]);
    EXPECT_FALSE(slot_in_use(1));
}

TEST_F(Slots, RescanFollowsTheGame) {
    ASSERT_EQ(slot_save(2), 0);
    // A copy, not a reference, because the slot's own pixels are wiped below.
    const std::vector<uint16_t> saved = save_slots[2].thumbnail->pixels;
    game_set_name("roms/other");
    for (int n = 0; n < SAVE_SLOT_COUNT; ++n) {
        EXPECT_FALSE(slot_in_use(n)) << n;
        EXPECT_FALSE(save_slots[n].has_thumbnail) << n;
    }
    // With the pixels zeroed, the last comparison can only hold if the picture was read from its
    // file again. The surface remains allocated even while has_thumbnail is false.
    for (uint16_t& p : save_slots[2].thumbnail->pixels) p = 0;
    game_set_name("");
    EXPECT_TRUE(slot_in_use(2));
    EXPECT_TRUE(save_slots[2].has_thumbnail);
    EXPECT_EQ(save_slots[2].thumbnail->pixels, saved);
}

TEST_F(Slots, OversizedThumbnailLeavesTheSlotWithoutPicture) {
    // One byte is enough: a slot counts as in use when its snapshot file exists, without the
    // contents being examined.
    write_file(dir.file("save/sav_carta_1.sta"), "x");
    ASSERT_TRUE(png_write_surface(make(140, 100, 0x07E0), dir.file("save/sav_carta_1.png").c_str()));
    write_file(dir.file("save/sav_carta_3.sta"), "x");
    write_file(dir.file("save/sav_carta_3.png"), "damaged");
    // The files were written behind the front-end's back, so the slots have to be told to look
    // again.
    slot_rescan();
    EXPECT_TRUE(slot_in_use(1));
    EXPECT_FALSE(save_slots[1].has_thumbnail);
    EXPECT_TRUE(slot_in_use(3));
    EXPECT_FALSE(save_slots[3].has_thumbnail);
}

TEST_F(Slots, DeleteRemovesTheFiles) {
    ASSERT_EQ(slot_save(0), 0);
    ASSERT_EQ(slot_save(1), 0);
    // Deleting must update the slot in memory too, since no rescan follows.
    EXPECT_EQ(slot_delete(1), 0);
    EXPECT_FALSE(file_exists(dir.file("save/sav_carta_1.sta")));
    EXPECT_FALSE(file_exists(dir.file("save/sav_carta_1.png")));
    EXPECT_FALSE(slot_in_use(1));
    EXPECT_FALSE(save_slots[1].has_thumbnail);
    // Slot 0 keeps its picture file, but shows no picture.
    EXPECT_EQ(slot_delete(0), 0);
    EXPECT_FALSE(file_exists(dir.file("save/sav_carta_0.sta")));
    EXPECT_FALSE(slot_in_use(0));
    EXPECT_FALSE(save_slots[0].has_thumbnail);
    // Nothing left to remove.
    EXPECT_NE(slot_delete(0), 0);
}

TEST_F(Slots, SaveFailsWithoutTheSaveDirectory) {
    game_set_name("roms/nodir");
    // rmdir only removes an empty directory, so this has to come before any save.
    ASSERT_EQ(rmdir(dir.file("save").c_str()), 0);
    EXPECT_NE(slot_save(0), 0);
    EXPECT_FALSE(slot_in_use(0));
    EXPECT_FALSE(save_slots[0].has_thumbnail);
}

TEST_F(Slots, LoadOfAMissingSnapshotFails) { EXPECT_NE(slot_load(4), 0); }

TEST_F(Slots, GamesWithLongFileNamesSaveAndLoad) {
    std::string accented;
    for (int i = 0; i < 125; ++i) accented += "\xC3\xA9";  // 250 bytes of UTF-8
    // With "sav_" and "_3.sta" around it, a 250-byte name makes 260 bytes, over the usual limit of
    // 255 for one file name. The accented name has two bytes per character, so a cut at an odd
    // byte would split one.
    for (const std::string& name : {std::string(240, 'a'), std::string(250, 'b'), accented}) {
        game_set_name(("roms/" + name + ".rom").c_str());
        const std::string snapshot = slot_snapshot_path(3);
        ASSERT_EQ(slot_save(3), 0) << name.size();
        EXPECT_TRUE(file_exists(snapshot));
        EXPECT_TRUE(file_exists(slot_thumbnail_path(3)));
        EXPECT_EQ(slot_load(3), 0) << name.size();
        // Found again when the game comes back.
        game_set_name("");
        // The shortened name must come out the same each time, or the files saved above would not
        // be found.
        game_set_name(("roms/" + name + ".rom").c_str());
        EXPECT_TRUE(slot_in_use(3));
        EXPECT_TRUE(save_slots[3].has_thumbnail);
    }
}

TEST_F(Slots, NewSnapshotNeverKeepsTheOldPicture) {
    ASSERT_EQ(slot_save(1), 0);
    const std::string picture = dir.file("save/sav_carta_1.png");
    const std::string old_picture = read_file(picture);
    // The new picture cannot be written (its temporary name is taken), as when the program is
    // stopped between the snapshot and its picture: the slot must show no picture rather than
    // the old one.
    for (uint16_t& p : screen_buffer) p = uint16_t(~p);
    // create_directory returns true only for a directory it has just made, so this also checks
    // that the first save left no temporary file.
    ASSERT_TRUE(std::filesystem::create_directory(picture + ".tmp"));
    // The snapshot is what counts: the save succeeds although its picture could not be written.
    EXPECT_EQ(slot_save(1), 0);
    EXPECT_FALSE(save_slots[1].has_thumbnail);
    EXPECT_FALSE(file_exists(picture));
    // Reads the state back from disk, to show that the old picture is not merely hidden in memory.
    slot_rescan();
    EXPECT_TRUE(slot_in_use(1));
    EXPECT_FALSE(save_slots[1].has_thumbnail);
    // Once it can be written, the picture is the new one.
    std::filesystem::remove(picture + ".tmp");
    ASSERT_EQ(slot_save(1), 0);
    EXPECT_TRUE(save_slots[1].has_thumbnail);
    EXPECT_NE(read_file(picture), old_picture);
}

TEST_F(Slots, PictureThatCannotBeRemovedRefusesTheSave) {
    ASSERT_EQ(slot_save(2), 0);
    const std::string snapshot = read_file(dir.file("save/sav_carta_2.sta"));
    // The file has to go first so that a directory can take its name. The entry x inside keeps
    // that directory from being empty, and so from being removed by a plain remove.
    ASSERT_EQ(std::remove(dir.file("save/sav_carta_2.png").c_str()), 0);
    // A directory where the picture goes: it would outlive a new snapshot.
    std::filesystem::create_directories(dir.file("save/sav_carta_2.png/x"));
    // Changes the machine's memory, so that a snapshot written now would differ from the one kept
    // above.
    ram[0] ^= 0xFF;
    EXPECT_NE(slot_save(2), 0);
    // The old picture must therefore be dealt with before the snapshot is opened: a refused save
    // leaves the earlier snapshot byte for byte as it was.
    EXPECT_EQ(read_file(dir.file("save/sav_carta_2.sta")), snapshot);
}
