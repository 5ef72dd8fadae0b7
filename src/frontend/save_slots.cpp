#include "frontend/save_slots.h"

#include "frontend/game.h"
#include "frontend/png_file.h"
#include "machine/snapshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

constexpr const char* BASE_DIR = ".";

bool valid(int slot) { return slot >= 0 && slot < SAVE_SLOT_COUNT; }

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

std::string slot_path(int slot, const char* extension) {
    if (!valid(slot)) return std::string();
    return std::string(BASE_DIR) + "/save/sav_" + current_game_name() + "_" + char('0' + slot) + "." + extension;
}

// Thumbnails are read into the slot's surface, which has no size before the display is set up.
void ensure_thumbnail_surface(UiSurface& s) {
    if (s.w == UI_THUMB_W && s.h == UI_THUMB_H && s.pixels.size() == size_t(UI_THUMB_W) * UI_THUMB_H) return;
    s.w = UI_THUMB_W;
    s.h = UI_THUMB_H;
    s.pixels.assign(size_t(UI_THUMB_W) * UI_THUMB_H, 0);
}

} // namespace

SaveSlot save_slots[SAVE_SLOT_COUNT] = {
    {&slot_thumbnails[0], false, false}, {&slot_thumbnails[1], false, false}, {&slot_thumbnails[2], false, false},
    {&slot_thumbnails[3], false, false}, {&slot_thumbnails[4], false, false},
};

int current_slot = 0;

std::string slot_snapshot_path(int slot) { return slot_path(slot, "sta"); }
std::string slot_thumbnail_path(int slot) { return slot_path(slot, "png"); }

void slot_rescan() {
    for (int n = 0; n < SAVE_SLOT_COUNT; ++n) {
        SaveSlot& s = save_slots[n];
        s.used = false;
        s.has_thumbnail = false;
        if (!exists(slot_snapshot_path(n).c_str())) continue;
        s.used = true;
        const std::string picture = slot_thumbnail_path(n);
        if (!exists(picture.c_str())) continue;
        ensure_thumbnail_surface(*s.thumbnail);
        s.has_thumbnail = png_read_into(*s.thumbnail, picture.c_str());
    }
}

bool slot_in_use(int slot) { return valid(slot) && save_slots[slot].used; }

int slot_save(int slot) {
    if (!valid(slot)) return 1;
    const std::string snapshot = slot_snapshot_path(slot);
    const std::string picture = slot_thumbnail_path(slot);
    // The old picture goes before the new snapshot is written, and the new picture comes after
    // it: whenever the program stops, the slot shows either its own picture or none, never the
    // picture of an earlier save. A picture that cannot be removed would belong to the old
    // snapshot, so the save is refused while the old snapshot is still whole.
    if (std::remove(picture.c_str()) != 0 && errno != ENOENT) return 1;
    SaveSlot& s = save_slots[slot];
    s.has_thumbnail = false;
    if (state_save(snapshot.c_str()) != 1 || !exists(snapshot.c_str())) return 1;
    s.used = true;
    // A failed thumbnail does not make the save fail.
    s.has_thumbnail = thumbnail_write(*s.thumbnail, picture.c_str());
    return 0;
}

int slot_load(int slot) {
    if (!valid(slot)) return 1;
    return state_load(slot_snapshot_path(slot).c_str()) == 1 ? 0 : 1;
}

int slot_delete(int slot) {
    if (!valid(slot)) return 1;
    if (std::remove(slot_snapshot_path(slot).c_str()) != 0) return 1;
    SaveSlot& s = save_slots[slot];
    s.used = false;
    s.has_thumbnail = false;
    // Slot 0 keeps its picture file; an unused slot shows none anyway, and the next save of the
    // slot removes it first.
    const std::string picture = slot_thumbnail_path(slot);
    if (slot > 0 && exists(picture.c_str())) std::remove(picture.c_str());
    return 0;
}
