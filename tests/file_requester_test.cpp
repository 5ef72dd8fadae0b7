// The file requester, through scripted runs of the whole program: "Load Rom" in the main menu
// (selected at start, about 1050 ms of virtual time in) opens it on ./roms/.
#include "platform/png_io.h"
#include "scripted_run.h"
#include "test_support.h"
#include "zip_fixture.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The macro must expand to a string literal, as it is joined to the next one at compile time. The
// sample may be absent; Loading then skips its tests.
const std::string HELLO_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";

// Rows are 10 pixels high and start at y = 15, so 20 rows end at y = 215.
constexpr int LIST_ROWS = 20;
constexpr int THUMB_X = 170, THUMB_Y = 115, THUMB_W = 136, THUMB_H = 114;

// ---- reading the screen off a screenshot -------------------------------------------------------

// The list row drawn in the selection colour, -1 when none is.
int highlighted_row(const PlatPicture& p) {
    // Row 3, for example, is searched from y = 45 to 55. The search stops at x = 170, where the
    // thumbnail and keyboard areas begin, and one stray cyan pixel is not enough.
    for (int r = 0; r < LIST_ROWS; ++r)
        if (cyan_pixels(p, 0, 15 + 10 * r, 170, 25 + 10 * r) >= 2) return r;
    return -1;
}

// Whether list row r holds an entry (grey, or cyan when highlighted).
bool row_used(const PlatPicture& p, int r) {
    const int y = 15 + 10 * r;
    return pixels_like(p, 0, y, 170, y + 10, 128, 128, 128) >= 2 || cyan_pixels(p, 0, y, 170, y + 10) >= 2;
}

// Counts from the top and stops at the first empty row, so it relies on the list being drawn
// without gaps.
int used_rows(const PlatPicture& p) {
    int n = 0;
    while (n < LIST_ROWS && row_used(p, n)) ++n;
    return n;
}

// Whether the middle of the thumbnail area has the colour.
bool thumbnail_is(const PlatPicture& p, int r, int g, int b) {
    // The centre is (170 + 68, 115 + 57) = (238, 172). In a picture 320 wide that is pixel 172 *
    // 320 + 238 = 55278, and its three bytes start at 165834.
    return near(&p.rgb[size_t((THUMB_Y + THUMB_H / 2) * p.w + THUMB_X + THUMB_W / 2) * 3], Rgb{r, g, b});
}

// Yellow pixels of the comment line at the bottom.
int comment_pixels(const PlatPicture& p) { return pixels_like(p, 0, 228, 320, 240, 255, 255, 0); }
int red_pixels(const PlatPicture& p, int x0, int y0, int x1, int y1) {
    return pixels_like(p, x0, y0, x1, y1, 255, 0, 0);
}

// The main menu's status message area and its "Load Rom" row.
int info_message(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, 255, 255, 0); }
// Success and failure messages share one place on the screen, so the colour alone tells them
// apart: yellow for success, red for failure.
int failure_message(const PlatPicture& p) { return pixels_like(p, 120, 100, 300, 110, 255, 0, 0); }
bool load_rom_selected(const PlatPicture& p) { return cyan_pixels(p, 10, 95, 100, 104) > 20; }

bool same_picture(const PlatPicture& a, const PlatPicture& b) { return same_area(a, b, 0, 0, 320, 240); }

// ---- setting up the working directory ----------------------------------------------------------

uint16_t rgb565(int r, int g, int b) { return uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)); }

// A failed ASSERT returns from this helper but does not stop the calling test. The last argument
// of the PNG call is the row length in pixels; rows are packed, so it equals the width.
void write_solid_png(const std::string& path, int w, int h, uint16_t colour) {
    std::vector<uint16_t> px(size_t(w) * h, colour);
    ASSERT_TRUE(png_write_rgb565(path.c_str(), px.data(), w, h, w)) << path;
}

// press() and shot() add steps to a script at given virtual times, and go() runs the program with
// it until the given end. Pictures can therefore be read only after go(), and a test that calls
// go() again writes its next script from the start.
struct Requester : ScriptedRun {
    Requester() : ScriptedRun({"save", "roms", "txt"}) {}
    void touch(const std::string& name, const std::string& content = "x") { write_file(dir.file(name), content); }
    // The requester is open from about 1300 ms on.
    static constexpr int OPEN = 1200;
    // Input meant for the list starts here, 300 ms after the press that opens it, so that the
    // first key does not reach the main menu.
    static constexpr int FIRST = 1500;
};

// ---- the listing ---------------------------------------------------------------------------------

TEST_F(Requester, ListsParentThenDirectoriesThenFilesCaseBlind) {
    fs::create_directories(dir.file("roms/games"));
    touch("roms/b.rom");
    touch("roms/A.rom");
    touch("roms/c.zip");
    touch("roms/notes.txt");
    // Each game gets a thumbnail of its own colour; letter case does not matter in the names.
    write_solid_png(dir.file("save/sav_A_0.png"), THUMB_W, THUMB_H, rgb565(255, 0, 0));
    // Thumbnails are found by the name without its extension, between "sav_" and a number that
    // need not be 0. The colour here is 0xFC << 3 = 0x07E0.
    write_solid_png(dir.file("save/sav_b_3.png"), THUMB_W, THUMB_H, rgb565(0, 255, 0));
    write_solid_png(dir.file("save/SAV_C_1.PNG"), THUMB_W, THUMB_H, rgb565(0, 0, 255));
    touch("txt/b.txt", "the second game, a line long enough to be cut somewhere past the end\nmore\n");

    press("A", OPEN);
    shot(FIRST - 100, "row0.png");
    int t = FIRST;
    // Steps are 200 ms apart and each shot comes 150 ms after its press, before the next one. The
    // loop leaves t at 1500 + 5 * 200 = 2500.
    for (int i = 1; i <= 5; ++i) {  // the fifth DOWN stays on the last entry
        press("DOWN", t);
        shot(t + 150, "down" + std::to_string(i) + ".png");
        t += 200;
    }
    press("UP", t);
    shot(t + 150, "up.png");
    press("Y", t + 200);
    shot(t + 400, "menu.png");
    // The run ends 200 ms after the last shot, so that the shot is still taken. Its status is
    // checked before any picture is read.
    const RunResult r = go(t + 600);
    ASSERT_EQ(r.status, 0) << r.err;

    const PlatPicture row0 = picture("row0.png");
    EXPECT_EQ(highlighted_row(row0), 0) << "..";
    EXPECT_EQ(used_rows(row0), 5) << ".., games/, A.rom, b.rom, c.zip; notes.txt is not listed";
    EXPECT_EQ(highlighted_row(picture("down1.png")), 1);
    EXPECT_EQ(highlighted_row(picture("down2.png")), 2);
    EXPECT_EQ(highlighted_row(picture("down3.png")), 3);
    EXPECT_EQ(highlighted_row(picture("down4.png")), 4);
    EXPECT_EQ(highlighted_row(picture("down5.png")), 4);
    EXPECT_EQ(highlighted_row(picture("up.png")), 3);

    // Directories show no thumbnail: the help picture stays there.
    EXPECT_TRUE(same_area(row0, picture("down1.png"), THUMB_X, THUMB_Y, THUMB_X + THUMB_W, THUMB_Y + THUMB_H));
    EXPECT_TRUE(thumbnail_is(picture("down2.png"), 255, 0, 0)) << "A.rom";
    EXPECT_TRUE(thumbnail_is(picture("down3.png"), 0, 255, 0)) << "b.rom";
    EXPECT_TRUE(thumbnail_is(picture("down4.png"), 0, 0, 255)) << "c.zip";
    EXPECT_TRUE(thumbnail_is(picture("up.png"), 0, 255, 0)) << "b.rom again";

    // Only b has a comment; its first line is shown, cut.
    EXPECT_EQ(comment_pixels(picture("down2.png")), 0);
    const int comment = comment_pixels(picture("down3.png"));
    EXPECT_GT(comment, 100);
    EXPECT_EQ(comment_pixels(picture("down4.png")), 0);
    // Nothing of the comment reaches past the 51 characters (x = 10 + 6 * 51).
    EXPECT_EQ(pixels_like(picture("down3.png"), 10 + 6 * 51, 228, 320, 240, 255, 255, 0), 0);
    // Characters 45 to 49 (x = 280 to 310) do hold text. Together with the check above this pins
    // the cut from both sides: the line is neither too long nor cut much too early.
    EXPECT_GT(pixels_like(picture("down3.png"), 10 + 6 * 45, 228, 10 + 6 * 50, 240, 255, 255, 0), 0);

    EXPECT_TRUE(load_rom_selected(picture("menu.png")));
}

TEST_F(Requester, RepeatedRightAndLeftScrollTheList) {
    // 30 files and ".." make 31 entries, with indexes 0 to 30.
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "roms/f%02d.rom", i);
        touch(name);
    }
    press("A", OPEN);
    // presses() returns the time for the next step, so t - 50 still shows the result of the last
    // RIGHT. A step of 10 from index 20 lands exactly on index 30.
    int t = presses("RIGHT", 3, FIRST);  // 0 -> 10 -> 20 -> 30 (the last of 31)
    shot(t - 50, "last.png");
    press("LEFT", t);                    // 20, with the same rows shown
    shot(t + 150, "left.png");
    // The trigger is held until t + 600, so RIGHT at t + 300 falls inside the hold. Y waits until
    // t + 800, when the trigger is up again.
    press("LTRIGGER", t + 200, 400);
    press("RIGHT", t + 300);             // RIGHT with LTRIGGER is not "exactly RIGHT"
    shot(t + 500, "notright.png");
    press("Y", t + 800);
    const RunResult r = go(t + 1100);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture last = picture("last.png");
    // With index 30 on row 19, the first row shown is entry 11. LEFT goes to index 20 without
    // scrolling, which is row 20 - 11 = 9.
    EXPECT_EQ(highlighted_row(last), 19);
    EXPECT_EQ(used_rows(last), 20);
    EXPECT_EQ(highlighted_row(picture("left.png")), 9);
    EXPECT_EQ(highlighted_row(picture("notright.png")), 9);
}

TEST_F(Requester, AutoRepeatStartsAfter300msThenEvery150ms) {
    // 19 files and ".." fill the 20 rows exactly. Nothing scrolls, so the highlighted row equals
    // the number of moves.
    for (int i = 0; i < 19; ++i) touch("roms/g" + std::to_string(10 + i) + ".rom");
    const struct {
        int hold;
        int min_moved, max_moved;
    } cases[] = {
        {120, 1, 1},
        {250, 1, 1},
        {1000, 5, 6},  // at +300, +450, +600, +750 and +900 ms
    };
    // Each hold time gets a run of its own, and held.png is overwritten each time. The trace adds
    // the hold time to any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold);
        press("A", OPEN);
        press("DOWN", FIRST, c.hold);
        // Taken after the longest hold, 1000 ms, has ended, so no repeat can still follow.
        shot(FIRST + 1100, "held.png");
        press("Y", FIRST + 1200);
        const RunResult r = go(FIRST + 1500);
        ASSERT_EQ(r.status, 0) << r.err;
        const int moved = highlighted_row(picture("held.png"));
        // For 1000 ms the press itself gives one move and the five repeats give five more, 6 in
        // all. The lower bound accepts one repeat fewer.
        EXPECT_GE(moved, c.min_moved);
        EXPECT_LE(moved, c.max_moved);
    }
}

// ---- directories ---------------------------------------------------------------------------------

TEST_F(Requester, GoingUpHighlightsTheDirectoryJustLeft) {
    fs::create_directories(dir.file("roms/alpha"));
    fs::create_directories(dir.file("roms/games"));
    touch("roms/games/x.rom");
    touch("roms/games/y.rom");
    touch("roms/z.rom");
    // In ./ there is no "..": directories (those of the run directory, as they are before the run)
    // first, then the system ROMs. roms/ will be highlighted, with three rows above it when the list
    // allows.
    std::vector<std::string> dirs;
    int files = 0;
    // The expected row is worked out from the real directory, because what else the run directory
    // holds is not fixed here. The filter follows the listing's rules: hidden names are left out
    // and directories are kept whatever their name.
    for (const auto& e : fs::directory_iterator(dir.path)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.') continue;
        if (e.is_directory()) {
            // Folding to one case makes the plain std::sort below order the names case-blind, as
            // the list does.
            std::string upper = name;
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            dirs.push_back(upper);
        } else {
            const std::string ext = e.path().extension().string();
            // The comparison adds 1 or 0. Files are just counted: they come after the directories,
            // so they affect the scroll limit but not the index of roms/.
            files += ext == ".rom" || ext == ".mx1" || ext == ".mx2" || ext == ".zip";
        }
    }
    std::sort(dirs.begin(), dirs.end());
    const int index = int(std::find(dirs.begin(), dirs.end(), "ROMS") - dirs.begin());
    const int count = int(dirs.size()) + files;
    // First entry shown. With index 12 of 40 entries it is 9, which puts roms/ on row 3; with
    // index 2 it would be -1 and becomes 0. The inner max keeps the upper limit from going below 0
    // in a short list, which std::clamp does not allow.
    const int first = std::clamp(index - 3, 0, std::max(0, count - LIST_ROWS));
    press("A", OPEN);
    press("DOWN", FIRST);
    press("DOWN", FIRST + 200);  // games/
    press("A", FIRST + 400);
    shot(FIRST + 550, "inside.png");
    // X goes up from any entry, here from ".." inside games/.
    press("X", FIRST + 600);
    shot(FIRST + 750, "back.png");
    press("UP", FIRST + 800);
    press("UP", FIRST + 1000);   // ..
    press("B", FIRST + 1200);    // B on ".." goes up as well: to ./ with roms/ highlighted
    shot(FIRST + 1350, "top.png");
    press("X", FIRST + 1400);    // nothing above ./
    shot(FIRST + 1550, "top2.png");
    press("Y", FIRST + 1600);
    const RunResult r = go(FIRST + 1900);
    ASSERT_EQ(r.status, 0) << r.err;

    const PlatPicture inside = picture("inside.png");
    EXPECT_EQ(highlighted_row(inside), 0);
    EXPECT_EQ(used_rows(inside), 3) << ".., x.rom, y.rom";
    const PlatPicture back = picture("back.png");
    EXPECT_EQ(highlighted_row(back), 2) << ".., alpha/, games/, z.rom";
    EXPECT_EQ(used_rows(back), 4);

    const PlatPicture top = picture("top.png");
    EXPECT_EQ(highlighted_row(top), index - first);
    EXPECT_EQ(used_rows(top), std::min(count - first, LIST_ROWS));
    // The whole screen must stay the same, which also rules out a changed highlight or scroll
    // position.
    EXPECT_TRUE(same_picture(top, picture("top2.png")));
}

TEST_F(Requester, GoingUpShowsThreeRowsAboveTheDirectoryJustLeft) {
    for (int i = 0; i < 50; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "roms/d%02d", i);
        fs::create_directories(dir.file(name));
    }
    press("A", OPEN);
    // Index 0 is "..", so directory dNN has index NN + 1. Two steps of 10 and six of 1 give 26,
    // which is d25/.
    int t = presses("RIGHT", 2, FIRST);  // d19/ (index 20)
    t = presses("DOWN", 6, t);           // d25/ (index 26)
    shot(t - 50, "before.png");
    press("A", t);
    press("X", t + 200);
    shot(t + 350, "after.png");
    press("Y", t + 400);
    const RunResult r = go(t + 700);
    ASSERT_EQ(r.status, 0) << r.err;
    // Scrolling down keeps the highlight on the bottom row, so entry 7 is the first one shown.
    EXPECT_EQ(highlighted_row(picture("before.png")), 19);
    // Coming back, the list is laid out anew: 26 - 3 = 23 becomes the first entry. That is below
    // the limit of 51 - 20 = 31, so all 20 rows are filled.
    EXPECT_EQ(highlighted_row(picture("after.png")), 3);
    EXPECT_EQ(used_rows(picture("after.png")), 20);
}

// ---- loading -------------------------------------------------------------------------------------

struct Loading : Requester {
    void SetUp() override {
        Requester::SetUp();
        // A skip in the base SetUp() returns from that function alone, so it has to be checked
        // here before going on.
        if (IsSkipped()) return;
        if (!fs::exists(HELLO_ROM)) GTEST_SKIP() << "needs the MSXgl samples";
    }
    // The emulated picture of C-BIOS with the sample as cartridge A, and without a cartridge.
    void reference_pictures(int at) {
        // Y in the main menu goes straight to the emulation. This run must come first, while the
        // directory holds no carta.rom.
        press("Y", OPEN);
        shot(at, "nocart.png");
        ASSERT_EQ(go(at + 100).status, 0);
        // A carta.rom in the run directory is taken as cartridge A at start, which gives the
        // sample's picture without using the requester.
        fs::copy_file(HELLO_ROM, dir.file("carta.rom"));
        press("Y", OPEN);
        shot(at, "hello.png");
        ASSERT_EQ(go(at + 100).status, 0);
        // If the file stayed, the test's own run would start with the sample already inserted and
        // match hello.png even when loading from the list failed.
        fs::remove(dir.file("carta.rom"));
    }
};

TEST_F(Loading, ChosenCartridgeStarts) {
    reference_pictures(8000);
    fs::copy_file(HELLO_ROM, dir.file("roms/s_hello.rom"));
    press("A", OPEN);
    press("DOWN", FIRST);
    shot(FIRST + 150, "list.png");
    press("A", FIRST + 200);
    shot(FIRST + 400, "loaded.png");
    // Counts from the press of A: 1000 ms of message, then 8000 ms of emulation. The reference had
    // about 6800 ms (8000 - 1200), so the comparison relies on the sample's picture standing still
    // by then.
    shot(FIRST + 200 + 1000 + 8000, "after.png");
    const RunResult r = go(FIRST + 200 + 1000 + 8100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(highlighted_row(picture("list.png")), 1);
    EXPECT_GT(info_message(picture("loaded.png")), 50) << "File loaded !";
    EXPECT_EQ(failure_message(picture("loaded.png")), 0);
    const PlatPicture after = picture("after.png");
    // If both references looked alike, the match with hello.png would prove nothing, so the
    // picture must also differ from the one without a cartridge.
    EXPECT_FALSE(same_picture(after, picture("nocart.png")));
    EXPECT_TRUE(same_picture(after, picture("hello.png")));
    EXPECT_GT(frames(r), 100u);
}

TEST_F(Loading, CartridgeOutOfAZipArchive) {
    reference_pictures(8000);
    // The readme comes first in the archive, so the cartridge has to be picked by its kind and not
    // by its position.
    write_zip(dir.file("roms/pack.zip"), {{"readme.txt", "not a cartridge\n"}, {"game.rom", read_file(HELLO_ROM)}});
    press("A", OPEN);
    press("DOWN", FIRST);
    press("A", FIRST + 200);
    shot(FIRST + 400, "loaded.png");
    shot(FIRST + 200 + 1000 + 8000, "after.png");
    const RunResult r = go(FIRST + 200 + 1000 + 8100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(info_message(picture("loaded.png")), 50) << "File loaded !";
    EXPECT_TRUE(same_picture(picture("after.png"), picture("hello.png")));
    // Unpacking must leave no temporary file in the run directory, and the archive itself must
    // survive.
    EXPECT_FALSE(fs::exists(dir.file("unzip.tmp")));
    EXPECT_TRUE(fs::exists(dir.file("roms/pack.zip")));
}

TEST_F(Loading, StartDirectoryFollowsTheLastChoice) {
    fs::create_directories(dir.file("roms/more"));
    fs::copy_file(HELLO_ROM, dir.file("roms/more/s_hello.rom"));
    press("A", OPEN);
    press("DOWN", FIRST);
    press("A", FIRST + 200);     // into more/
    press("DOWN", FIRST + 400);
    press("A", FIRST + 600);     // load; a second of message, then the emulation
    // The load at FIRST + 600 shows its message until about FIRST + 1600, so SELECT arrives some
    // 900 ms into the emulation, where it opens the main menu.
    press("SELECT", FIRST + 2500);  // back in the main menu
    press("A", FIRST + 2800);    // "Load Rom" again: still in more/, on s_hello.rom
    shot(FIRST + 3000, "again.png");
    press("X", FIRST + 3100);
    shot(FIRST + 3250, "up.png");
    press("Y", FIRST + 3300);
    const RunResult r = go(FIRST + 3600);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture again = picture("again.png");
    EXPECT_EQ(used_rows(again), 2) << ".., s_hello.rom";
    EXPECT_EQ(highlighted_row(again), 1);
    // Going up from the remembered directory works as usual: the list of roms/ has more/
    // highlighted at index 1.
    EXPECT_EQ(highlighted_row(picture("up.png")), 1) << ".., more/";
}

TEST_F(Requester, UnreadableCartridgeIsReported) {
    // An empty file passes the listing, which goes by name, and fails when it is loaded.
    touch("roms/empty.rom", "");
    press("A", OPEN);
    press("DOWN", FIRST);
    press("A", FIRST + 200);
    shot(FIRST + 400, "failed.png");
    const RunResult r = go(FIRST + 700);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(failure_message(picture("failed.png")), 50) << "Can't load file !";
    EXPECT_EQ(info_message(picture("failed.png")), 0);
}

// ---- deleting ------------------------------------------------------------------------------------

TEST_F(Requester, RightTriggerThenBDeletesTheFile) {
    touch("roms/A.rom");
    touch("roms/b.rom");
    touch("roms/c.rom");
    // c.rom alone has a thumbnail. After b.rom is deleted the highlight keeps its index, so the
    // blue picture shows that the thumbnail is looked up again for the new entry.
    write_solid_png(dir.file("save/sav_c_0.png"), THUMB_W, THUMB_H, rgb565(0, 0, 255));
    press("A", OPEN);
    press("DOWN", FIRST);                 // A.rom
    // The trigger just asks; the next button decides. B deletes, and any other use of the button
    // is dropped: X here cancels and does not go up a directory.
    press("RTRIGGER", FIRST + 200);
    shot(FIRST + 350, "ask.png");
    press("X", FIRST + 500);              // not B: kept
    shot(FIRST + 700, "kept.png");
    press("DOWN", FIRST + 800);           // b.rom
    press("RTRIGGER", FIRST + 1000);
    press("B", FIRST + 1300);
    shot(FIRST + 1500, "deleted.png");
    // The highlight is still on index 2, so no DOWN is needed to reach c.rom.
    press("RTRIGGER", FIRST + 1600);      // c.rom, the last one
    press("B", FIRST + 1900);
    shot(FIRST + 2150, "last.png");
    press("UP", FIRST + 2200);            // on ".." the trigger does nothing
    press("RTRIGGER", FIRST + 2400);
    shot(FIRST + 2550, "parent.png");
    press("Y", FIRST + 2700);
    const RunResult r = go(FIRST + 3000);
    ASSERT_EQ(r.status, 0) << r.err;

    const PlatPicture ask = picture("ask.png");
    // The two lines of the question are drawn in red, one above the other, each checked in its own
    // 10 pixel band.
    EXPECT_GT(red_pixels(ask, 190, 70, 320, 80), 50) << "Delete a file";
    EXPECT_GT(red_pixels(ask, 170, 80, 320, 90), 50) << "press B to confirm !";
    const PlatPicture kept = picture("kept.png");
    EXPECT_EQ(red_pixels(kept, 170, 70, 320, 90), 0);
    EXPECT_EQ(used_rows(kept), 4);
    EXPECT_EQ(highlighted_row(kept), 1);

    const PlatPicture deleted = picture("deleted.png");
    EXPECT_EQ(used_rows(deleted), 3);
    EXPECT_EQ(highlighted_row(deleted), 2) << "the same index, now c.rom";
    EXPECT_TRUE(thumbnail_is(deleted, 0, 0, 255)) << "c.rom's thumbnail";
    const PlatPicture last = picture("last.png");
    EXPECT_EQ(used_rows(last), 2);
    // Index 2 no longer exists after this deletion, so the highlight moves back to index 1, A.rom.
    EXPECT_EQ(highlighted_row(last), 1) << "the new last entry";
    EXPECT_EQ(red_pixels(picture("parent.png"), 170, 70, 320, 90), 0);
    EXPECT_EQ(used_rows(picture("parent.png")), 2);

    // Checks the disk as well as the screen: the cancelled question must have left A.rom in place.
    EXPECT_TRUE(fs::exists(dir.file("roms/A.rom")));
    EXPECT_FALSE(fs::exists(dir.file("roms/b.rom")));
    EXPECT_FALSE(fs::exists(dir.file("roms/c.rom")));
}

// ---- the on-screen keyboard ----------------------------------------------------------------------

TEST_F(Requester, KeyboardLetterJumpsThroughTheRun) {
    // .., cave/, castle.rom, mario.rom, metal.rom, nemesis.rom
    fs::create_directories(dir.file("roms/cave"));
    for (const char* f : {"castle.rom", "mario.rom", "metal.rom", "nemesis.rom"}) touch(std::string("roms/") + f);
    press("A", OPEN);
    // The reference for the comparisons below: the same list before the keyboard is opened.
    shot(FIRST - 100, "closed.png");
    press("START", FIRST);
    shot(FIRST + 150, "shown.png");
    int t = FIRST + 200;
    // Types one key and moves t on by 300 ms; t is captured by reference, so the calls follow each
    // other in time. Without a direction the centre cell is used, where Y gives m and A gives n.
    const auto type = [&](const std::string& button, const std::string& name, bool up_left = false) {
        if (up_left) {
            // UP and LEFT are held together for 250 ms to choose the upper left cell. The button
            // at t + 100 and the shot at t + 220 both fall inside that hold.
            press("UP", t, 250);
            press("LEFT", t, 250);
            press(button, t + 100);
        } else {
            press(button, t);
        }
        shot(t + 220, name);
        t += 300;
    };
    type("Y", "m1.png");                 // m: mario.rom
    type("Y", "m2.png");                 // metal.rom
    // A repeated letter moves to the next entry if that begins with the letter too, and otherwise
    // back to the first that does. From metal.rom (4) the next is nemesis.rom, so the highlight
    // returns to mario.rom (3).
    type("Y", "m3.png");                 // nemesis.rom is no m: back to mario.rom
    type("A", "n.png");                  // n: nemesis.rom
    type("A", "c1.png", true);           // c: cave/
    type("A", "c2.png", true);           // castle.rom
    type("A", "c3.png", true);           // mario.rom is no c: cave/ again
    press("DOWN", t);                    // the pad belongs to the keyboard: no move
    shot(t + 150, "pad.png");
    press("START", t + 300);             // closes the keyboard
    shot(t + 450, "hidden.png");
    press("DOWN", t + 600);              // and the pad moves the highlight again
    shot(t + 750, "moved.png");
    press("Y", t + 900);
    const RunResult r = go(t + 1200);
    ASSERT_EQ(r.status, 0) << r.err;

    const PlatPicture closed = picture("closed.png"), shown = picture("shown.png");
    EXPECT_FALSE(same_area(closed, shown, 170, 0, 320, 150)) << "the keyboard is drawn at (170, 0)";
    EXPECT_TRUE(same_area(closed, shown, 0, 15, 170, 215)) << "the list is left as it was";
    EXPECT_EQ(highlighted_row(picture("m1.png")), 3);
    EXPECT_EQ(highlighted_row(picture("m2.png")), 4);
    EXPECT_EQ(highlighted_row(picture("m3.png")), 3);
    EXPECT_EQ(highlighted_row(picture("n.png")), 5);
    EXPECT_EQ(highlighted_row(picture("c1.png")), 1);
    EXPECT_EQ(highlighted_row(picture("c2.png")), 2);
    EXPECT_EQ(highlighted_row(picture("c3.png")), 1);
    EXPECT_EQ(highlighted_row(picture("pad.png")), 1);
    const PlatPicture hidden = picture("hidden.png");
    EXPECT_EQ(highlighted_row(hidden), 1);
    // The compared area ends at y = 110, just above the thumbnail area, which starts at 115.
    EXPECT_TRUE(same_area(closed, hidden, 170, 0, 320, 110)) << "the keyboard is gone";
    EXPECT_EQ(highlighted_row(picture("moved.png")), 2);
}

TEST_F(Requester, KeyboardSpaceActsAsB) {
    fs::create_directories(dir.file("roms/games"));
    touch("roms/games/x.rom");
    press("A", OPEN);
    press("START", FIRST);
    press("Y", FIRST + 200);             // m: nothing here begins with it
    shot(FIRST + 350, "nom.png");
    press("B", FIRST + 400);             // the centre cell's B types a space: B on ".."
    shot(FIRST + 550, "top.png");
    // The keyboard must be closed first: while it is open, Y types m instead of leaving the
    // requester.
    press("START", FIRST + 600);
    press("Y", FIRST + 800);
    const RunResult r = go(FIRST + 1100);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture nom = picture("nom.png"), top = picture("top.png");
    EXPECT_EQ(highlighted_row(nom), 0) << "a letter without entries leaves the highlight";
    EXPECT_EQ(used_rows(nom), 2) << ".., games/";
    // Up in ./, with roms/ highlighted among its directories.
    EXPECT_NE(highlighted_row(top), -1);
    // roms/ showed two rows. The run directory has at least save/, roms/ and txt/, so more than
    // two rows mean that the list went up.
    EXPECT_GT(used_rows(top), 2);
}

// ---- leaving -------------------------------------------------------------------------------------

TEST_F(Requester, YLeavesWithoutLoading) {
    touch("roms/a.rom");
    press("A", OPEN);
    shot(FIRST, "open.png");
    press("Y", FIRST + 100);
    shot(FIRST + 300, "menu.png");
    // Taken 1400 ms after Y, longer than the second a load message takes, so a late start of the
    // emulation would show here.
    shot(FIRST + 1500, "later.png");
    const RunResult r = go(FIRST + 1600);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(highlighted_row(picture("open.png")), 0);
    const PlatPicture menu = picture("menu.png");
    EXPECT_TRUE(load_rom_selected(menu));
    EXPECT_EQ(info_message(menu), 0);
    EXPECT_EQ(failure_message(menu), 0);
    EXPECT_TRUE(load_rom_selected(picture("later.png")));
    // The frame count would rise quickly if leaving with Y had started the emulation.
    EXPECT_LE(frames(r), 1u) << "still in the main menu";
}

TEST_F(Requester, SelectLeavesAndAMissingDirectoryListsOnlyTheParent) {
    // The fixture creates roms/, so it has to be removed before the run. The requester still
    // opens, with ".." as the way out.
    fs::remove_all(dir.file("roms"));
    press("A", OPEN);
    shot(FIRST, "open.png");
    press("A", FIRST + 100);             // on "..": up to ./
    shot(FIRST + 300, "top.png");
    press("SELECT", FIRST + 400);
    shot(FIRST + 600, "menu.png");
    const RunResult r = go(FIRST + 800);
    ASSERT_EQ(r.status, 0) << r.err;
    const PlatPicture open = picture("open.png");
    EXPECT_EQ(used_rows(open), 1);
    EXPECT_EQ(highlighted_row(open), 0);
    // save/ and txt/ are still there, so going up must give at least two rows.
    EXPECT_GT(used_rows(picture("top.png")), 1);
    EXPECT_TRUE(load_rom_selected(picture("menu.png")));
}

} // namespace
