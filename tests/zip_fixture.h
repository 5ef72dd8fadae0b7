// Zip archives written by the tests (with minizip's writer), member by member.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Writes `path` as an archive of the (name, data) members in order, deflated; a test failure
// when the writer refuses.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members);
