// Machine snapshots (".sta"): the whole machine state saved to and restored from a file.
#pragma once

// Restores the machine from a snapshot file; 1 on success, 0 when refused (machine unchanged).
int state_load(const char* path);
