#include "video/frame_output.h"

#include "machine/settings.h"

void frame_set_render_mode(int mode) { settings.msx_render_mode = mode; }
