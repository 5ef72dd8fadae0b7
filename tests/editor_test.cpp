// The text editor: loading with cleaning and word wrap, saving and removing, the buttons and the
// on-screen keyboard directly and through the editor's own loop on the headless backend, and
// the main menu's comment item through scripted runs of the whole program (the main menu opens
// at about 1050 ms with "Load Rom" selected; the comment item is four items further down).
#include "frontend/display.h"
#include "frontend/editor.h"
#include "frontend/fonts.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/osk.h"
#include "platform/headless.h"
#include "platform/png_io.h"
#include "scripted_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t UP = PAD_UP, DOWN = PAD_DOWN, LEFT = PAD_LEFT, RIGHT = PAD_RIGHT, X = PAD_X, Y = PAD_Y,
                   A = PAD_A, B = PAD_B, LT = PAD_LTRIGGER, RT = PAD_RTRIGGER, SELECT = PAD_SELECT,
                   START = PAD_START;

// 100 characters of words; word wrap breaks it after "vexingly", the 53rd character.
const std::string LONG_LINE =
    "Pack my box with five dozen liquor jugs. How vexingly quick daft zebras jump! The five boxing wizard";
const std::string LONG_FIRST = "Pack my box with five dozen liquor jugs. How vexingly";
const std::string LONG_SECOND = "quick daft zebras jump! The five boxing wizard";

std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const TextLine& l : text_document.lines) out.push_back(l.text);
    return out;
}

std::vector<int> flags() {
    std::vector<int> out;
    for (const TextLine& l : text_document.lines) out.push_back(l.flags);
    return out;
}

// A document of plain lines with the cursor at (line, column).
void set_document(const std::vector<std::string>& lines, int line, int column) {
    text_document = TextDocument{};
    text_document.file_name = "./doc.txt";
    for (const std::string& t : lines) text_document.lines.push_back({t, 0});
    text_document.cursor_line = line;
    text_document.cursor_column = text_document.wanted_column = column;
}

// Whether `text` is drawn with its top left at (x, y) in the 6x10 font: exactly the glyph
// pixels of every cell have the colour.
bool shows_text(const std::function<bool(int, int)>& has_colour, int x, int y, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        for (int r = 0; r < FONT_6X10_H; ++r)
            for (int col = 0; col < FONT_6X10_W; ++col) {
                const bool on = (FONT_6X10[c * FONT_6X10_H + r] >> (FONT_6X10_W - 1 - col)) & 1;
                if (has_colour(x + int(i) * FONT_6X10_W + col, y + r) != on) return false;
            }
    }
    return true;
}

bool picture_shows(const PlatPicture& p, int x, int y, std::string_view text, Rgb colour) {
    return shows_text(
        [&](int px, int py) { return px < p.w && py < p.h && near(&p.rgb[size_t(py * p.w + px) * 3], colour); }, x, y,
        text);
}

constexpr uint16_t CYAN_565 = ui_rgb(0, 255, 255);

bool display_shows(int x, int y, std::string_view text) {
    const PlatSurface* s = display_surface();
    return shows_text([&](int px, int py) { return s->pixels[py * s->pitch + px] == CYAN_565; }, x, y, text);
}

// ---- loading --------------------------------------------------------------------------------

struct EditorFiles : testing::Test {
    TempDir dir;
    ScopedCwd cwd{dir.path};
    void SetUp() override {
        fs::create_directories(dir.file("txt"));
        headless_configure({});
        input_state = InputState{};
        game_set_name("");
        text_document = TextDocument{};
        editor_clipboard.clear();
    }
};

TEST_F(EditorFiles, LongLineIsShownAsTwoAndSavedAsOne) {
    write_file(dir.file("txt/carta.txt"), LONG_LINE + "\r\n");
    ASSERT_EQ(LONG_LINE.size(), 100u);
    ASSERT_TRUE(editor_load("./txt/carta.txt"));
    EXPECT_EQ(texts(), (std::vector<std::string>{LONG_FIRST, LONG_SECOND}));
    EXPECT_EQ(flags(), (std::vector<int>{TEXT_LINE_CONTINUES, 0}));
    EXPECT_FALSE(text_document.modified);
    EXPECT_EQ(text_document.file_name, "./txt/carta.txt");

    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), LONG_LINE + "\r\n");
    ASSERT_TRUE(editor_load("./txt/carta.txt"));
    EXPECT_EQ(texts(), (std::vector<std::string>{LONG_FIRST, LONG_SECOND}));
}

TEST_F(EditorFiles, WrapBreaksAtBlanksOnly) {
    const std::string word60(60, 'w');
    write_file(dir.file("a.txt"), word60 + " and more\n" + std::string(70, 'x') + "\n");
    ASSERT_TRUE(editor_load("./a.txt"));
    // A first word wider than the view runs on to its blank; a line without one stays whole.
    EXPECT_EQ(texts(), (std::vector<std::string>{word60, "and more", std::string(70, 'x')}));
    EXPECT_EQ(flags(), (std::vector<int>{TEXT_LINE_CONTINUES, 0, 0}));
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("a.txt")), word60 + " and more\n" + std::string(70, 'x') + "\n");
}

// A file that cannot come back as it was read opens read-only: the text is shown (as far as it
// was read), nothing edits it and it is never written.
TEST_F(EditorFiles, FilesNotTakenInWholeAreReadOnly) {
    std::string many_lines;
    for (int i = 0; i <= EDITOR_MAX_LINES; ++i) many_lines += "x\n";
    std::string too_big;
    while (too_big.size() <= EDITOR_MAX_FILE_BYTES) too_big += "some words on a line\n";
    const struct {
        const char* what;
        std::string text;
        EditorReadOnly why;
        const char* message;
        std::vector<std::string> first_lines;  // what the document starts with
    } cases[] = {
        {"a run without blanks longer than a line", std::string(2047 + 10, 'y') + "\n", EDITOR_LINE_TOO_LONG,
         "Line too long: read-only !", {std::string(2047, 'y'), std::string(10, 'y')}},
        {"control characters", std::string("a\x01" "b\x1b" "c\x7f" "d\0e\tf\n", 12), EDITOR_CONTROL_CHARACTERS,
         "Control characters: read-only !", {"a b c d e\tf"}},
        {"more lines than the editor holds", many_lines, EDITOR_TOO_MANY_LINES, "Too many lines: read-only !",
         {"x", "x"}},
        {"longer than the editor reads", too_big, EDITOR_FILE_TOO_BIG, "File too big: read-only !",
         {"some words on a line"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("a.txt"), c.text);
        ASSERT_TRUE(editor_load("./a.txt"));
        EXPECT_EQ(text_document.read_only, c.why);
        EXPECT_STREQ(editor_read_only_message(), c.message);
        const std::vector<std::string> shown = texts();
        ASSERT_GE(shown.size(), c.first_lines.size());
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + ptrdiff_t(c.first_lines.size())),
                  c.first_lines);
        EXPECT_LE(shown.size(), size_t(EDITOR_MAX_LINES));
        // Moving works; every edit is refused.
        EXPECT_EQ(editor_press(DOWN), EDITOR_STAY);
        for (uint32_t edit : {A, B, X, Y, RT | A, RT | Y}) EXPECT_EQ(editor_press(edit), EDITOR_READ_ONLY) << edit;
        EXPECT_EQ(editor_type('z'), EDITOR_READ_ONLY);
        EXPECT_EQ(editor_type(OSK_CODE_DELETE), EDITOR_READ_ONLY);
        EXPECT_EQ(texts(), shown);
        EXPECT_FALSE(text_document.modified);
        EXPECT_EQ(editor_press(SELECT), EDITOR_LEAVE);
        EXPECT_EQ(editor_save(), 1);
        EXPECT_EQ(read_file(dir.file("a.txt")), c.text);
    }
}

// Word wrap breaks a long line at its blanks and saving joins it again: however long it is, it
// comes back whole and may be edited.
TEST_F(EditorFiles, LongLinesOfWordsStayWritable) {
    std::string words;
    while (words.size() < 5000) words += "word ";
    words += "end";
    write_file(dir.file("a.txt"), words + "\n" + std::string(2047, 'z') + "\n");
    ASSERT_TRUE(editor_load("./a.txt"));
    EXPECT_EQ(text_document.read_only, EDITOR_WRITABLE);
    EXPECT_EQ(editor_read_only_message(), nullptr);
    EXPECT_GT(texts().size(), 90u);
    editor_type('!');
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("a.txt")), "!" + words + "\n" + std::string(2047, 'z') + "\n");
}

// A file is written back with the line end it was read with (its first one), and keeps or lacks
// its last line end as it did.
TEST_F(EditorFiles, LineEndsAreKept) {
    const struct {
        std::string file, saved;  // after '!' was typed at the start
    } cases[] = {
        {"one\ntwo\n", "!one\ntwo\n"},
        {"one\r\ntwo", "!one\r\ntwo"},
        {"one\rtwo\r", "!one\rtwo\r"},
        {"one\n\n", "!one\n\n"},
        {"a\r\nb\nc\r", "!a\r\nb\r\nc\r\n"},
        {"\tx\n", "!\tx\n"},
        // Wrapped at its last character, a blank: the empty rest of the line is no line of its own.
        {std::string(53, 'w') + " ", "!" + std::string(53, 'w') + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        write_file(dir.file("a.txt"), c.file);
        ASSERT_TRUE(editor_load("./a.txt"));
        editor_type('!');
        ASSERT_EQ(editor_save(), 0);
        EXPECT_EQ(read_file(dir.file("a.txt")), c.saved);
    }
    // A new file is written as before: CR LF between lines, none after the last.
    editor_load("./new.txt");
    editor_type('a');
    editor_press(B);
    editor_type('b');
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("new.txt")), "a\r\nb");
}

TEST_F(EditorFiles, EmptyLastLineSurvivesSaving) {
    set_document({"one", ""}, 1, 0);
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("doc.txt")), "one\r\n\r\n");
    ASSERT_TRUE(editor_load("./doc.txt"));
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", ""}));
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("doc.txt")), "one\r\n\r\n");
}

TEST_F(EditorFiles, MissingFileIsAnEmptyDocument) {
    EXPECT_FALSE(editor_load("./txt/none.txt"));
    EXPECT_EQ(texts(), (std::vector<std::string>{""}));
    EXPECT_EQ(text_document.file_name, "./txt/none.txt");
    EXPECT_FALSE(text_document.modified);
    EXPECT_EQ(text_document.read_only, EDITOR_WRITABLE);
    // Something there that cannot be read is not written over.
    fs::create_directories(dir.file("txt/dir.txt"));
    EXPECT_FALSE(editor_load("./txt/dir.txt"));
    EXPECT_EQ(text_document.read_only, EDITOR_UNREADABLE);
    EXPECT_STREQ(editor_read_only_message(), "Can't read file: read-only !");
    EXPECT_EQ(editor_type('a'), EDITOR_READ_ONLY);
    EXPECT_EQ(editor_save(), 1);
    EXPECT_TRUE(fs::is_directory(dir.file("txt/dir.txt")));
}

// ---- saving -----------------------------------------------------------------------------------

TEST_F(EditorFiles, EmptyDocumentRemovesTheFile) {
    write_file(dir.file("txt/carta.txt"), "hi\n");
    game_set_name("");
    ASSERT_TRUE(game_comment_exists());
    ASSERT_TRUE(editor_load("./txt/carta.txt"));
    EXPECT_EQ(editor_press(LT | DOWN), EDITOR_STAY);  // end of the document
    editor_press(X);
    editor_press(X);
    EXPECT_EQ(texts(), (std::vector<std::string>{""}));
    EXPECT_TRUE(text_document.modified);
    ASSERT_EQ(editor_save(), 0);
    EXPECT_FALSE(fs::exists(dir.file("txt/carta.txt")));
    EXPECT_FALSE(game_comment_exists());
    EXPECT_FALSE(text_document.modified);
    // Removing what is not there is no failure.
    EXPECT_EQ(editor_save(), 0);
}

TEST_F(EditorFiles, WritingTheCommentSetsItsFlag) {
    ASSERT_FALSE(game_comment_exists());
    editor_load("./txt/carta.txt");
    editor_type('o');
    editor_type('k');
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), "ok");
    EXPECT_TRUE(game_comment_exists());
    EXPECT_FALSE(fs::exists(dir.file("txt/carta.txt.tmp")));
}

TEST_F(EditorFiles, CheatListLeavesTheCommentFlagToTheComment) {
    editor_load("./cheat.txt");
    editor_type('1');
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("cheat.txt")), "1");
    EXPECT_FALSE(game_comment_exists()) << "the game has no comment file";
    write_file(dir.file("txt/carta.txt"), "note");
    game_set_name("");
    editor_load("./cheat.txt");
    editor_press(Y);
    ASSERT_EQ(editor_save(), 0);
    EXPECT_FALSE(fs::exists(dir.file("cheat.txt")));
    EXPECT_TRUE(game_comment_exists()) << "the comment is still there";
}

TEST_F(EditorFiles, FailedSaveKeepsTheOldFileAndTheChanges) {
    write_file(dir.file("txt/carta.txt"), "old text\n");
    ASSERT_TRUE(editor_load("./txt/carta.txt"));
    editor_type('!');
    // The temporary file cannot be made: the save fails before the old file is touched.
    fs::create_directories(dir.file("txt/carta.txt.tmp"));
    EXPECT_EQ(editor_save(), 1);
    EXPECT_TRUE(text_document.modified);
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), "old text\n");
    // Once it can be written, the same document goes out.
    fs::remove(dir.file("txt/carta.txt.tmp"));
    EXPECT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), "!old text\n");
}

TEST_F(EditorFiles, MissingDirectoryIsAFailedSave) {
    fs::remove_all(dir.file("txt"));
    editor_load("./txt/carta.txt");
    editor_type('a');
    EXPECT_EQ(editor_save(), 1);
    EXPECT_TRUE(text_document.modified);
    EXPECT_FALSE(fs::exists(dir.file("txt")));
    EXPECT_FALSE(game_comment_exists());
}

// ---- the buttons ------------------------------------------------------------------------------

struct Pos {
    int line, column;
};

struct EditCase {
    const char* what;
    std::vector<std::string> before;
    Pos cursor;
    std::vector<uint32_t> presses;
    std::vector<std::string> after;
    Pos expected;
};

std::vector<std::string> numbered_lines(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("line " + std::to_string(i));
    return out;
}

TEST_F(EditorFiles, ButtonsOfTheTable) {
    const std::vector<std::string> sixty = numbered_lines(60);
    const EditCase cases[] = {
        {"A inserts a blank", {"abc"}, {0, 1}, {A}, {"a bc"}, {0, 2}},
        {"B breaks the line", {"abc"}, {0, 1}, {B}, {"a", "bc"}, {1, 0}},
        {"X deletes before the cursor", {"abc"}, {0, 2}, {X}, {"ac"}, {0, 1}},
        {"X at column 0 joins the previous line", {"ab", "cd"}, {1, 0}, {X}, {"abcd"}, {0, 2}},
        {"X at the start does nothing", {"ab"}, {0, 0}, {X}, {"ab"}, {0, 0}},
        {"Y deletes at the cursor", {"abc"}, {0, 1}, {Y}, {"ac"}, {0, 1}},
        {"Y at the line end joins the next line", {"ab", "cd"}, {0, 2}, {Y}, {"abcd"}, {0, 2}},
        {"Y at the end does nothing", {"ab"}, {0, 2}, {Y}, {"ab"}, {0, 2}},
        {"LEFT at column 0 goes to the previous end", {"ab", "cd"}, {1, 0}, {LEFT}, {"ab", "cd"}, {0, 2}},
        {"RIGHT at the end goes to the next start", {"ab", "cd"}, {0, 2}, {RIGHT}, {"ab", "cd"}, {1, 0}},
        {"LEFT and RIGHT stop at the ends", {"ab"}, {0, 0}, {LEFT, RIGHT, RIGHT, RIGHT}, {"ab"}, {0, 2}},
        {"UP and DOWN keep the wanted column", {"abcdef", "ab", "abcdef"}, {2, 5}, {UP}, {"abcdef", "ab", "abcdef"}, {1, 2}},
        {"... and come back to it", {"abcdef", "ab", "abcdef"}, {2, 5}, {UP, UP}, {"abcdef", "ab", "abcdef"}, {0, 5}},
        {"DOWN on the last line stays", {"ab", "cd"}, {1, 1}, {DOWN}, {"ab", "cd"}, {1, 1}},
        {"RT+DOWN is a page down", sixty, {0, 0}, {RT | DOWN}, sixty, {24, 0}},
        {"RT+UP is a page up", sixty, {30, 3}, {RT | UP}, sixty, {6, 3}},
        {"pages stop at the ends", sixty, {50, 0}, {RT | DOWN, RT | DOWN}, sixty, {59, 0}},
        {"RT+RIGHT is the next word", {"foo bar baz"}, {0, 1}, {RT | RIGHT}, {"foo bar baz"}, {0, 4}},
        {"... across a line end", {"foo", "bar"}, {0, 1}, {RT | RIGHT}, {"foo", "bar"}, {1, 0}},
        {"RT+LEFT is the previous word", {"foo bar baz"}, {0, 9}, {RT | LEFT, RT | LEFT}, {"foo bar baz"}, {0, 4}},
        {"LT+UP is the start of the document", {"ab", "cd"}, {1, 1}, {LT | UP}, {"ab", "cd"}, {0, 0}},
        {"LT+X too", {"ab", "cd"}, {1, 1}, {LT | X}, {"ab", "cd"}, {0, 0}},
        {"LT+DOWN is the end of the document", {"ab", "cde"}, {0, 1}, {LT | DOWN}, {"ab", "cde"}, {1, 3}},
        {"LT+B too", {"ab", "cde"}, {0, 1}, {LT | B}, {"ab", "cde"}, {1, 3}},
        {"LT+LEFT is the start of the line", {"abc"}, {0, 2}, {LT | LEFT}, {"abc"}, {0, 0}},
        {"LT+Y too", {"abc"}, {0, 2}, {LT | Y}, {"abc"}, {0, 0}},
        {"LT+RIGHT is the end of the line", {"abc"}, {0, 1}, {LT | RIGHT}, {"abc"}, {0, 3}},
        {"LT+A too", {"abc"}, {0, 1}, {LT | A}, {"abc"}, {0, 3}},
        {"copy and paste", {"abcd"}, {0, 1}, {RT | SELECT, RIGHT, RIGHT, RT | X, LT | RIGHT, RT | A}, {"abcdbc"}, {0, 6}},
        {"X while marking cuts", {"abcd"}, {0, 1}, {RT | SELECT, RIGHT, RIGHT, X}, {"ad"}, {0, 1}},
        {"Y while marking cuts", {"abcd"}, {0, 3}, {RT | SELECT, LEFT, LEFT, Y}, {"ad"}, {0, 1}},
        {"RT+B cuts", {"abcd"}, {0, 0}, {RT | SELECT, RIGHT, RT | B, LT | RIGHT, RT | A}, {"bcda"}, {0, 4}},
        {"copy and paste over lines", {"ab", "cd"}, {0, 1}, {RT | SELECT, DOWN, RT | X, LT | DOWN, RT | A},
         {"ab", "cdb", "c"}, {2, 1}},
        {"marking twice ends it", {"abcd"}, {0, 1}, {RT | SELECT, RIGHT, RT | SELECT, X}, {"acd"}, {0, 1}},
        {"RT+Y joins the paragraph up to a blank line", {"one", "two", "", "three"}, {0, 0}, {RT | Y},
         {"one two", "", "three"}, {0, 0}},
    };
    for (const EditCase& c : cases) {
        set_document(c.before, c.cursor.line, c.cursor.column);
        editor_clipboard.clear();
        for (uint32_t press : c.presses) EXPECT_EQ(editor_press(press), EDITOR_STAY) << c.what;
        EXPECT_EQ(texts(), c.after) << c.what;
        EXPECT_EQ(text_document.cursor_line, c.expected.line) << c.what;
        EXPECT_EQ(text_document.cursor_column, c.expected.column) << c.what;
        EXPECT_EQ(text_document.modified, c.after != c.before) << c.what;
    }
}

TEST_F(EditorFiles, PressesThatLeaveOrOpenTheKeyboard) {
    set_document({"ab"}, 0, 0);
    EXPECT_EQ(editor_press(START), EDITOR_SHOW_KEYBOARD);
    EXPECT_EQ(editor_press(START | LT | RT), EDITOR_QUIT);
    EXPECT_EQ(editor_press(RT), EDITOR_STAY);  // a trigger alone
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab"}));
    // Leaving saves a changed document, and only a changed one.
    EXPECT_EQ(editor_press(SELECT), EDITOR_LEAVE);
    EXPECT_FALSE(fs::exists(dir.file("doc.txt")));
    editor_press(A);
    EXPECT_EQ(editor_press(SELECT), EDITOR_LEAVE);
    EXPECT_EQ(read_file(dir.file("doc.txt")), " ab");
    EXPECT_FALSE(text_document.modified);
}

TEST_F(EditorFiles, KeyboardCharacters) {
    set_document({"ab"}, 0, 1);
    editor_type('x');
    EXPECT_EQ(texts(), (std::vector<std::string>{"axb"}));
    editor_type(OSK_CODE_TAB);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ax\tb"}));
    editor_type(OSK_CODE_DELETE);  // like X
    EXPECT_EQ(texts(), (std::vector<std::string>{"axb"}));
    editor_type(OSK_CODE_RETURN);  // like B
    EXPECT_EQ(texts(), (std::vector<std::string>{"ax", "b"}));
    for (int code : {OSK_CODE_CTRL, 4, 8, OSK_CODE_ESC, OSK_CODE_F0 + 1, OSK_CODE_SHIFT, 25, OSK_CODE_CAPSLOCK,
                     OSK_CODE_HOME})
        editor_type(code);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ax", "b"}));
    editor_type('`');
    editor_type(0xE9);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ax", "`\xE9" "b"}));
    EXPECT_EQ(text_document.cursor_line, 1);
    EXPECT_EQ(text_document.cursor_column, 2);
}

TEST_F(EditorFiles, TypingWrapsAndDeletingJoinsAgain) {
    const std::string full = "Pack my box with five dozen liquor jugs. How vexingl";  // 52
    set_document({full}, 0, int(full.size()));
    editor_type('y');
    editor_type(' ');
    // The blank after the 53rd character breaks the line; the cursor goes on in the next one.
    EXPECT_EQ(texts(), (std::vector<std::string>{full + "y", ""}));
    EXPECT_EQ(flags(), (std::vector<int>{TEXT_LINE_CONTINUES, 0}));
    EXPECT_EQ(text_document.cursor_line, 1);
    EXPECT_EQ(text_document.cursor_column, 0);
    for (char c : std::string("quick")) editor_type(c);
    EXPECT_EQ(texts(), (std::vector<std::string>{full + "y", "quick"}));
    // X at the start of the continued line takes the blank that the break stands for.
    for (int i = 0; i < 5; ++i) editor_press(LEFT);
    editor_press(X);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Pack my box with five dozen liquor jugs. How", "vexinglyquick"}));
    EXPECT_EQ(text_document.cursor_line, 1);
    EXPECT_EQ(text_document.cursor_column, 8);
    // A blank typed back wraps it the old way.
    editor_press(A);
    EXPECT_EQ(texts(), (std::vector<std::string>{full + "y", "quick"}));
    EXPECT_EQ(text_document.cursor_line, 1);
    EXPECT_EQ(text_document.cursor_column, 0);
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("doc.txt")), full + "y quick");
}

TEST_F(EditorFiles, NewLineAtAWrapBreakTakesItsPlace) {
    for (Pos at : {Pos{0, int(LONG_FIRST.size())}, Pos{1, 0}}) {
        write_file(dir.file("a.txt"), LONG_LINE);
        ASSERT_TRUE(editor_load("./a.txt"));
        text_document.cursor_line = at.line;
        text_document.cursor_column = at.column;
        editor_press(B);
        EXPECT_EQ(texts(), (std::vector<std::string>{LONG_FIRST, LONG_SECOND})) << at.line;
        EXPECT_EQ(flags(), (std::vector<int>{0, 0})) << at.line;
        EXPECT_EQ(text_document.cursor_line, 1);
        EXPECT_EQ(text_document.cursor_column, 0);
        // A second one is an ordinary new line.
        editor_press(B);
        EXPECT_EQ(texts(), (std::vector<std::string>{LONG_FIRST, "", LONG_SECOND})) << at.line;
        ASSERT_EQ(editor_save(), 0);
        EXPECT_EQ(read_file(dir.file("a.txt")), LONG_FIRST + "\r\n\r\n" + LONG_SECOND);
    }
}

TEST_F(EditorFiles, CopiedBreaksOfAWrappedLineAreBlanks) {
    write_file(dir.file("a.txt"), LONG_LINE);
    ASSERT_TRUE(editor_load("./a.txt"));
    editor_press(RT | SELECT);
    editor_press(LT | DOWN);
    editor_press(RT | X);
    EXPECT_EQ(editor_clipboard, (std::vector<std::string>{LONG_LINE}));
}

// ---- drawing and the editor's loop ------------------------------------------------------------

struct EditorScreen : EditorFiles {
    // The display does not start without the keyboard skin; the help picture is the background.
    void start(HeadlessConfig cfg = {}) {
        fs::copy(POCKETMSX_ASSETS_DIR "/graphics", dir.file("graphics"), fs::copy_options::recursive);
        fs::copy_file(POCKETMSX_ASSETS_DIR "/help.png", dir.file("help.png"));
        headless_configure(cfg);
        input_state = InputState{};
        osk = OskState{};
        ASSERT_TRUE(ui_video_init());
    }
};

TEST_F(EditorScreen, TabIsDrawnAsGlyphOne) {
    start();
    write_file(dir.file("a.txt"), "a\tb\n");
    ASSERT_TRUE(editor_load("./a.txt"));
    EXPECT_EQ(texts(), (std::vector<std::string>{"a\tb"}));
    text_document.cursor_shown = false;
    editor_draw(false);
    EXPECT_TRUE(display_shows(1, 0, "a\x01" "b"));
    ASSERT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("a.txt")), "a\tb\n");
}

TEST_F(EditorScreen, WrappedLineCursorAndSelection) {
    start();
    write_file(dir.file("a.txt"), LONG_LINE);
    ASSERT_TRUE(editor_load("./a.txt"));
    text_document.cursor_shown = false;
    editor_draw(false);
    EXPECT_TRUE(display_shows(1, 0, LONG_FIRST));
    EXPECT_TRUE(display_shows(1, 10, LONG_SECOND));

    // The cursor: a bar one pixel wide and eleven high at column 2 of the second line.
    editor_press(DOWN);
    editor_press(RIGHT);
    editor_press(RIGHT);
    ASSERT_TRUE(text_document.cursor_shown);
    editor_draw(false);
    const PlatSurface* s = display_surface();
    auto at = [&](int x, int y) { return s->pixels[y * s->pitch + x]; };
    for (int y = 10; y <= 20; ++y) EXPECT_EQ(at(13, y), CYAN_565) << y;

    // Marked characters have a black cell background.
    editor_press(RT | SELECT);
    editor_press(RIGHT);
    editor_draw(false);
    int black = 0;
    for (int y = 10; y < 20; ++y)
        for (int x = 13; x < 19; ++x) black += at(x, y) == UI_COLOUR_BLACK;
    EXPECT_GT(black, 30);
    // ... and the others keep the background picture behind them.
    int black_elsewhere = 0;
    for (int y = 10; y < 20; ++y)
        for (int x = 25; x < 31; ++x) black_elsewhere += at(x, y) == UI_COLOUR_BLACK;
    EXPECT_LT(black_elsewhere, 30);
}

TEST_F(EditorScreen, LoopTypesRepeatsBlinksAndLeaves) {
    auto press = [](const char* name, uint32_t at, uint32_t hold = 100) {
        return HeadlessPress{headless_button_code(name), at, hold};
    };
    HeadlessConfig cfg;
    cfg.until_ms = 20000;
    cfg.presses = {
        press("START", 500),                                                // the keyboard
        press("A", 800),                                                     // n
        press("UP", 1000, 300), press("LEFT", 1000, 300), press("A", 1100),  // c
        press("RTRIGGER", 1400, 300), press("Y", 1500),                      // M
        press("START", 1900),                                                // hidden again
        press("LEFT", 2200, 250),                                            // held: 1 + 1 repeat
        press("SELECT", 3000),
    };
    cfg.shots = {{700, dir.file("keyboard.png")}, {2100, dir.file("typed.png")}};
    start(cfg);
    editor_open("./txt/carta.txt");
    EXPECT_EQ(texts(), (std::vector<std::string>{"ncM"}));
    EXPECT_EQ(text_document.cursor_column, 1);
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), "ncM");
    EXPECT_FALSE(text_document.modified);
    EXPECT_TRUE(game_comment_exists());
    // It returned at SELECT, long before the end of the run.
    EXPECT_LT(plat_ticks_ms(), 3300u);

    ASSERT_TRUE(headless_finish());
    PlatPicture keyboard, typed;
    ASSERT_TRUE(png_read_rgb(dir.file("keyboard.png").c_str(), keyboard));
    ASSERT_TRUE(png_read_rgb(dir.file("typed.png").c_str(), typed));
    // The keyboard at (170, 90) over the text; gone once hidden.
    int differing = 0;
    for (int y = 90; y < 240; ++y)
        for (int x = 170; x < 320; ++x)
            for (int c = 0; c < 3; ++c)
                differing += keyboard.rgb[size_t(y * 320 + x) * 3 + c] != typed.rgb[size_t(y * 320 + x) * 3 + c];
    EXPECT_GT(differing, 3000);
    EXPECT_TRUE(picture_shows(typed, 1, 0, "ncM", CYAN));
}

// The screenshot file of the blink test at `t` ms.
std::string blink_shot(const TempDir& dir, uint32_t t) {
    std::string name = "blink";
    name += std::to_string(t);
    name += ".png";
    return dir.file(name);
}

TEST_F(EditorScreen, CursorBlinks) {
    HeadlessConfig cfg;
    cfg.until_ms = 3000;
    for (uint32_t t = 300; t < 2600; t += 100) cfg.shots.push_back({t, blink_shot(dir, t)});
    start(cfg);
    editor_open("./txt/carta.txt");  // until the run ends
    ASSERT_TRUE(headless_finish());
    std::vector<bool> shown;
    for (uint32_t t = 300; t < 2600; t += 100) {
        PlatPicture p;
        ASSERT_TRUE(png_read_rgb(blink_shot(dir, t).c_str(), p));
        shown.push_back(pixels_like(p, 1, 0, 2, 11, CYAN) == 11);
    }
    int changes = 0;
    for (size_t i = 1; i < shown.size(); ++i) changes += shown[i] != shown[i - 1];
    // About 2.3 s of half-second phases.
    EXPECT_GE(changes, 4);
    EXPECT_LE(changes, 5);
}

TEST_F(EditorScreen, FailedSaveSaysSoAndStaysInTheEditor) {
    fs::remove_all(dir.file("txt"));
    HeadlessConfig cfg;
    cfg.until_ms = 5000;
    cfg.presses = {{headless_button_code("A"), 400, 100}, {headless_button_code("SELECT"), 700, 100},
                   {headless_button_code("A"), 2000, 100}, {headless_button_code("SELECT"), 2300, 100}};
    cfg.shots = {{1000, dir.file("failed.png")}, {1900, dir.file("after.png")}};
    start(cfg);
    editor_open("./txt/carta.txt");
    // SELECT did not leave: the editor ran until the end of the run, the changes in hand.
    EXPECT_GE(plat_ticks_ms(), 5000u);
    EXPECT_EQ(texts(), (std::vector<std::string>{"  "}));
    EXPECT_TRUE(text_document.modified);
    ASSERT_TRUE(headless_finish());
    PlatPicture failed, after;
    ASSERT_TRUE(png_read_rgb(dir.file("failed.png").c_str(), failed));
    ASSERT_TRUE(png_read_rgb(dir.file("after.png").c_str(), after));
    const int x = (320 - GLYPH_W * 17) / 2;
    EXPECT_TRUE(picture_shows(failed, x, 110, "Can't save file !", RED));
    EXPECT_FALSE(picture_shows(after, x, 110, "Can't save file !", RED));
    // The same file again goes on with the changes, which are written once the directory is
    // there.
    fs::create_directories(dir.file("txt"));
    editor_open("./txt/carta.txt");
    EXPECT_EQ(texts(), (std::vector<std::string>{"  "}));
    EXPECT_EQ(editor_save(), 0);
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), "  ");
    EXPECT_FALSE(text_document.modified);
}

// ---- through the whole program ----------------------------------------------------------------

struct CommentRun : ScriptedRun {
    CommentRun() : ScriptedRun({"txt", "save"}) {}
};

constexpr int COMMENT_ITEM_Y = 145;

TEST_F(CommentRun, TypedCommentIsWrittenAndRemovedAgain) {
    // The menu's item, then the editor with the keyboard: "hi" typed on the top right cell.
    int t = presses("DOWN", 4, 1200);
    shot(t - 50, "new.png");
    press("A", t);
    press("START", t + 300);
    press("UP", t + 600, 400);
    press("RIGHT", t + 600, 400);
    press("B", t + 700);  // h
    shot(t + 900, "keyboard.png");
    press("UP", t + 1100, 400);
    press("RIGHT", t + 1100, 400);
    press("A", t + 1200);  // i
    press("START", t + 1600);
    shot(t + 1800, "editor.png");
    press("SELECT", t + 2000);
    shot(t + 2500, "view.png");
    RunResult r = go(t + 3000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), "hi");
    EXPECT_TRUE(picture_shows(picture("new.png"), 10, COMMENT_ITEM_Y, "New comment", CYAN));
    EXPECT_TRUE(picture_shows(picture("editor.png"), 1, 0, "hi", CYAN));
    EXPECT_TRUE(picture_shows(picture("view.png"), 10, COMMENT_ITEM_Y, "View comment", CYAN));
    EXPECT_FALSE(picture_shows(picture("view.png"), 10, COMMENT_ITEM_Y, "New comment", CYAN));
    // The keyboard is drawn at (170, 90): its picture differs from the plain editor there.
    EXPECT_FALSE(same_area(picture("keyboard.png"), picture("editor.png"), 170, 90, 320, 240));
    EXPECT_TRUE(same_area(picture("keyboard.png"), picture("editor.png"), 20, 20, 160, 80));

    // A new run finds the comment; every character deleted, leaving removes the file.
    t = presses("DOWN", 4, 1200);
    shot(t - 50, "found.png");
    press("A", t);
    press("LTRIGGER", t + 300, 300);
    press("DOWN", t + 400);  // the end of the document
    press("X", t + 800);
    press("X", t + 1000);
    shot(t + 1200, "emptied.png");
    press("SELECT", t + 1400);
    shot(t + 1900, "gone.png");
    r = go(t + 2400);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("txt/carta.txt")));
    EXPECT_TRUE(picture_shows(picture("found.png"), 10, COMMENT_ITEM_Y, "View comment", CYAN));
    const PlatPicture emptied = picture("emptied.png");
    EXPECT_EQ(cyan_pixels(emptied, 0, 0, 320, 240) - cyan_pixels(emptied, 1, 0, 2, 11), 0)
        << "nothing but the cursor is left";
    EXPECT_TRUE(picture_shows(picture("gone.png"), 10, COMMENT_ITEM_Y, "New comment", CYAN));
}

// The comment item on a file of the user's: its LF line ends stay; a failed save says so and
// the editor stays open; a file the editor cannot hold whole is shown read-only and kept.
TEST_F(CommentRun, UsersFileKeepsItsLineEndsAndFailuresAreShown) {
    const int message_x = (320 - GLYPH_W * 17) / 2;
    write_file(dir.file("txt/carta.txt"), "first line\nsecond\n");
    int t = presses("DOWN", 4, 1200);
    press("A", t);
    press("A", t + 300);  // a blank at the start
    press("SELECT", t + 600);
    shot(t + 1100, "menu.png");
    RunResult r = go(t + 1300);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), " first line\nsecond\n");
    EXPECT_TRUE(picture_shows(picture("menu.png"), 10, COMMENT_ITEM_Y, "View comment", CYAN));

    // The temporary file cannot be made where a directory has its name (root or not).
    fs::create_directories(dir.file("txt/carta.txt.tmp"));
    t = presses("DOWN", 4, 1200);
    press("A", t);
    press("Y", t + 300);  // the blank deleted again
    press("SELECT", t + 600);
    shot(t + 900, "failed.png");
    shot(t + 1900, "stayed.png");
    r = go(t + 2000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(picture_shows(picture("failed.png"), message_x, 110, "Can't save file !", RED));
    const PlatPicture stayed = picture("stayed.png");
    EXPECT_TRUE(picture_shows(stayed, 7, 0, "irst line", CYAN)) << "the editor, with the change";
    EXPECT_TRUE(picture_shows(stayed, 1, 10, "second", CYAN));
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), " first line\nsecond\n");
    fs::remove(dir.file("txt/carta.txt.tmp"));

    // A line longer than a line holds: read-only, an edit refused, left unchanged.
    const std::string long_text = std::string(3000, 'y') + "\n";
    write_file(dir.file("txt/carta.txt"), long_text);
    t = presses("DOWN", 4, 1200);
    press("A", t);
    shot(t + 400, "read_only.png");
    press("A", t + 1500);  // refused, with the message again
    shot(t + 1800, "refused.png");
    press("SELECT", t + 2800);
    shot(t + 3300, "left.png");
    r = go(t + 3500);
    ASSERT_EQ(r.status, 0) << r.err;
    const int read_only_x = (320 - GLYPH_W * 26) / 2;
    EXPECT_TRUE(picture_shows(picture("read_only.png"), read_only_x, 110, "Line too long: read-only !", RED));
    EXPECT_TRUE(picture_shows(picture("refused.png"), read_only_x, 110, "Line too long: read-only !", RED));
    EXPECT_TRUE(picture_shows(picture("left.png"), 10, COMMENT_ITEM_Y, "View comment", CYAN));
    EXPECT_EQ(read_file(dir.file("txt/carta.txt")), long_text);
}

TEST_F(CommentRun, StartWithBothTriggersEndsTheProgramUnsaved) {
    int t = presses("DOWN", 4, 1200);
    press("A", t);
    press("A", t + 300);  // a change that is not saved
    press("LTRIGGER", t + 600, 500);
    press("RTRIGGER", t + 650, 500);
    press("START", t + 700, 300);
    // The run ends at the latest when the main menu is left.
    press("Y", t + 1500);
    const RunResult r = go(t + 10000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(virtual_ms(r), unsigned(t + 2000));
    EXPECT_FALSE(fs::exists(dir.file("txt/carta.txt")));
}

} // namespace
