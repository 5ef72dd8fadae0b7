// The two built-in bitmap fonts, generated at build time from the misc-fixed fonts (tools/fontgen).
// 256 glyphs indexed by the Latin-1 byte; row r of glyph c is byte c * height + r; bit
// (width - 1) is the leftmost pixel, a set bit is foreground. Glyph 1 is the tab mark.
#pragma once

#include <cstdint>

inline constexpr int FONT_6X10_W = 6;
inline constexpr int FONT_6X10_H = 10;
inline constexpr int FONT_8X8_W = 8;
inline constexpr int FONT_8X8_H = 8;

extern const uint8_t FONT_6X10[256 * FONT_6X10_H];  // bits 7 and 6 always zero
extern const uint8_t FONT_8X8[256 * FONT_8X8_H];
