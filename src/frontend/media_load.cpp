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
#include "machine/settings.h"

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

// The drive names a machine start opens when no disk image was chosen.
constexpr const char* DEFAULT_DRIVES[2] = {"drivea.dsk", "driveb.dsk"};

// The game's files besides its settings, in the order the start-up reads them.
void load_other_game_files() {
    keymap_load_game();
    joy_load_game();
    cheat_load_game();
}

// The archive cartridge A came out of, while it is in: a rebuild needs the image again, and the
// temporary file is gone by then.
std::string cart_archive;

void set_drive_name(int drive, const char* name) {
    std::snprintf(media.drive[drive], MEDIA_NAME_MAX, "%s", name);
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
// of a machine rebuild, without the reset, so the resume snapshot stays in effect. The game's
// settings are in force before the machine is built, so it is built once, on the game's model.
bool start_with_cartridge(const char* cart, const char* name_from) {
    cart_archive.clear();
    game_set_name(name_from);  // drops the directory and the extension
    settings_store(settings_for_game());
    std::snprintf(media.cart[0], MEDIA_NAME_MAX, "%s", cart);
    disk_eject_all();
    for (int drive = 0; drive < 2; ++drive) set_drive_name(drive, DEFAULT_DRIVES[drive]);
    machine_clear_state();
    return machine_start() == 1;
}

// The first ROM member of `archive`, whole, in the temporary file; its first bytes in `head`.
bool unzip_to_tmp(const char* archive, std::vector<uint8_t>& head) {
    std::string member;
    std::vector<uint8_t> image;
    if (!zip_find_member(archive, ROM_EXTENSIONS, member) || !zip_extract_member(archive, member.c_str(), image) ||
        image.empty())
        return false;
    if (!write_whole(UNZIP_TMP, image)) return false;
    image.resize(std::min(image.size(), HEAD_SIZE));
    head = std::move(image);
    return true;
}

// A start succeeds for any file, and on an MSX2 with a disk ROM an empty slot A receives
// MSX-DOS 2 instead: the image's own first bytes in slot A show that the cartridge went in.
bool cartridge_a_holds(const std::vector<uint8_t>& head) {
    return !head.empty() && carts[0].rom && head.size() <= carts[0].rom_size &&
           std::memcmp(carts[0].rom, head.data(), head.size()) == 0;
}

bool finish_cartridge_load(bool started, const std::vector<uint8_t>& head, const Settings& before) {
    if (started && cartridge_a_holds(head)) {
        load_other_game_files();
        return true;
    }
    // The machine runs without a cartridge, as after an eject, on the model that ran before:
    // its system ROMs are known to be there.
    media.cart[0][0] = '\0';
    game_set_name("");
    const bool rebuild = !started || settings_need_rebuild(settings, before);
    settings_store(before);
    if (rebuild) {
        machine_clear_state();
        machine_start();
    }
    return false;
}

} // namespace

bool media_load_cartridge(const char* path) {
    if (!fits_media_name(path)) return false;
    // A file that cannot even be read is refused before the machine is torn down.
    const std::vector<uint8_t> head = read_head(path);
    if (head.empty()) return false;
    const Settings before = settings;  // what a refused cartridge gives back
    const bool started = start_with_cartridge(path, path);
    return finish_cartridge_load(started, head, before);
}

bool media_load_cartridge_zip(const char* archive) {
    std::vector<uint8_t> head;
    if (!archive || !unzip_to_tmp(archive, head)) return false;
    const Settings before = settings;  // what a refused cartridge gives back
    const bool started = start_with_cartridge(UNZIP_TMP, archive);
    std::remove(UNZIP_TMP);  // the image now lives in the machine's memory
    if (!finish_cartridge_load(started, head, before)) return false;
    cart_archive = archive;
    return true;
}

bool media_load_disk(const char* path, int drive) {
    if (!fits_media_name(path) || drive < 0 || drive > 1) return false;
    if (disk_change(drive, path) != 1) return false;
    // Named only once the image is in, so a refused file does not rename the running game; a
    // rebuild for the game's model opens the image again under this name.
    set_drive_name(drive, path);
    game_set_name(path);
    settings_load_game();
    load_other_game_files();
    return true;
}

void media_rebuild() {
    const bool from_archive = !cart_archive.empty();
    std::vector<uint8_t> head;
    if (from_archive && !unzip_to_tmp(cart_archive.c_str(), head)) {
        // The archive went away meanwhile: nothing is left to put in slot A.
        media.cart[0][0] = '\0';
        cart_archive.clear();
    }
    machine_restart();
    if (from_archive) std::remove(UNZIP_TMP);
}

void media_eject_cartridge() {
    cart_archive.clear();
    media.cart[0][0] = '\0';
    disk_eject_all();
    for (int drive = 0; drive < 2; ++drive) set_drive_name(drive, DEFAULT_DRIVES[drive]);
    game_set_name("");
    // No game: the global settings, on whatever model they name.
    settings_store(settings_for_game());
    machine_restart();
    load_other_game_files();
}
