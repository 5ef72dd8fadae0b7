// The text editor: comments of the games and the cheat import list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Edits a file until the user leaves. A different path than the document in memory loads it
// (a missing or unreadable file gives an empty document); the same path goes on with the
// document as it was left. A file that could not be taken in whole opens read-only, with a
// message. A save that fails says so ("Can't save file !", red) and the editor stays open with
// the text.
void editor_open(const char* path);
// Writes the document with the line ends it was read with; an empty document removes the file
// instead. 0 on success, 1 when the file cannot be written (the old file is then kept and the
// document stays modified) and for a read-only document, which is never written.
int editor_save();

// ---- the document -------------------------------------------------------------------------

inline constexpr int EDITOR_MAX_LINES = 50000;
inline constexpr int EDITOR_MAX_LINE_LENGTH = 2048;  // a line holds at most 2047 characters
inline constexpr int EDITOR_VIEW_COLUMNS = 53;       // of the 6x10 font, from x = 1
inline constexpr int EDITOR_VIEW_ROWS = 24;
// No more of a file is read than this; a longer one opens read-only.
inline constexpr size_t EDITOR_MAX_FILE_BYTES = size_t(1) << 20;

// Why a document is read-only: the file was not taken in as it is, so writing the document back
// would lose or change some of it.
enum EditorReadOnly : uint8_t {
    EDITOR_WRITABLE,
    EDITOR_FILE_TOO_BIG,      // longer than EDITOR_MAX_FILE_BYTES
    EDITOR_TOO_MANY_LINES,    // more lines (after word wrap) than EDITOR_MAX_LINES
    EDITOR_LINE_TOO_LONG,     // a run of text without a blank longer than a line holds
    EDITOR_CONTROL_CHARACTERS, // control characters other than tab, shown as blanks
    EDITOR_UNREADABLE          // there, but it could not be read (not a regular file, a read error)
};

// TextLine::flags: the line was broken by word wrap and goes on in the next line (the break
// stands for one blank).
inline constexpr uint8_t TEXT_LINE_CONTINUES = 1;

struct TextLine {
    std::string text;
    uint8_t flags = 0;
};

struct TextDocument {
    std::vector<TextLine> lines;  // at least one once a file was opened
    int top_line = 0;             // first line and column shown
    int left_column = 0;
    int cursor_line = 0;
    int cursor_column = 0;        // 0..length of the cursor line
    int wanted_column = 0;        // kept while moving up and down through shorter lines
    bool cursor_shown = true;
    uint32_t blink_time = 0;      // ms of the last blink change
    bool selecting = false;       // the marked region runs from start to the cursor
    int select_start_line = 0, select_start_column = 0;
    int select_end_line = 0, select_end_column = 0;
    bool modified = false;
    std::string file_name;
    std::string line_end = "\r\n";  // the file's own (its first); a new file's is CR LF
    bool final_line_end = false;     // the file ended with a line end
    EditorReadOnly read_only = EDITOR_WRITABLE;
};
extern TextDocument text_document;

// Copied text, one entry per line.
extern std::vector<std::string> editor_clipboard;

// ---- pieces of editor_open, also used by the tests ----------------------------------------

// Replaces the document with the file (empty when it cannot be read); false when it could not
// be read. A file too long, with too many lines, with a line that had to be cut or characters
// that had to be changed gives a read-only document of what was read.
bool editor_load(const char* path);
// The message for a read-only document ("File too big: read-only !" ...); null when writable.
const char* editor_read_only_message();

enum EditorOutcome {
    EDITOR_STAY,
    EDITOR_LEAVE,
    EDITOR_QUIT,
    EDITOR_SHOW_KEYBOARD,
    EDITOR_READ_ONLY,    // an edit refused: the document is read-only
    EDITOR_SAVE_FAILED,  // leaving was asked for, but the document could not be written
};
// What a press does: `buttons` holds the pressed button and the triggers held with it (with
// several other buttons, the first of UP, DOWN, LEFT, RIGHT, X, Y, A, B, START, SELECT counts).
// Leaving saves first when the document was changed, and does not leave when that fails.
EditorOutcome editor_press(uint32_t buttons);
// A character typed on the on-screen keyboard: inserted at the cursor; its DELETE deletes like
// X, RETURN breaks the line like B, TAB inserts a tab; the other control codes do nothing.
EditorOutcome editor_type(int code);
// The whole screen, not flipped; the on-screen keyboard on top when `keyboard`.
void editor_draw(bool keyboard);
