// The one interface through which the machine core calls the front-end: per-frame input, the
// frame output's cheats, overlays, flip and screenshot, the game name and the handheld clock.
// The program installs the real front-end; core tests leave the defaults, which do nothing, so
// they link without menus.
#pragma once

struct FrontendHooks {
    void (*input_frame)();           // once per emulated frame at line 192: buttons, may open menus
    void (*apply_cheats)();          // each drawn frame, before it is shown
    void (*draw_overlays)();         // on-screen keyboard and fps counter over the shown picture
    void (*flip)();                  // show the display
    void (*after_flip)();            // pending screenshot countdown
    void (*reset_game_name)();       // current game name back to "carta" after a rebuild
    void (*set_game_name)(const char* file); // game name from a media file name
    void (*apply_cpu_clock)();       // handheld processor clock from the settings, if it changed
};

extern FrontendHooks frontend_hooks;

// Restores the do-nothing defaults.
void frontend_hooks_reset();
