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
#include "machine/regular_file.h"
#include "machine/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const ROM_EXTENSIONS = "rom.mx1.mx2";
const char* const DISK_EXTENSIONS = "dsk";
constexpr size_t SECTOR_SIZE = 512;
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

void set_drive_name(int drive, const char* name) {
    std::snprintf(media.drive[drive], MEDIA_NAME_MAX, "%s", name);
}

// The first bytes of a file; empty when it cannot be read.
std::vector<uint8_t> read_head(const char* path) {
    std::vector<uint8_t> head(HEAD_SIZE);
    File f(open_regular(path, "rb"), std::fclose);
    head.resize(f ? std::fread(head.data(), 1, head.size(), f.get()) : 0);
    return head;
}

// Rebuilds the machine around `cart` as cartridge A, the game named after `name_from`: the steps
// of a machine rebuild, without the reset, so the resume snapshot stays in effect. The game's
// settings are in force before the machine is built, so it is built once, on the game's model.
bool start_with_cartridge(const char* cart, const char* name_from) {
    game_set_name(name_from);  // drops the directory and the extension
    settings_store(settings_for_game());
    std::snprintf(media.cart[0], MEDIA_NAME_MAX, "%s", cart);
    disk_eject_all();
    for (int drive = 0; drive < 2; ++drive) set_drive_name(drive, DEFAULT_DRIVES[drive]);
    machine_clear_state();
    return machine_start() == 1;
}

// The first member of `archive` with one of the extensions that `usable` accepts, whole. Each
// matching member is tried in archive order, so a damaged or foreign one gives way to the next.
template <typename Usable>
bool first_usable_member(const char* archive, const char* extensions, Usable usable, std::vector<uint8_t>& image) {
    std::vector<std::string> members;
    if (!zip_find_members(archive, extensions, members)) return false;
    for (const std::string& member : members)
        if (zip_extract_member(archive, member.c_str(), image) && usable(image)) return true;
    image.clear();
    return false;
}

// The image was checked before the start, but a file can change meanwhile, and on an MSX2 with
// a disk ROM an empty slot A receives MSX-DOS 2 instead: the image's own first bytes in slot A
// show that the cartridge went in.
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
    cart_hold_image(0, nullptr, {});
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
    // Every check that can refuse the file comes before the machine is torn down.
    if (!cart_file_usable(path)) return false;
    const std::vector<uint8_t> head = read_head(path);
    if (head.empty()) return false;
    const Settings before = settings;  // what a refused cartridge gives back
    const bool started = start_with_cartridge(path, path);
    return finish_cartridge_load(started, head, before);
}

bool media_load_cartridge_zip(const char* archive) {
    if (!fits_media_name(archive)) return false;
    std::vector<uint8_t> image;
    const auto usable = [](const std::vector<uint8_t>& m) { return cart_image_usable(m.data(), m.size()); };
    if (!first_usable_member(archive, ROM_EXTENSIONS, usable, image)) return false;
    std::vector<uint8_t> head(image.begin(), image.begin() + std::ptrdiff_t(std::min(image.size(), HEAD_SIZE)));
    const Settings before = settings;  // what a refused cartridge gives back
    // Cartridge A is named after the archive and its image is kept in memory for every start.
    cart_hold_image(0, archive, std::move(image));
    const bool started = start_with_cartridge(archive, archive);
    return finish_cartridge_load(started, head, before);
}

bool media_load_disk(const char* path, int drive) {
    if (!fits_media_name(path) || drive < 0 || drive > 1) return false;
    // Checked first because changing the disk empties the drive before it opens the file.
    if (!disk_file_usable(path) || disk_change(drive, path) != 1) return false;
    // Named only once the image is in, so a refused file does not rename the running game; a
    // rebuild for the game's model opens the image again under this name.
    set_drive_name(drive, path);
    game_set_name(path);
    settings_load_game();
    load_other_game_files();
    return true;
}

bool media_load_disk_zip(const char* archive, int drive) {
    if (!fits_media_name(archive) || drive < 0 || drive > 1) return false;
    std::vector<uint8_t> image;
    const auto usable = [](const std::vector<uint8_t>& m) { return !m.empty() && m.size() % SECTOR_SIZE == 0; };
    if (!first_usable_member(archive, DISK_EXTENSIONS, usable, image)) return false;
    if (disk_insert_image(drive, std::move(image)) != 1) return false;
    // A rebuild keeps the disk that is in; no file of that name may be opened in its place when
    // the drive was emptied, so the drive's name stays empty.
    set_drive_name(drive, "");
    game_set_name(archive);
    settings_load_game();
    load_other_game_files();
    return true;
}

void media_rebuild() { machine_restart(); }

void media_eject_cartridge() {
    media.cart[0][0] = '\0';
    cart_hold_image(0, nullptr, {});
    disk_eject_all();
    for (int drive = 0; drive < 2; ++drive) set_drive_name(drive, DEFAULT_DRIVES[drive]);
    game_set_name("");
    // No game: the global settings, on whatever model they name.
    settings_store(settings_for_game());
    machine_restart();
    load_other_game_files();
}
