// A short notice over the running machine (two lines at the bottom of the screen, a few
// seconds): what became of a file opened from the command line or dropped on the window.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t NOTICE_MS = 3000;

// Shows `line1` and `line2` (either may be empty) in `colour` from now for NOTICE_MS.
void notice_show(const std::string& line1, const std::string& line2, uint16_t colour);
// Draws the notice while it lasts; once it is over, its place is cleared (the border around the
// picture is not redrawn by the frames). Called with the other overlays of each shown frame.
void notice_draw();
// The lines shown now; empty when no notice is up.
const std::string& notice_line(int index);
