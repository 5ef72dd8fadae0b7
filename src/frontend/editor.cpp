// The text editor: one document in memory, word-wrapped to the width of the view, edited with
// the buttons and the on-screen keyboard and written back when the user leaves.
#include "frontend/editor.h"

#include "frontend/display.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/menus.h"
#include "frontend/osk.h"
#include "machine/atomic_file.h"
#include "machine/msx.h"
#include "machine/text_lines.h"
#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

TextDocument text_document;
std::vector<std::string> editor_clipboard;

namespace {

TextDocument& doc = text_document;

constexpr size_t VIEW_COLUMNS = EDITOR_VIEW_COLUMNS;
constexpr size_t MAX_TEXT = EDITOR_MAX_LINE_LENGTH - 1;
constexpr int TEXT_X = 1;
constexpr int TEXT_Y = 0;
constexpr int CELL_W = 6;
constexpr int CELL_H = 10;
constexpr uint16_t TEXT_COLOUR = ui_rgb(0, 255, 255);
constexpr uint16_t SELECTION_BACKGROUND = UI_COLOUR_BLACK;
constexpr uint8_t TAB_GLYPH = 1;

constexpr uint32_t BLINK_MS = 500;
constexpr uint32_t REPEAT_MS = 150;
// The buttons are read this often; the on-screen keyboard needs every reading, releases too.
constexpr uint32_t POLL_MS = 10;

constexpr uint32_t MODIFIERS = PAD_LTRIGGER | PAD_RTRIGGER;
constexpr uint32_t QUIT_BUTTONS = PAD_START | PAD_LTRIGGER | PAD_RTRIGGER;
// Which button of several counts for a press.
constexpr uint32_t KEY_ORDER[] = {PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT, PAD_X,
                                  PAD_Y,  PAD_A,    PAD_B,    PAD_START, PAD_SELECT};

struct Pos {
    int line;
    int column;
};

bool before(Pos a, Pos b) { return a.line < b.line || (a.line == b.line && a.column < b.column); }

int line_count() { return int(doc.lines.size()); }
TextLine& line_at(int line) { return doc.lines[size_t(line)]; }
int length(int line) { return int(line_at(line).text.size()); }
bool continues(int line) { return line_at(line).flags & TEXT_LINE_CONTINUES; }

Pos cursor() { return {doc.cursor_line, doc.cursor_column}; }
void set_cursor(Pos p) {
    doc.cursor_line = p.line;
    doc.cursor_column = p.column;
}

void clamp_cursor() {
    if (doc.lines.empty()) doc.lines.emplace_back();
    doc.cursor_line = std::clamp(doc.cursor_line, 0, line_count() - 1);
    doc.cursor_column = std::clamp(doc.cursor_column, 0, length(doc.cursor_line));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// ---- word wrap ----------------------------------------------------------------------------

struct Piece {
    size_t start;
    size_t length;
    bool soft;  // broken at a blank, which the break stands for
};

// Breaks a paragraph into lines. A line longer than the view is broken at its last blank that
// leaves at most a view's width before it; a first word wider than the view runs on to the
// blank after it; text without any blank stays whole, up to the longest line a line holds,
// where it is cut hard (as the loader cuts over-long lines).
void wrap_pieces(std::string_view text, std::vector<Piece>& out) {
    out.clear();
    size_t pos = 0;
    for (;;) {
        const size_t rest = text.size() - pos;
        if (rest <= VIEW_COLUMNS) {
            out.push_back({pos, rest, false});
            return;
        }
        size_t cut = 0;
        for (size_t i = VIEW_COLUMNS; i >= 1 && !cut; --i)
            if (text[pos + i] == ' ') cut = i;
        for (size_t i = VIEW_COLUMNS + 1; !cut && i < rest && i <= MAX_TEXT; ++i)
            if (text[pos + i] == ' ') cut = i;
        if (cut) {
            out.push_back({pos, cut, true});
            pos += cut + 1;
        } else if (rest <= MAX_TEXT) {
            out.push_back({pos, rest, false});
            return;
        } else {
            out.push_back({pos, MAX_TEXT, false});
            pos += MAX_TEXT;
        }
    }
}

int paragraph_start(int line) {
    while (line > 0 && continues(line - 1)) --line;
    return line;
}

int paragraph_end(int line) {
    while (line < line_count() - 1 && continues(line)) ++line;
    return line;
}

// Re-wraps the paragraph that holds `line`; the cursor keeps its place in the text. Returns the
// line after the paragraph; `changed` tells whether any line differs.
int reflow(int line, bool& changed) {
    const int first = paragraph_start(line), last = paragraph_end(line);
    std::string text;
    long cursor_offset = -1;
    for (int i = first; i <= last; ++i) {
        if (i == doc.cursor_line) cursor_offset = long(text.size()) + doc.cursor_column;
        text += line_at(i).text;
        if (i < last) text += ' ';
    }
    std::vector<Piece> pieces;
    wrap_pieces(text, pieces);

    std::vector<TextLine> rebuilt;
    rebuilt.reserve(pieces.size());
    for (const Piece& p : pieces)
        rebuilt.push_back({text.substr(p.start, p.length), uint8_t(p.soft ? TEXT_LINE_CONTINUES : 0)});
    rebuilt.back().flags = line_at(last).flags;

    const int old_count = last - first + 1, new_count = int(rebuilt.size());
    bool same = old_count == new_count;
    for (int i = 0; same && i < new_count; ++i)
        same = rebuilt[size_t(i)].text == line_at(first + i).text && rebuilt[size_t(i)].flags == line_at(first + i).flags;
    if (same) return last + 1;
    changed = true;

    doc.lines.erase(doc.lines.begin() + first, doc.lines.begin() + last + 1);
    doc.lines.insert(doc.lines.begin() + first, std::make_move_iterator(rebuilt.begin()),
                     std::make_move_iterator(rebuilt.end()));
    if (cursor_offset >= 0) {
        for (int k = 0; k < new_count; ++k) {
            const Piece& p = pieces[size_t(k)];
            // An offset on a wrap's blank ends the line before it.
            const size_t offset = std::max(size_t(cursor_offset), p.start);
            if (offset <= p.start + p.length || k == new_count - 1) {
                set_cursor({first + k, int(std::min(offset - p.start, p.length))});
                break;
            }
        }
    } else if (doc.cursor_line > last) {
        doc.cursor_line += new_count - old_count;
    }
    return first + new_count;
}

// Re-wraps every paragraph that touches lines from..to.
bool reflow_lines(int from, int to) {
    bool changed = false;
    for (int i = std::max(from, 0); i <= to && i < line_count();) {
        const int first = paragraph_start(i), old_count = paragraph_end(i) - first + 1;
        const int next = reflow(i, changed);
        to += (next - first) - old_count;
        i = next;
    }
    return changed;
}

// ---- loading and saving -------------------------------------------------------------------

char cleaned(int c) {
    // Control characters would show as nothing and confuse the columns; tabs stay.
    if (c == '\t') return '\t';
    if (c < 32 || c == 127) return ' ';
    return char(c);
}

// A line read from the file, wrapped to the view. False when it does not come back as it was:
// a run without a blank longer than a line holds was cut hard, or the lines ran out.
bool add_loaded_line(const std::string& text, EditorReadOnly& why) {
    std::vector<Piece> pieces;
    wrap_pieces(text, pieces);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (line_count() >= EDITOR_MAX_LINES) {
            why = EDITOR_TOO_MANY_LINES;
            return false;
        }
        if (!p.soft && i + 1 < pieces.size() && why == EDITOR_WRITABLE) why = EDITOR_LINE_TOO_LONG;
        doc.lines.push_back({text.substr(p.start, p.length), uint8_t(p.soft ? TEXT_LINE_CONTINUES : 0)});
    }
    doc.lines.back().flags = 0;
    return true;
}

bool document_empty() { return doc.lines.empty() || (doc.lines.size() == 1 && doc.lines[0].text.empty()); }

// Lines are separated by the file's line end, or by a blank where word wrap broke them. The
// file's last line end stays; an empty last line of its own (not the end of a wrapped one) gets
// one too, so that reading the file back gives the same lines.
std::string document_text() {
    std::string out;
    const int count = line_count();
    for (int i = 0; i < count; ++i) {
        out += line_at(i).text;
        if (i + 1 < count) out += continues(i) ? " " : doc.line_end;
    }
    const bool empty_last = doc.lines.back().text.empty() && (count == 1 || !continues(count - 2));
    if (doc.final_line_end || empty_last) out += doc.line_end;
    return out;
}

bool comment_path(char (&path)[256]) {
    const int n = std::snprintf(path, sizeof path, "./txt/%s.txt", current_game_name());
    return n > 0 && size_t(n) < sizeof path;
}

// The main menu's item follows the game's comment file, whichever file was written.
void update_comment_exists() {
    char path[256];
    struct stat st;
    game_set_comment_exists(comment_path(path) && ::stat(path, &st) == 0);
}

// ---- editing ------------------------------------------------------------------------------

void edited(int from, int to) {
    doc.modified = true;
    reflow_lines(from, to);
    clamp_cursor();
}

void stop_marking() { doc.selecting = false; }

void insert_char(char c) {
    const Pos p = cursor();
    line_at(p.line).text.insert(size_t(p.column), 1, c);
    doc.cursor_column = p.column + 1;
    edited(p.line, p.line);
}

void split_line() {
    const Pos p = cursor();
    // On either side of a wrap break, the break itself becomes the line end (its blank goes),
    // rather than leaving that blank at the start of the new line.
    if (p.column == length(p.line) && continues(p.line)) {
        line_at(p.line).flags &= uint8_t(~TEXT_LINE_CONTINUES);
        set_cursor({p.line + 1, 0});
        edited(p.line, p.line + 1);
        return;
    }
    if (p.column == 0 && p.line > 0 && continues(p.line - 1)) {
        line_at(p.line - 1).flags &= uint8_t(~TEXT_LINE_CONTINUES);
        edited(p.line - 1, p.line);
        return;
    }
    if (line_count() >= EDITOR_MAX_LINES) return;
    TextLine& head = line_at(p.line);
    TextLine tail{head.text.substr(size_t(p.column)), head.flags};
    head.text.resize(size_t(p.column));
    head.flags = 0;
    doc.lines.insert(doc.lines.begin() + p.line + 1, std::move(tail));
    set_cursor({p.line + 1, 0});
    edited(p.line, p.line + 1);
}

// The next line appended to `line`; the break between them (a line end, or the blank a wrap
// stood for) is what goes.
void join_next(int line) {
    TextLine& a = line_at(line);
    a.text += line_at(line + 1).text;
    a.flags = line_at(line + 1).flags;
    doc.lines.erase(doc.lines.begin() + line + 1);
}

void delete_before() {
    const Pos p = cursor();
    if (p.column > 0) {
        line_at(p.line).text.erase(size_t(p.column - 1), 1);
        doc.cursor_column = p.column - 1;
        edited(p.line, p.line);
    } else if (p.line > 0) {
        const int column = length(p.line - 1);
        join_next(p.line - 1);
        set_cursor({p.line - 1, column});
        edited(p.line - 1, p.line - 1);
    }
}

void delete_at() {
    const Pos p = cursor();
    if (p.column < length(p.line)) {
        line_at(p.line).text.erase(size_t(p.column), 1);
        edited(p.line, p.line);
    } else if (p.line + 1 < line_count()) {
        join_next(p.line);
        edited(p.line, p.line);
    }
}

// The marked region in text order: [from, to).
void marked(Pos& from, Pos& to) {
    from = {doc.select_start_line, doc.select_start_column};
    to = {doc.select_end_line, doc.select_end_column};
    if (before(to, from)) std::swap(from, to);
    // The document may have changed under a region kept from before.
    from.line = std::clamp(from.line, 0, line_count() - 1);
    to.line = std::clamp(to.line, 0, line_count() - 1);
    from.column = std::clamp(from.column, 0, length(from.line));
    to.column = std::clamp(to.column, 0, length(to.line));
}

// The text of [from, to) as lines: a line end starts a new one, a wrap break is its blank.
std::vector<std::string> region_lines(Pos from, Pos to) {
    std::vector<std::string> out(1);
    for (Pos p = from; before(p, to);) {
        if (p.column < length(p.line)) {
            const int end = p.line == to.line ? to.column : length(p.line);
            out.back().append(line_at(p.line).text, size_t(p.column), size_t(end - p.column));
            p.column = end;
        } else {
            if (continues(p.line)) out.back() += ' ';
            else out.emplace_back();
            p = {p.line + 1, 0};
        }
    }
    return out;
}

void delete_region(Pos from, Pos to) {
    TextLine& first = line_at(from.line);
    const TextLine& last = line_at(to.line);
    first.text = first.text.substr(0, size_t(from.column)) + last.text.substr(size_t(to.column));
    first.flags = last.flags;
    doc.lines.erase(doc.lines.begin() + from.line + 1, doc.lines.begin() + to.line + 1);
    set_cursor(from);
    edited(from.line, from.line);
}

// Copies the marked region (and cuts it when `cut`); marking ends.
void copy_marked(bool cut) {
    if (!doc.selecting) return;
    Pos from, to;
    marked(from, to);
    stop_marking();
    if (!before(from, to)) return;
    editor_clipboard = region_lines(from, to);
    if (cut) delete_region(from, to);
}

void paste() {
    stop_marking();
    if (editor_clipboard.empty()) return;
    const Pos p = cursor();
    TextLine& here = line_at(p.line);
    const std::string tail = here.text.substr(size_t(p.column));
    const uint8_t flags = here.flags;
    here.text.resize(size_t(p.column));
    here.text += editor_clipboard[0];
    const size_t room = size_t(EDITOR_MAX_LINES - line_count());
    const size_t more = std::min(editor_clipboard.size() - 1, room);
    std::vector<TextLine> added;
    for (size_t i = 1; i <= more; ++i) added.push_back({editor_clipboard[i], 0});
    doc.lines.insert(doc.lines.begin() + p.line + 1, std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
    const int last = p.line + int(more);
    if (more) line_at(p.line).flags = 0;
    TextLine& end = line_at(last);
    const int column = int(end.text.size());
    end.text += tail;
    end.flags = flags;
    set_cursor({last, column});
    edited(p.line, last);
}

bool blank_line(int line) {
    return std::all_of(line_at(line).text.begin(), line_at(line).text.end(), [](char c) { return is_space(c); });
}

// Reformats the paragraph from the cursor line down to the next blank line: its line ends
// become wrap breaks and it is wrapped again.
void rewrap_paragraph() {
    stop_marking();
    const int first = doc.cursor_line;
    if (blank_line(first)) return;
    int last = first;
    bool changed = false;
    while (last + 1 < line_count() && !blank_line(last + 1)) {
        if (!continues(last)) {
            line_at(last).flags |= TEXT_LINE_CONTINUES;
            changed = true;
        }
        ++last;
    }
    changed = reflow_lines(first, last) || changed;
    if (changed) doc.modified = true;
    clamp_cursor();
}

// ---- moving -------------------------------------------------------------------------------

void vertical_to(int line) {
    doc.cursor_line = std::clamp(line, 0, line_count() - 1);
    doc.cursor_column = std::min(doc.wanted_column, length(doc.cursor_line));
}

void move_left() {
    if (doc.cursor_column > 0) --doc.cursor_column;
    else if (doc.cursor_line > 0) set_cursor({doc.cursor_line - 1, length(doc.cursor_line - 1)});
}

void move_right() {
    if (doc.cursor_column < length(doc.cursor_line)) ++doc.cursor_column;
    else if (doc.cursor_line + 1 < line_count()) set_cursor({doc.cursor_line + 1, 0});
}

// The character after / before the cursor; a line end counts as white space, 0 at the ends of
// the document.
char char_after() {
    if (doc.cursor_column < length(doc.cursor_line)) return line_at(doc.cursor_line).text[size_t(doc.cursor_column)];
    return doc.cursor_line + 1 < line_count() ? '\n' : 0;
}

char char_before() {
    if (doc.cursor_column > 0) return line_at(doc.cursor_line).text[size_t(doc.cursor_column - 1)];
    return doc.cursor_line > 0 ? '\n' : 0;
}

void next_word() {
    for (char c = char_after(); c && !is_space(c); c = char_after()) move_right();
    for (char c = char_after(); c && is_space(c); c = char_after()) move_right();
}

void previous_word() {
    for (char c = char_before(); c && is_space(c); c = char_before()) move_left();
    for (char c = char_before(); c && !is_space(c); c = char_before()) move_left();
}

void page(int direction) {
    const int last_top = std::max(0, line_count() - EDITOR_VIEW_ROWS);
    doc.top_line = std::clamp(doc.top_line + direction * EDITOR_VIEW_ROWS, 0, last_top);
    vertical_to(doc.cursor_line + direction * EDITOR_VIEW_ROWS);
}

void toggle_marking() {
    doc.selecting = !doc.selecting;
    doc.select_start_line = doc.select_end_line = doc.cursor_line;
    doc.select_start_column = doc.select_end_column = doc.cursor_column;
}

// The view follows the cursor; leaving it sideways puts the cursor a third of the width in.
void keep_cursor_visible() {
    const int columns = EDITOR_VIEW_COLUMNS, third = columns / 3;
    doc.top_line = std::clamp(doc.top_line, 0, line_count() - 1);
    if (doc.cursor_line < doc.top_line) doc.top_line = doc.cursor_line;
    if (doc.cursor_line >= doc.top_line + EDITOR_VIEW_ROWS) doc.top_line = doc.cursor_line - EDITOR_VIEW_ROWS + 1;
    if (doc.left_column < 0) doc.left_column = 0;
    if (doc.cursor_column < doc.left_column) doc.left_column = std::max(0, doc.cursor_column - third);
    else if (doc.cursor_column > doc.left_column + columns) doc.left_column = doc.cursor_column - (columns - third);
}

// After every action: the marked region follows the cursor, the view follows too, and the
// cursor is shown at once.
void settle(bool vertical) {
    clamp_cursor();
    if (!vertical) doc.wanted_column = doc.cursor_column;
    if (doc.selecting) {
        doc.select_end_line = doc.cursor_line;
        doc.select_end_column = doc.cursor_column;
    }
    keep_cursor_visible();
    doc.cursor_shown = true;
    doc.blink_time = plat_ticks_ms();
}

uint32_t first_key(uint32_t buttons) {
    for (uint32_t bit : KEY_ORDER)
        if (buttons & bit) return bit;
    return 0;
}

// A held press repeats, except those that switch something or act on the clipboard.
bool repeats(uint32_t press) {
    const uint32_t key = first_key(press & ~MODIFIERS);
    if (key & (PAD_START | PAD_SELECT)) return false;
    return !((press & PAD_RTRIGGER) && (key & (PAD_X | PAD_Y | PAD_A | PAD_B)));
}

EditorOutcome act_with_rtrigger(uint32_t key, bool& vertical) {
    switch (key) {
    case PAD_SELECT: toggle_marking(); break;
    case PAD_UP: page(-1); vertical = true; break;
    case PAD_DOWN: page(+1); vertical = true; break;
    case PAD_LEFT: previous_word(); break;
    case PAD_RIGHT: next_word(); break;
    case PAD_X: copy_marked(false); break;
    case PAD_B: copy_marked(true); break;
    case PAD_A: paste(); break;
    case PAD_Y: rewrap_paragraph(); break;
    default: break;
    }
    return EDITOR_STAY;
}

EditorOutcome act_with_ltrigger(uint32_t key) {
    if (key & (PAD_UP | PAD_X)) set_cursor({0, 0});
    else if (key & (PAD_DOWN | PAD_B)) set_cursor({line_count() - 1, length(line_count() - 1)});
    else if (key & (PAD_LEFT | PAD_Y)) doc.cursor_column = 0;
    else if (key & (PAD_RIGHT | PAD_A)) doc.cursor_column = length(doc.cursor_line);
    return EDITOR_STAY;
}

EditorOutcome act_plain(uint32_t key, bool& vertical) {
    switch (key) {
    case PAD_UP: vertical_to(doc.cursor_line - 1); vertical = true; break;
    case PAD_DOWN: vertical_to(doc.cursor_line + 1); vertical = true; break;
    case PAD_LEFT: move_left(); break;
    case PAD_RIGHT: move_right(); break;
    case PAD_A: stop_marking(); insert_char(' '); break;
    case PAD_B: stop_marking(); split_line(); break;
    case PAD_X:
        if (doc.selecting) copy_marked(true);
        else delete_before();
        break;
    case PAD_Y:
        if (doc.selecting) copy_marked(true);
        else delete_at();
        break;
    case PAD_START: return EDITOR_SHOW_KEYBOARD;
    case PAD_SELECT:
        // A document that could not be written stays, changed, for another try.
        if (doc.modified && editor_save() != 0) return EDITOR_SAVE_FAILED;
        return EDITOR_LEAVE;
    default: break;
    }
    return EDITOR_STAY;
}

// Ends the program as the main menu's exit does; the document is not saved. The buttons are
// let go first, so that they do not act on the screen the editor returns to.
void quit_program() {
    ui_clear_and_flip_twice();
    machine_request_quit();
    pad_wait_release();
}

// Whether a press would change the text: refused in a read-only document.
bool is_edit(uint32_t buttons, uint32_t key) {
    if (buttons & PAD_RTRIGGER) return key & (PAD_A | PAD_B | PAD_Y);
    if (buttons & PAD_LTRIGGER) return false;
    return key & (PAD_A | PAD_B | PAD_X | PAD_Y);
}

constexpr int MESSAGE_Y = 110;

// A message in the middle of the editor's screen, on black so that the text under it does not
// hide it, for one second.
void show_message(const char* text, uint16_t colour, bool keyboard) {
    editor_draw(keyboard);
    const int width = CELL_W * int(std::char_traits<char>::length(text));
    ui_draw_text_opaque(std::max(0, (PLAT_SCREEN_W - width) / 2), MESSAGE_Y, text, colour, UI_COLOUR_BLACK);
    ui_flip();
    plat_delay_ms(1000);
}

bool cursor_in_view() {
    return doc.cursor_line >= doc.top_line && doc.cursor_line < doc.top_line + EDITOR_VIEW_ROWS &&
           doc.cursor_column >= doc.left_column && doc.cursor_column <= doc.left_column + EDITOR_VIEW_COLUMNS;
}

} // namespace

// ---- interfaces ---------------------------------------------------------------------------

bool editor_load(const char* path) {
    doc = TextDocument{};
    doc.file_name = path ? path : "";
    std::string data;
    bool whole = false;
    const bool read = path && *path && read_capped_file(path, EDITOR_MAX_FILE_BYTES, data, whole);
    EditorReadOnly why = read && !whole ? EDITOR_FILE_TOO_BIG : EDITOR_WRITABLE;
    // A missing file is a new one; one that is there but cannot be read is not written over.
    if (!read && path && *path && errno != ENOENT) why = EDITOR_UNREADABLE;
    bool line_end_known = false;
    std::string line;
    bool open_line = false;  // characters since the last line end
    size_t i = 0;
    for (; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\r') {
            const bool crlf = c == '\r' && i + 1 < data.size() && data[i + 1] == '\n';
            if (!line_end_known) {
                doc.line_end = crlf ? "\r\n" : c == '\r' ? "\r" : "\n";
                line_end_known = true;
            }
            if (crlf) ++i;
            if (!add_loaded_line(line, why)) break;
            line.clear();
            open_line = false;
            continue;
        }
        const char shown = cleaned(static_cast<unsigned char>(c));
        if (shown != c && why == EDITOR_WRITABLE) why = EDITOR_CONTROL_CHARACTERS;
        line += shown;
        open_line = true;
    }
    if (open_line && i == data.size()) add_loaded_line(line, why);
    doc.final_line_end = line_end_known && !open_line;
    doc.read_only = why;
    if (doc.lines.empty()) doc.lines.emplace_back();
    doc.modified = false;
    return read;
}

const char* editor_read_only_message() {
    switch (doc.read_only) {
    case EDITOR_WRITABLE: return nullptr;
    case EDITOR_FILE_TOO_BIG: return "File too big: read-only !";
    case EDITOR_TOO_MANY_LINES: return "Too many lines: read-only !";
    case EDITOR_LINE_TOO_LONG: return "Line too long: read-only !";
    case EDITOR_CONTROL_CHARACTERS: return "Control characters: read-only !";
    case EDITOR_UNREADABLE: return "Can't read file: read-only !";
    }
    return nullptr;
}

int editor_save() {
    // What was not read whole is never written back over the whole file.
    if (doc.file_name.empty() || doc.read_only != EDITOR_WRITABLE) return 1;
    const char* path = doc.file_name.c_str();
    bool ok;
    if (document_empty()) {
        ok = ::unlink(path) == 0 || errno == ENOENT;
    } else {
        const std::string data = document_text();
        ok = atomic_write_file(path, data.data(), data.size());
    }
    if (ok) doc.modified = false;
    update_comment_exists();
    return ok ? 0 : 1;
}

EditorOutcome editor_press(uint32_t buttons) {
    if ((buttons & QUIT_BUTTONS) == QUIT_BUTTONS) return EDITOR_QUIT;
    const uint32_t key = first_key(buttons & ~MODIFIERS);
    if (!key) return EDITOR_STAY;
    clamp_cursor();
    if (doc.read_only != EDITOR_WRITABLE && is_edit(buttons, key)) return EDITOR_READ_ONLY;
    bool vertical = false;
    EditorOutcome outcome;
    if (buttons & PAD_RTRIGGER) outcome = act_with_rtrigger(key, vertical);
    else if (buttons & PAD_LTRIGGER) outcome = act_with_ltrigger(key);
    else outcome = act_plain(key, vertical);
    settle(vertical);
    return outcome;
}

EditorOutcome editor_type(int code) {
    if (code == OSK_CODE_DELETE) return editor_press(PAD_X);
    if (code == OSK_CODE_RETURN) return editor_press(PAD_B);
    char c;
    if (code == OSK_CODE_TAB) c = '\t';
    else if (code >= 32 && code <= 255 && code != 127) c = char(code);
    else return EDITOR_STAY;
    if (doc.read_only != EDITOR_WRITABLE) return EDITOR_READ_ONLY;
    clamp_cursor();
    stop_marking();
    insert_char(c);
    settle(false);
    return EDITOR_STAY;
}

void editor_draw(bool keyboard) {
    ui_draw_help_background();
    if (!current_background) ui_fill_screen(UI_COLOUR_BLACK);
    Pos from{0, 0}, to{0, 0};
    if (doc.selecting && !doc.lines.empty()) marked(from, to);
    for (int row = 0; row < EDITOR_VIEW_ROWS; ++row) {
        const int line = doc.top_line + row;
        if (line < 0 || line >= line_count()) break;
        const std::string& text = line_at(line).text;
        for (int column = 0; column < EDITOR_VIEW_COLUMNS; ++column) {
            const int index = doc.left_column + column;
            if (index >= int(text.size())) break;
            const auto c = static_cast<uint8_t>(text[size_t(index)]);
            const uint8_t glyph = c == '\t' ? TAB_GLYPH : (c < 32 || c == 127) ? uint8_t(' ') : c;
            const Pos here{line, index};
            const bool selected = doc.selecting && !before(here, from) && before(here, to);
            ui_draw_glyph(TEXT_X + CELL_W * column, TEXT_Y + CELL_H * row, glyph, TEXT_COLOUR, SELECTION_BACKGROUND,
                          true, selected);
        }
    }
    if (doc.cursor_shown && !doc.lines.empty() && cursor_in_view())
        ui_draw_rect(TEXT_X + CELL_W * (doc.cursor_column - doc.left_column), TEXT_Y + CELL_H * (doc.cursor_line - doc.top_line),
                     0, CELL_H, TEXT_COLOUR, false);
    if (keyboard) osk_draw();
}

void editor_open(const char* path) {
    if (!path) return;
    if (doc.lines.empty() || doc.file_name != path) editor_load(path);
    clamp_cursor();
    keep_cursor_visible();
    osk_place(OSK_EDITOR_DX, OSK_EDITOR_DY);
    // The button that opened the editor must not act in it.
    pad_wait_release();
    if (const char* why = editor_read_only_message()) show_message(why, UI_COLOUR_FAILURE, false);

    bool keyboard = false;
    bool redraw = true;
    uint32_t held = 0;         // the buttons of the last reading
    uint32_t repeat_press = 0; // the press that repeats while its buttons stay held
    uint32_t repeat_ms = 0;
    doc.cursor_shown = true;
    doc.blink_time = plat_ticks_ms();

    while (!plat_quit_requested()) {
        const uint32_t now = plat_ticks_ms();
        if (now - doc.blink_time >= BLINK_MS) {
            doc.cursor_shown = !doc.cursor_shown;
            doc.blink_time = now;
            redraw = true;
        }
        if (redraw) {
            editor_draw(keyboard);
            ui_flip();
            redraw = false;
        }

        PadState pad;
        pad_read(pad);
        const uint32_t buttons = pad.buttons & PAD_REPORTED_MASK;
        if ((buttons & QUIT_BUTTONS) == QUIT_BUTTONS) {
            quit_program();
            return;
        }
        if (keyboard) {
            const int result = osk_navigate(buttons);
            if (result == 1 || result == 2) {
                keyboard = false;
                pad_wait_release();
                held = 0;
                redraw = true;
            } else if (result >= 3) {
                if (editor_type(result) == EDITOR_READ_ONLY) show_message(editor_read_only_message(), UI_COLOUR_FAILURE, true);
                redraw = true;
            }
            if (osk.needs_redraw) redraw = true;
        } else if (buttons != held) {
            // A press acts when a button goes down; releasing some of a combination does nothing.
            const uint32_t key = first_key(buttons & ~held & ~MODIFIERS);
            held = buttons;
            repeat_press = 0;
            if (key) {
                const uint32_t press = (buttons & MODIFIERS) | key;
                const EditorOutcome outcome = editor_press(press);
                redraw = true;
                if (outcome == EDITOR_LEAVE) {
                    pad_wait_release();  // SELECT would leave the main menu as well
                    return;
                }
                if (outcome == EDITOR_QUIT) {
                    quit_program();
                    return;
                }
                if (outcome == EDITOR_SAVE_FAILED) show_message("Can't save file !", UI_COLOUR_FAILURE, false);
                if (outcome == EDITOR_READ_ONLY) show_message(editor_read_only_message(), UI_COLOUR_FAILURE, false);
                if (outcome == EDITOR_SHOW_KEYBOARD) {
                    keyboard = true;
                    pad_wait_release();
                    // Start from nothing held, whatever closed the keyboard last time.
                    osk_navigate(0);
                    held = 0;
                } else if (repeats(press)) {
                    repeat_press = press;
                    repeat_ms = now;
                }
            }
        } else if (repeat_press && now - repeat_ms >= REPEAT_MS) {
            editor_press(repeat_press);
            repeat_ms = now;
            redraw = true;
        }
        plat_delay_ms(POLL_MS);
    }
}

void menu_comments() {
    char path[256];
    if (comment_path(path)) editor_open(path);
}
