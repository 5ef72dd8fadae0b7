#include "frontend/game.h"

#include "frontend/save_slots.h"

#include <cstring>
#include <string>

namespace {
std::string game_name = "carta";
} // namespace

const char* current_game_name() { return game_name.c_str(); }

void game_set_name(const char* file) {
    const char* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    std::string name = base;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    game_name = name.empty() ? "carta" : name;
    slot_rescan();  // the slots belong to the game
}
