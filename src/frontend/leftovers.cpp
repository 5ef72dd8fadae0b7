/*
 * Deletes temporary files left behind by atomic writes in the data directories and the base
 * directory. A directory scan passes each name to is_our_temp_name, which accepts it only if
 * removing the temp suffix leaves a name known for that directory; other files stay. The temp file
 * of a write in progress would match too, so the cleanup has to run while no such write is under
 * way.
 */
#include "frontend/leftovers.h"

#include "machine/atomic_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* BASE_DIR = ".";
constexpr std::string_view TMP = ATOMIC_TMP_SUFFIX;

// The per-game files of each directory: "<game>.<ext>" for any nonempty game name.
struct GameFiles {
    const char* dir;
    const char* ext;  // with its dot
};
constexpr GameFiles GAME_FILES[] = {
    {"save", ".pac"}, {"set", ".set"}, {"kbd", ".kbd"}, {"joy", ".joy"}, {"cht", ".cht"}, {"txt", ".txt"},
};
constexpr const char* BASE_FILES[] = {"cmos.rom", "cheat.txt"};

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "sav_<game>_<slot digit>.sta" or ".png".
bool is_slot_file(std::string_view f) {
    if (!ends_with(f, ".sta") && !ends_with(f, ".png")) return false;
    f.remove_suffix(4);
    // Seven is the shortest stem with a nonempty game name: "sav_x_3" passes, while "sav__3" has
    // only six characters and fails.
    return f.size() >= 7 && starts_with(f, "sav_") && f[f.size() - 2] == '_' && f.back() >= '0' && f.back() <= '9';
}

// "screenshot_<number>.png".
bool is_screenshot(std::string_view f) {
    if (!starts_with(f, "screenshot_") || !ends_with(f, ".png")) return false;
    // 11 is the length of "screenshot_" and 4 that of ".png". With no number between them the rest
    // is empty, which all_digits refuses.
    return all_digits(f.substr(11, f.size() - 11 - 4));
}

// A regular file (never a link's target) goes.
void remove_regular(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

void clear_dir(const char* dir) {
    const std::string path = std::string(BASE_DIR) + "/" + dir;
    DIR* d = ::opendir(path.c_str());
    // A directory that is missing or cannot be opened is skipped.
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        if (is_our_temp_name(dir, e->d_name)) remove_regular(path + "/" + e->d_name);
    }
    ::closedir(d);
}

} // namespace

bool is_our_temp_name(const char* dir, const char* name) {
    if (!dir || !name) return false;
    std::string_view f = name;
    if (!ends_with(f, TMP)) return false;
    f.remove_suffix(TMP.size());
    const std::string_view d = dir;
    // An empty directory name means the base directory, where only exact names count.
    if (d.empty()) {
        if (f == "unzip") return true;  // an archived cartridge's image, in earlier versions
        for (const char* base : BASE_FILES)
            if (f == base) return true;
        return false;
    }
    if (d == "save" && is_slot_file(f)) return true;
    if (d == "scr") return is_screenshot(f);
    // The length test refuses a bare extension: in "set", "a.set" is accepted but ".set" is not.
    for (const GameFiles& g : GAME_FILES)
        if (d == g.dir && ends_with(f, g.ext) && f.size() > std::strlen(g.ext)) return true;
    return false;
}

void clear_leftover_temp_files() {
    for (const char* dir : {"save", "set", "kbd", "joy", "cht", "txt", "scr"}) clear_dir(dir);
    clear_dir("");
    // A linked cmos.rom is written beside the file it names.
    for (const char* base : BASE_FILES) {
        const std::string file = std::string(BASE_DIR) + "/" + base;
        const std::string target = atomic_final_target(file.c_str());
        // An empty target, or one equal to the file itself, needs nothing more, since the scan of
        // the base directory already covered it. Otherwise the temp file may lie in a directory
        // that is not scanned, so it is removed by its exact path.
        if (!target.empty() && target != file) remove_regular(target + ATOMIC_TMP_SUFFIX);
    }
}
