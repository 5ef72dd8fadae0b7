// The on-screen keyboard skin (twelve pictures) written into one skin directory.
#pragma once

#include <string>

bool write_keyboard_skin(const std::string& dir);
