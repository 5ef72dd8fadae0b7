// The file requester: picks a cartridge or disk image from the working directory and loads it.
#pragma once

enum FileRequestType { FILE_REQUEST_ROM = 0, FILE_REQUEST_DISK = 1 };

// Runs the requester for a type (and, for disks, a drive 0 or 1). 1: a file was loaded;
// -1: the chosen file could not be loaded; 0: cancelled.
int fs_request_file(int type, int drive);
