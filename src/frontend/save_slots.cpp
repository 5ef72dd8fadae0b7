#include "frontend/save_slots.h"

#include "frontend/game.h"
#include "frontend/png_file.h"
#include "machine/snapshot.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

constexpr const char* BASE_DIR = ".";

bool valid(int slot) { return slot >= 0 && slot < SAVE_SLOT_COUNT; }

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool slot_path(int slot, const char* extension, char* out, size_t size) {
    if (!valid(slot) || !out || size == 0) return false;
    const int n = std::snprintf(out, size, "%s/save/sav_%s_%d.%s", BASE_DIR, current_game_name(), slot, extension);
    return n >= 0 && size_t(n) < size;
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

bool slot_snapshot_path(int slot, char* out, size_t size) { return slot_path(slot, "sta", out, size); }
bool slot_thumbnail_path(int slot, char* out, size_t size) { return slot_path(slot, "png", out, size); }

void slot_rescan() {
    char path[256];
    for (int n = 0; n < SAVE_SLOT_COUNT; ++n) {
        SaveSlot& s = save_slots[n];
        s.used = false;
        s.has_thumbnail = false;
        if (!slot_snapshot_path(n, path, sizeof path) || !exists(path)) continue;
        s.used = true;
        if (!slot_thumbnail_path(n, path, sizeof path) || !exists(path)) continue;
        ensure_thumbnail_surface(*s.thumbnail);
        s.has_thumbnail = png_read_into(*s.thumbnail, path);
    }
}

bool slot_in_use(int slot) { return valid(slot) && save_slots[slot].used; }

int slot_save(int slot) {
    char path[256];
    if (!slot_snapshot_path(slot, path, sizeof path)) return 1;
    if (state_save(path) != 1 || !exists(path)) return 1;
    SaveSlot& s = save_slots[slot];
    s.used = true;
    s.has_thumbnail = false;
    // A failed thumbnail does not make the save fail.
    if (slot_thumbnail_path(slot, path, sizeof path)) s.has_thumbnail = thumbnail_write(*s.thumbnail, path);
    return 0;
}

int slot_load(int slot) {
    char path[256];
    if (!slot_snapshot_path(slot, path, sizeof path)) return 1;
    return state_load(path) == 1 ? 0 : 1;
}

int slot_delete(int slot) {
    char path[256];
    if (!slot_snapshot_path(slot, path, sizeof path)) return 1;
    if (std::remove(path) != 0) return 1;
    SaveSlot& s = save_slots[slot];
    s.used = false;
    s.has_thumbnail = false;
    // Slot 0 keeps its picture file; an unused slot shows none anyway.
    if (slot > 0 && slot_thumbnail_path(slot, path, sizeof path) && exists(path)) std::remove(path);
    return 0;
}
