// Files named outside the file requester: on the command line and dropped on the window. Each
// is loaded as the cartridge requester loads a chosen file, by its extension (cartridge, zip
// archive, disk image into drive A, and the requester's other kinds; an archive without a
// cartridge gives its disk image to drive A); what became of it is shown
// over the running machine and written to standard error when it failed.
#pragma once

#include <string>

enum class OpenOutcome {
    Loaded,
    Missing,       // no such file (or it cannot be looked at)
    NotAFile,      // a directory or a device
    UnknownKind,   // an extension no loader takes
    NameTooLong,   // the machine keeps media names of less than 256 bytes
    Refused,       // the loader could not use it (unreadable, empty, no ROM in the archive...)
};

// Loads `path`; the machine keeps running on what it had when the file is not loaded.
OpenOutcome media_open_file(const std::string& path);
// What the screen says about an outcome, as one line.
const char* media_open_text(OpenOutcome outcome);
// media_open_file, then the notice (the outcome and the file's name) and, on a failure, a line
// on standard error. True when the file was loaded.
bool media_open_and_tell(const std::string& path);
// Once per emulated frame: every file dropped on the window since the last frame is opened.
void media_open_dropped();
