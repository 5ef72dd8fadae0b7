// Disk drives A and B: raw or gzip sector images behind the BIOS disk traps.
#pragma once

#include <cstdint>
#include <vector>

// Closes the drive's image and opens `file` (null only ejects, returning 1). 1 when an image is
// now open.
int disk_change(int drive, const char* file);
// Whether disk_change could take `file`: a regular file that opens, and for ".dsz" a gzip
// stream. Changes nothing, so a file can be refused before the drive is emptied.
bool disk_file_usable(const char* file);
// Closes the drive's image and puts `image` (whole sectors of 512 bytes; a partial last one is
// never read) in it, write-protected: a disk taken out of an archive. 1 when it is in (an empty
// image only ejects, giving 0).
int disk_insert_image(int drive, std::vector<uint8_t> image);
// Ejects the images of both drives.
void disk_eject_all();
bool disk_present(int drive);
bool disk_write_protected(int drive);
// 512-byte sector transfers; false for absent drives, failed seeks, short transfers and writes
// to a write-protected drive.
bool disk_read_sector(int drive, uint32_t n, uint8_t* buffer);
bool disk_write_sector(int drive, uint32_t n, const uint8_t* buffer);
// Performs the disk function trapped at `address` on the CPU's registers; false when the address
// is not a disk entry.
bool disk_trap(uint16_t address);
