#include "frontend/game.h"

#include "frontend/save_slots.h"
#include "machine/fmpac.h"
#include "platform/platform.h"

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
} // namespace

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
    if (name.size() > 255) name.resize(255);
    game_name = name.empty() ? "carta" : name;
    plat_set_title(game_window_title(game_name.c_str()).c_str());
    slot_rescan();  // the slots belong to the game
    // So does the FM-PAC's memory: the last game's is written back if it changed.
    fmpac_sram_bind(game_pac_path().c_str());
    char path[256];
    const int n = std::snprintf(path, sizeof path, "./txt/%s.txt", game_name.c_str());
    comment_exists = n > 0 && static_cast<size_t>(n) < sizeof path && file_exists(path);
}
