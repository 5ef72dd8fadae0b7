// Disk drives A and B: images behind the BIOS disk traps.
#pragma once

// Ejects the images of both drives.
void disk_eject_all();
