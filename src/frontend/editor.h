// The text editor: comments of the games and the cheat import list.
#pragma once

// Edits a file until the user leaves. A different path than the document in memory loads it
// (a missing or unreadable file gives an empty document); the same path goes on with the
// document as it was left.
void editor_open(const char* path);
// Writes the document; an empty document removes the file instead. 0 on success, 1 when the
// file cannot be written (the old file is then kept and the document stays modified).
int editor_save();
