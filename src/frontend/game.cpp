#include "frontend/game.h"

#include "frontend/save_slots.h"
#include "machine/fmpac.h"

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
} // namespace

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
    slot_rescan();  // the slots belong to the game
    // So does the FM-PAC's memory: the last game's is written back if it changed.
    fmpac_sram_bind(game_pac_path().c_str());
    char path[256];
    const int n = std::snprintf(path, sizeof path, "./txt/%s.txt", game_name.c_str());
    comment_exists = n > 0 && static_cast<size_t>(n) < sizeof path && file_exists(path);
}
