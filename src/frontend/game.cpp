#include "frontend/game.h"

#include "frontend/save_slots.h"
#include "machine/fmpac.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <sys/stat.h>

namespace {
std::string game_name = "carta";
bool comment_exists = false;

bool file_exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no surrogates), 0 if
// it is not one.
size_t utf8_length(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = byte(i);
    const auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned c1 = byte(i + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned c1 = byte(i + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

// 32-bit FNV-1a: a stable mark of the whole name for a shortened one.
uint32_t name_hash(const std::string& s) {
    uint32_t h = 2166136261u;
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}
} // namespace

std::string game_file_stem(const std::string& name) {
    if (name.size() <= GAME_NAME_MAX) return name;
    // The kept head ends on a whole UTF-8 sequence, so that the file names stay valid text.
    size_t keep = GAME_NAME_MAX - 9;  // room for "~" and eight hex digits
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    char mark[10];
    std::snprintf(mark, sizeof mark, "~%08x", unsigned(name_hash(name)));
    return name.substr(0, keep) + mark;
}

std::string game_menu_title(const char* name, size_t width) {
    std::string title = std::string("Game: ") + (name ? name : "");
    if (title.size() > width) {
        // Cut, and shown to be cut.
        title.resize(width > 3 ? width - 3 : 0);
        title += std::string("...").substr(0, width > 3 ? 3 : width);
    }
    return title;
}

std::string game_window_title(const char* name) {
    const std::string game = name ? name : "";
    if (game.empty() || game == "carta") return "PocketMSX";
    std::string title;
    for (size_t i = 0; i < game.size();) {
        const size_t n = utf8_length(game, i);
        const unsigned char c = static_cast<unsigned char>(game[i]);
        if (n == 0 || (n == 1 && c < 0x20) || c == 0x7F) {
            title += '?';  // a byte the window system would not show
            ++i;
        } else {
            title.append(game, i, n);
            i += n;
        }
    }
    return title + " - PocketMSX";
}

const char* current_game_name() { return game_name.c_str(); }

std::string game_pac_path() { return "./save/" + game_name + ".pac"; }

std::string game_comment_path() { return "./txt/" + game_name + ".txt"; }

bool game_comment_exists() { return comment_exists; }

void game_set_comment_exists(bool exists) { comment_exists = exists; }

void game_set_name(const char* file) {
    const char* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    std::string name = base;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    // A slot's own snapshot name: sav_<game>_<digit>.
    if (name.size() > 4 && ::strncasecmp(name.c_str(), "sav_", 4) == 0) {
        const size_t last = name.rfind('_');
        if (last != std::string::npos && last >= 4 && name.find('_', 4) != std::string::npos &&
            last + 1 < name.size() && name[last + 1] >= '0' && name[last + 1] <= '5')
            name = name.substr(4, last - 4);
    }
    // The window shows the whole name; the files are named after a stem that fits the file system.
    plat_set_title(game_window_title(name.empty() ? "carta" : name.c_str()).c_str());
    game_name = name.empty() ? "carta" : game_file_stem(name);
    slot_rescan();  // the slots belong to the game
    // So does the FM-PAC's memory: the last game's is written back if it changed.
    fmpac_sram_bind(game_pac_path().c_str());
    comment_exists = file_exists(game_comment_path().c_str());
}
