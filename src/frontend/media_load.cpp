// Media chosen in the file requester: cartridges (also out of zip archives) and disk images.
#include "frontend/media_load.h"

#include "frontend/cheats.h"
#include "frontend/game.h"
#include "frontend/keymap.h"
#include "frontend/settings_file.h"
#include "frontend/zip_archive.h"
#include "machine/cartridge.h"
#include "machine/disk.h"
#include "machine/msx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// An archived cartridge is loaded from this file in the base directory.
const char* const UNZIP_TMP = "./unzip.tmp";
const char* const ROM_EXTENSIONS = "rom.mx1.mx2";
// How much of an image is compared to tell that cartridge A really holds it.
constexpr size_t HEAD_SIZE = 16384;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

bool fits_media_name(const char* path) { return path && std::strlen(path) < MEDIA_NAME_MAX; }

// The game's own files, in the order the start-up reads them for the default game.
void load_game_files() {
    keymap_load_game();
    joy_load_game();
    cheat_load_game();
    settings_load_game();
}

// The first bytes of a file; empty when it cannot be read.
std::vector<uint8_t> read_head(const char* path) {
    std::vector<uint8_t> head(HEAD_SIZE);
    File f(std::fopen(path, "rb"), std::fclose);
    head.resize(f ? std::fread(head.data(), 1, head.size(), f.get()) : 0);
    return head;
}

bool write_whole(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (written && closed) return true;
    std::remove(path);
    return false;
}

// Rebuilds the machine around `cart` as cartridge A, the game named after `name_from`: the steps
// of a machine rebuild, without the reset, so the resume snapshot stays in effect.
bool start_with_cartridge(const char* cart, const char* name_from) {
    game_set_name(name_from);  // drops the directory and the extension
    std::snprintf(media.cart[0], MEDIA_NAME_MAX, "%s", cart);
    disk_eject_all();
    machine_clear_state();
    return machine_start() == 1;
}

// A start succeeds for any file, and on an MSX2 with a disk ROM an empty slot A receives
// MSX-DOS 2 instead: the image's own first bytes in slot A show that the cartridge went in.
bool cartridge_a_holds(const std::vector<uint8_t>& head) {
    return !head.empty() && carts[0].rom && head.size() <= carts[0].rom_size &&
           std::memcmp(carts[0].rom, head.data(), head.size()) == 0;
}

bool finish_cartridge_load(bool started, const std::vector<uint8_t>& head) {
    if (!started || !cartridge_a_holds(head)) {
        // The machine runs without a cartridge, as after an eject.
        media.cart[0][0] = '\0';
        game_set_name("");
        return false;
    }
    load_game_files();
    return true;
}

} // namespace

bool media_load_cartridge(const char* path) {
    if (!fits_media_name(path)) return false;
    // A file that cannot even be read is refused before the machine is torn down.
    const std::vector<uint8_t> head = read_head(path);
    if (head.empty()) return false;
    return finish_cartridge_load(start_with_cartridge(path, path), head);
}

bool media_load_cartridge_zip(const char* archive) {
    std::string member;
    std::vector<uint8_t> image;
    if (!zip_find_member(archive, ROM_EXTENSIONS, member) || !zip_extract_member(archive, member.c_str(), image) ||
        image.empty())
        return false;
    if (!write_whole(UNZIP_TMP, image)) return false;
    const bool started = start_with_cartridge(UNZIP_TMP, archive);
    std::remove(UNZIP_TMP);  // the image now lives in the machine's memory
    image.resize(std::min(image.size(), HEAD_SIZE));
    return finish_cartridge_load(started, image);
}

bool media_load_disk(const char* path, int drive) {
    if (!path || drive < 0 || drive > 1) return false;
    if (disk_change(drive, path) != 1) return false;
    // Named only once the image is in, so a refused file does not rename the running game.
    game_set_name(path);
    load_game_files();
    return true;
}
