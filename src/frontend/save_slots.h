// The five save slots of the current game: snapshots with thumbnails, named after the game as
// "./save/sav_<game>_<n>.sta" and ".png".
#pragma once

#include "frontend/display.h"

#include <string>

inline constexpr int SAVE_SLOT_COUNT = 5;

struct SaveSlot {
    UiSurface* thumbnail;  // the slot's entry in slot_thumbnails; the picture when has_thumbnail
    bool used;             // the slot's snapshot file exists
    bool has_thumbnail;    // the slot's PNG was read into (or written from) `thumbnail`
};
extern SaveSlot save_slots[SAVE_SLOT_COUNT];

// The slot the menu and the hotkeys act on.
extern int current_slot;

// The slot's snapshot and thumbnail file names for the current game; empty when the slot number
// is out of range.
std::string slot_snapshot_path(int slot);
std::string slot_thumbnail_path(int slot);

// Rebuilds the table from the files of the current game (called whenever the game changes).
void slot_rescan();

bool slot_in_use(int slot);
// 0 on success, nonzero on failure (also for a slot number out of range).
int slot_save(int slot);
int slot_load(int slot);
int slot_delete(int slot);
