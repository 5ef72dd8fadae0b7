// Process entry of the handheld and desktop program.
#include "startup.h"

int main() { return pocketmsx_main(); }
