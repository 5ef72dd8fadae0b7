// The program's start-up sequence, shared by the handheld/desktop entry and the headless runner.
#pragma once

// Runs the whole program: start-up, emulation until the quit request, tear-down.
// Returns the process exit status (0 after a normal end, 1 when start-up failed).
int pocketmsx_main();
// One-time initialisation of the emulated machine and the front-end around it.
int machine_init();
