// Sprites of both modes: looked up on every active line for the status (S#0, S#3..S#6), and
// merged into the rows by the line renderers.
#pragma once

#include <cstdint>

// Scratch bytes on each side of the mode-2 line: EC (X - 32) and sprites up to 32 pixels wide
// (16 x 16 magnified) at X 255 land there, so drawing needs no per-pixel bounds tests.
inline constexpr int SPRITE_MARGIN = 32;

// Mode 1 (graphic 1, 2, multicolour): draws the sprites of scrolled line y (line + R#23, 0..255)
// straight into the 256 active pixels of a row. The caller skips it while R#8 bit 1 is set.
void sprites_mode1(int y, uint16_t* active);
// Mode 2 (graphic 3..7, YJK): the colour index (0 = none) of each of the 256 pixels of display
// line `line`; all zero while R#8 bit 1 is set. Valid until the next call. `any` is false
// when no sprite drew a pixel (the line is all zero).
const uint8_t* sprites_mode2(int line, bool& any);
const uint8_t* sprites_mode2(int line);

// Active display line `line` of every frame, drawn or not, before it is drawn: the chip's look-up
// of the line's sprites while the display is on (and, R#8 bit 1, sprites are not off). Sets in
// S#0 the fifth / ninth sprite flag and number, or the number of the last sprite looked at,
// while the flag is clear; on the first pixel where two sprites meet the collision flag, with
// X + 12 and line + 8 in S#3..S#6, while the collision flag is clear. The renderer of the same
// line reuses the look-up. Lines where none of that can change return at once.
void sprites_line_look(int line);
// Lines 1..last need nothing: those after the last look-up up to `last`, as lines only grow
// within a frame and line 0 always looks.
struct SpriteQuiet {
    unsigned last;
    bool off;  // because no sprites are looked up (text mode, display or sprites off, end of the
               // active lines): only a register write ends it
};
extern SpriteQuiet sprite_quiet;
inline void sprites_line(int line) {
    if (unsigned(line - 1) < sprite_quiet.last) return;
    sprites_line_look(line);
}
// A register the look-up depends on was written: the next line looks again. Registers set by
// hand (tests) need it too.
inline void sprites_recheck() { sprite_quiet.last = 0; }
// S#0 was read (its flags cleared): the next line looks again if sprites are looked up.
inline void sprites_status_read() {
    if (!sprite_quiet.off) sprite_quiet.last = 0;
}
// The attribute table's contents may have changed: VRAM written there through the port, a command
// started, VRAM reloaded or set by hand. The next look-up reads the table afresh.
void sprites_table_written();
// Where the attribute table lies in VRAM (its base within the VRAM size), kept by the chip's
// decoding for the check of the CPU's VRAM writes.
extern uint32_t sprite_attr_watch;
