// The file requester screen: one directory at a time, with a thumbnail and the first comment
// line of the highlighted game, deleting, first-letter jumps through the on-screen keyboard, and
// the loader of the chosen file's kind.
#include "frontend/file_requester.h"

#include "frontend/cheats.h"
#include "frontend/display.h"
#include "frontend/input.h"
#include "frontend/keymap.h"
#include "frontend/media_load.h"
#include "frontend/osk.h"
#include "frontend/png_file.h"
#include "frontend/settings_file.h"
#include "machine/regular_file.h"
#include "platform/platform.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

int fs_selected_index = 0;

namespace {

constexpr int LIST_ROWS = 20;
constexpr int LIST_X = 0;
constexpr int LIST_Y = 15;
constexpr int ROW_HEIGHT = 10;
constexpr size_t ENTRY_WIDTH = 28;
constexpr size_t WIDE_ENTRY_WIDTH = 53;  // the screen's width
constexpr int THUMB_X = 170;
constexpr int THUMB_Y = 115;
constexpr int COMMENT_X = 10;
constexpr int COMMENT_Y = 230;
constexpr size_t COMMENT_READ_MAX = 59;   // characters taken from the comment file
constexpr size_t COMMENT_SHOWN_MAX = 49;  // between the two spaces of the comment line
constexpr int PAGE_STEP = 10;
constexpr int FOLDER_Y = 3;
constexpr size_t FOLDER_SHOWN_MAX = 53;  // the screen's width
constexpr int PARENT_MARGIN = 3;          // rows shown above the directory just left

// (game name, file name) pairs of the preview lists.
struct PreviewFile {
    std::string game;
    std::string file;
};

struct Requester {
    std::string path;               // current directory, ending in "/"
    FileKind kind = FILE_ROM;       // the kind fs_request_file asked for
    int first_row = 0;              // first visible row of the list
    std::vector<PreviewFile> thumbnails;
    std::vector<PreviewFile> comments;
    int previewed = -1;             // entry the preview belongs to; -1 forces a new one
    bool has_thumbnail = false;
    std::string comment;
    bool osk_shown = false;
    int jump_letter = 0;            // the letter of the last first-letter jump
    int jump_pos = -1;              // where it landed; -1 when it found nothing
};

Requester rq;

bool start_dirs_set = false;
std::array<std::string, 9> start_dirs;  // per requested kind

bool ends_with_nocase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && strncasecmp(s.data() + s.size() - tail.size(), tail.data(), tail.size()) == 0;
}

bool is_parent_entry(const DirEntry& e) {
    return std::strcmp(e.name, "..") == 0 || std::strcmp(e.name, "../") == 0;
}

// ---- preview lists -------------------------------------------------------------------------

// Thumbnails "sav_<game>_<n>.png" in ./save: the first file found for each game is kept.
void build_thumbnail_list() {
    rq.thumbnails.clear();
    DIR* d = opendir("./save");
    if (!d) return;
    while (const dirent* de = readdir(d)) {
        const std::string_view name = de->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (!ends_with_nocase(name, ".png")) continue;
        if (name.size() < 4 || strncasecmp(name.data(), "sav_", 4) != 0) continue;
        const size_t last = name.rfind('_');
        if (last == std::string_view::npos || last < 4) continue;
        std::string game(name.substr(4, last - 4));
        const bool known = std::any_of(rq.thumbnails.begin(), rq.thumbnails.end(), [&](const PreviewFile& p) {
            return strcasecmp(p.game.c_str(), game.c_str()) == 0;
        });
        if (!known) rq.thumbnails.push_back({std::move(game), std::string(name)});
    }
    closedir(d);
}

// Comments "<game>.txt" in ./txt.
void build_comment_list() {
    rq.comments.clear();
    DIR* d = opendir("./txt");
    if (!d) return;
    while (const dirent* de = readdir(d)) {
        const std::string_view name = de->d_name;
        constexpr std::string_view ext = ".txt";
        if (name.size() < ext.size() || name.substr(name.size() - ext.size()) != ext) continue;
        rq.comments.push_back({std::string(name.substr(0, name.size() - ext.size())), std::string(name)});
    }
    closedir(d);
}

const PreviewFile* find_preview(const std::vector<PreviewFile>& list, const std::string& game) {
    for (const PreviewFile& p : list)
        if (strcasecmp(p.game.c_str(), game.c_str()) == 0) return &p;
    return nullptr;
}

// The first line of a comment file, without its line end.
std::string comment_first_line(const std::string& file) {
    const std::string path = "./txt/" + file;
    FILE* f = open_regular(path.c_str(), "r");
    if (!f) return {};
    char line[COMMENT_READ_MAX + 1] = {};
    std::string text;
    if (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        text = line;
    }
    std::fclose(f);
    return text;
}

void update_preview() {
    rq.previewed = fs_selected_index;
    rq.has_thumbnail = false;
    rq.comment.clear();
    if (fs_selected_index < 0 || fs_selected_index >= fs_entry_count()) return;
    const DirEntry& e = fs_entry(fs_selected_index);
    if (e.is_dir) return;

    std::string game = e.name;
    if (const size_t slash = game.rfind('/'); slash != std::string::npos) game.erase(0, slash + 1);
    if (const size_t dot = game.rfind('.'); dot != std::string::npos) game.erase(dot);

    if (const PreviewFile* t = find_preview(rq.thumbnails, game)) {
        if (preview_thumbnail.w == 0) {
            preview_thumbnail.w = UI_THUMB_W;
            preview_thumbnail.h = UI_THUMB_H;
        }
        // A smaller picture must not show the rest of the previous one.
        preview_thumbnail.pixels.assign(size_t(preview_thumbnail.w) * size_t(preview_thumbnail.h), UI_COLOUR_BLACK);
        const std::string path = "./save/" + t->file;
        rq.has_thumbnail = png_read_into(preview_thumbnail, path.c_str());
    }
    if (const PreviewFile* c = find_preview(rq.comments, game)) rq.comment = comment_first_line(c->file);
}

// ---- listing and position ------------------------------------------------------------------

void rescan() {
    fs_scan_dir(rq.path.c_str(), rq.kind);
    rq.previewed = -1;
    rq.jump_pos = -1;
}

// Keeps the highlight on an entry and the first visible row such that it is shown.
void clamp_position() {
    const int count = fs_entry_count();
    fs_selected_index = std::clamp(fs_selected_index, 0, std::max(0, count - 1));
    if (fs_selected_index < rq.first_row) rq.first_row = fs_selected_index;
    if (fs_selected_index >= rq.first_row + LIST_ROWS) rq.first_row = fs_selected_index - LIST_ROWS + 1;
    rq.first_row = std::clamp(rq.first_row, 0, std::max(0, count - LIST_ROWS));
}

// Up one directory, highlighting the one just left; nothing at the top.
void go_to_parent() {
    if (rq.path == "./") return;
    std::string p = rq.path;
    while (!p.empty() && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return;
    const std::string left = p.substr(slash + 1) + "/";
    rq.path = p.substr(0, slash + 1);
    rescan();
    fs_selected_index = 0;
    for (int i = 0; i < fs_entry_count(); ++i)
        if (std::strcmp(fs_entry(i).name, left.c_str()) == 0) {
            fs_selected_index = i;
            break;
        }
    rq.first_row = fs_selected_index - PARENT_MARGIN;
}

void enter_directory(const DirEntry& e) {
    rq.path += e.name;
    if (rq.path.back() != '/') rq.path += '/';
    rescan();
    fs_selected_index = 0;
}

int initial_of(const DirEntry& e) { return std::toupper(static_cast<unsigned char>(e.name[0])); }

// A typed letter: the next entry of the run the last jump landed in, else the first from the top.
void jump_to_letter(int c) {
    const int letter = std::toupper(c);
    const int count = fs_entry_count();
    int pos = -1;
    if (letter == rq.jump_letter && rq.jump_pos >= 0 && rq.jump_pos + 1 < count &&
        initial_of(fs_entry(rq.jump_pos + 1)) == letter) {
        pos = rq.jump_pos + 1;
    } else {
        for (int i = 0; i < count; ++i)
            if (initial_of(fs_entry(i)) == letter) {
                pos = i;
                break;
            }
    }
    rq.jump_letter = letter;
    rq.jump_pos = pos;
    if (pos >= 0) fs_selected_index = pos;
    rq.previewed = -1;
}

// ---- drawing -------------------------------------------------------------------------------

void draw_screen() {
    ui_draw_help_background();
    std::string comment = rq.comment;
    if (comment.size() > COMMENT_SHOWN_MAX) comment.resize(COMMENT_SHOWN_MAX);
    if (ui_desktop_labels) {
        // The folder above the list (its end when it is long), and the PC keys on the bottom
        // line unless the entry has a comment to show there.
        std::string folder = rq.path;
        if (folder.size() > FOLDER_SHOWN_MAX) folder = "..." + folder.substr(folder.size() - (FOLDER_SHOWN_MAX - 3));
        ui_pad_to_width(folder, FOLDER_SHOWN_MAX);
        ui_draw_text(LIST_X, FOLDER_Y, folder, UI_COLOUR_INFO);
        if (comment.empty()) {
            ui_draw_text(COMMENT_X, COMMENT_Y, "Ctrl: load  Space: up  Enter: letters  Esc: back", UI_COLOUR_INFO);
        } else {
            ui_draw_text(COMMENT_X, COMMENT_Y, " " + comment + " ", UI_COLOUR_INFO);
        }
    } else {
        ui_draw_text(COMMENT_X, COMMENT_Y, " " + comment + " ", UI_COLOUR_INFO);
    }
    // On the desktop long names use the width: the rows above the thumbnail always, the
    // others while no thumbnail is shown.
    const bool wide_below = ui_desktop_labels && !rq.has_thumbnail;
    ui_restore_rect(0, 15, ui_desktop_labels ? 319 : 170, THUMB_Y - 15 - 1);
    ui_restore_rect(0, THUMB_Y, wide_below ? 319 : 170, 15 + 200 - THUMB_Y);
    if (rq.has_thumbnail) ui_blit_at(THUMB_X, THUMB_Y, preview_thumbnail);
    const int count = fs_entry_count();
    for (int row = 0; row < LIST_ROWS && rq.first_row + row < count; ++row) {
        const int index = rq.first_row + row;
        std::string text = fs_entry(index).name;
        const bool above_thumbnail = LIST_Y + ROW_HEIGHT * row + ROW_HEIGHT <= THUMB_Y;
        const bool wide = ui_desktop_labels && (above_thumbnail || wide_below);
        ui_pad_to_width(text, wide ? WIDE_ENTRY_WIDTH : ENTRY_WIDTH);
        ui_draw_text(LIST_X, LIST_Y + ROW_HEIGHT * row, text,
                     index == fs_selected_index ? UI_COLOUR_SELECTED : UI_COLOUR_ITEM);
    }
    if (rq.osk_shown) {
        osk_place(OSK_FILE_REQUESTER_DX, OSK_FILE_REQUESTER_DY);
        osk_draw();
    }
    ui_flip();
}

// Delete the highlighted file once B confirms.
void delete_selected() {
    ui_draw_text(190, 70, "Delete a file", UI_COLOUR_FAILURE);
    ui_draw_text(170, 80, "press B to confirm !", UI_COLOUR_FAILURE);
    ui_flip();
    pad_wait_release();
    PadState pad;
    pad_wait_any(pad);
    if ((pad.buttons & PAD_B) && !plat_quit_requested()) {
        const std::string path = rq.path + fs_entry(fs_selected_index).name;
        fs_remove_entry(fs_selected_index);
        std::remove(path.c_str());
        rq.previewed = -1;
        rq.jump_pos = -1;
    }
    pad_wait_release();
}

enum class Step { Stay, Chosen, Left };

// A or B (or the keyboard's space) on the highlighted entry.
Step activate(std::string& out_path, std::string& dir) {
    if (fs_selected_index >= fs_entry_count()) return Step::Stay;
    const DirEntry& e = fs_entry(fs_selected_index);
    if (!e.is_dir) {
        out_path = rq.path + e.name;
        dir = rq.path;
        return Step::Chosen;
    }
    if (is_parent_entry(e)) go_to_parent();
    else enter_directory(e);
    return Step::Stay;
}

Step act_on_keyboard(uint32_t buttons, std::string& out_path, std::string& dir) {
    const int result = osk_navigate(buttons);
    if (result == 1 || result == 2) {
        rq.osk_shown = false;
        pad_wait_release();
    } else if (result > 32) {
        jump_to_letter(result);
    } else if (result == 32) {
        return activate(out_path, dir);
    }
    return Step::Stay;
}

Step act_on_buttons(uint32_t buttons, std::string& out_path, std::string& dir) {
    const int count = fs_entry_count();
    const bool on_file = fs_selected_index < count && !fs_entry(fs_selected_index).is_dir;
    if (buttons & PAD_START) {
        rq.osk_shown = true;
        // The START that opened the keyboard would otherwise close it again.
        pad_wait_release();
    } else if (buttons & (PAD_A | PAD_B)) {
        return activate(out_path, dir);
    } else if (buttons & PAD_X) {
        go_to_parent();
    } else if (buttons & (PAD_Y | PAD_SELECT)) {
        return Step::Left;
    } else if (buttons & PAD_UP) {
        --fs_selected_index;
    } else if (buttons & PAD_DOWN) {
        ++fs_selected_index;
    } else if (buttons == PAD_LEFT) {
        fs_selected_index -= PAGE_STEP;
    } else if (buttons == PAD_RIGHT) {
        fs_selected_index += PAGE_STEP;
    } else if ((buttons & PAD_RTRIGGER) && on_file) {
        delete_selected();
    }
    return Step::Stay;
}

} // namespace

bool fs_browse(std::string& out_path, std::string& dir) {
    rq.path = dir.empty() ? "./" : dir;
    if (rq.path.back() != '/') rq.path += '/';
    rescan();
    clamp_position();
    build_thumbnail_list();
    build_comment_list();
    rq.osk_shown = false;

    PadRepeat last;

    while (!plat_quit_requested()) {
        if (rq.previewed != fs_selected_index) update_preview();
        draw_screen();

        // A held mask counts again only after the repeat delays. Readings with nothing down
        // count as well (the on-screen keyboard wants releases), so a release is always seen.
        PadState pad;
        uint32_t buttons = 0;
        for (;;) {
            pad_read(pad);
            buttons = pad.buttons & PAD_REPORTED_MASK;
            if (plat_quit_requested()) return false;
            if (pad_repeat_accept(last, pad, false)) break;
        }

        const Step step = rq.osk_shown ? act_on_keyboard(buttons, out_path, dir) : act_on_buttons(buttons, out_path, dir);
        if (step == Step::Chosen) return true;
        if (step == Step::Left) return false;
        clamp_position();
    }
    return false;
}

bool fs_load_file(const std::string& path, FileKind kind, int drive) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    bool ok = true;
    switch (fs_file_kind(name.c_str())) {
    case FILE_ROM:
        ok = media_load_cartridge(path.c_str());
        break;
    case FILE_KEYMAP:
        ok = keymap_load(path.c_str()) == 0;
        break;
    case FILE_JOYSTICK:
        ok = joy_load(path.c_str()) == 0;
        break;
    case FILE_CHEATS:
        ok = cheat_load(path.c_str()) == 0;
        break;
    case FILE_DISK:
        ok = media_load_disk(path.c_str(), drive);
        break;
    case FILE_SETTINGS:
        ok = settings_apply_file(path.c_str());
        break;
    case FILE_ZIP:
        // The cartridge requester takes a cartridge out of an archive, the disk requester a disk
        // image. Settings, key maps, joystick options and cheats are the game's own files, read
        // by their names: an archive chosen for them is refused, never taken as loaded.
        if (kind == FILE_ROM) ok = media_load_cartridge_zip(path.c_str());
        else if (kind == FILE_DISK) ok = media_load_disk_zip(path.c_str(), drive);
        else ok = false;
        break;
    default:
        break;
    }
    return ok;
}

int fs_request_file(FileKind kind, int drive) {
    if (!start_dirs_set) {
        for (std::string& d : start_dirs) d = "./roms/";
        start_dirs[FILE_KEYMAP] = "./kbd/";
        start_dirs[FILE_JOYSTICK] = "./joy/";
        start_dirs[FILE_SETTINGS] = "./set/";
        start_dirs[FILE_CHEATS] = "./cht/";
        start_dirs[FILE_DISK] = "./disk/";
        start_dirs_set = true;
    }
    const size_t slot = (kind >= 0 && size_t(kind) < start_dirs.size()) ? size_t(kind) : size_t(FILE_ROM);

    std::string dir = start_dirs[slot];
    std::string path;
    rq.kind = kind;
    pad_wait_release();
    if (!fs_browse(path, dir)) {
        pad_wait_release();
        return 0;
    }
    start_dirs[slot] = dir;

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;

    const bool ok = fs_load_file(path, kind, drive);
    pad_wait_release();
    return ok ? 1 : -1;
}
