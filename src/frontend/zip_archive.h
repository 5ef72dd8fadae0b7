// Cartridge images inside zip archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest member that is inflated: the largest cartridge image the machine can map.
// Anything bigger is refused before and while it is read.
inline constexpr size_t ZIP_MAX_MEMBER_SIZE = 2u * 1024u * 1024u;

// The first member (in archive order) whose stored name contains one of the "."-separated
// texts of `ext_list` ("rom.mx1.mx2"), letter case significant. Opens `archive`, or failing
// that `archive` + ".zip". False when the archive cannot be opened or nothing matches.
bool zip_find_member(const char* archive, const char* ext_list, std::string& member);

// Inflates one member into `out`. False (and `out` empty) for a directory member, a member
// larger than ZIP_MAX_MEMBER_SIZE, a damaged archive or member, or a missing one.
bool zip_extract_member(const char* archive, const char* member, std::vector<uint8_t>& out);
