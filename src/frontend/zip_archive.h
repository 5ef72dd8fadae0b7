// Cartridge and disk images inside zip archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest member that is inflated: the largest cartridge image the machine can map (a disk
// image of 720 or 1440 KB fits as well). Anything bigger is refused before and while it is read.
inline constexpr size_t ZIP_MAX_MEMBER_SIZE = 2u * 1024u * 1024u;

// Whether the text after the last "." of `name` is one of the "."-separated extensions of
// `ext_list` ("rom.mx1.mx2"), letter case ignored. A name without "." has no extension.
bool zip_has_extension(const char* name, const char* ext_list);

// Members taken as candidates from one archive, at most: each may be inflated in turn.
inline constexpr size_t ZIP_MAX_CANDIDATES = 64;

// Every member (in archive order, the first ZIP_MAX_CANDIDATES) whose stored name ends in one
// of the extensions of `ext_list`, directories left out. Opens `archive`, or failing that `archive` + ".zip". False
// (and `members` empty) when the archive cannot be opened or nothing matches.
bool zip_find_members(const char* archive, const char* ext_list, std::vector<std::string>& members);

// The first of those members.
bool zip_find_member(const char* archive, const char* ext_list, std::string& member);

// Inflates one member into `out`. False (and `out` empty) for a directory member, a member
// larger than ZIP_MAX_MEMBER_SIZE, a damaged archive or member, or a missing one.
bool zip_extract_member(const char* archive, const char* member, std::vector<uint8_t>& out);
