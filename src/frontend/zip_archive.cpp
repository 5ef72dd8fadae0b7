#include "frontend/zip_archive.h"

// Archives are not read yet.
bool zip_find_member(const char*, const char*, std::string&) { return false; }
bool zip_extract_member(const char*, const char*, std::vector<uint8_t>& out) {
    out.clear();
    return false;
}
