// Files named on the command line or dropped on the window.
#include "frontend/media_open.h"

#include "frontend/display.h"
#include "frontend/file_requester.h"
#include "frontend/media_load.h"
#include "frontend/notice.h"
#include "machine/msx.h"
#include "platform/platform.h"
#include "sound/snd_hub.h"

#include <sys/stat.h>

#include <cstdio>

OpenOutcome media_open_file(const std::string& path) {
    // Longer than any path the file system takes: told as such, not as a missing file.
    if (path.size() >= MEDIA_NAME_MAX) return OpenOutcome::NameTooLong;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return OpenOutcome::Missing;
    if (!S_ISREG(st.st_mode)) return OpenOutcome::NotAFile;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const FileKind kind = fs_file_kind(name.c_str());
    if (kind == FILE_UNKNOWN || kind == FILE_SNAPSHOT) return OpenOutcome::UnknownKind;
    // An archive gives its cartridge, or else its disk image, into drive A.
    if (kind == FILE_ZIP)
        return media_load_cartridge_zip(path.c_str()) || media_load_disk_zip(path.c_str(), 0) ? OpenOutcome::Loaded
                                                                                              : OpenOutcome::Refused;
    return fs_load_file(path, FILE_ROM, 0) ? OpenOutcome::Loaded : OpenOutcome::Refused;
}

const char* media_open_text(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::Loaded: return "File loaded !";
    case OpenOutcome::Missing: return "Can't load file: not found";
    case OpenOutcome::NotAFile: return "Can't load file: not a file";
    case OpenOutcome::UnknownKind: return "Can't load file: not a ROM, zip or disk image";
    case OpenOutcome::NameTooLong: return "Can't load file: its path is too long";
    case OpenOutcome::Refused: return "Can't load file: unreadable or no usable image";
    }
    return "Can't load file !";
}

bool media_open_and_tell(const std::string& path) {
    const OpenOutcome outcome = media_open_file(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool loaded = outcome == OpenOutcome::Loaded;
    notice_show(media_open_text(outcome), name, loaded ? UI_COLOUR_INFO : UI_COLOUR_FAILURE);
    if (!loaded) std::fprintf(stderr, "pocketmsx: %s: %s\n", path.c_str(), media_open_text(outcome));
    return loaded;
}

void media_open_dropped() {
    std::string path;
    while (plat_take_dropped_file(path)) {
        // As in the menus, the sound is stopped while the machine may be rebuilt under it.
        snd_pause();
        media_open_and_tell(path);
        snd_resume();
    }
}
