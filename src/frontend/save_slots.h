// The five save slots of the current game: snapshots with thumbnails.
#pragma once

inline constexpr int SAVE_SLOT_COUNT = 5;

// The slot the menu and the hotkeys act on.
extern int current_slot;

bool slot_in_use(int slot);
// 0 on success, nonzero on failure.
int slot_save(int slot);
int slot_load(int slot);
