// Frame output: the ScreenBuffer, the render modes that bring it to the display, and pacing.
#pragma once

// Mode 0 or below draws straight into the display surface; anything else into the ScreenBuffer.
void frame_set_render_mode(int mode);
