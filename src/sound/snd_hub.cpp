#include "sound/snd_hub.h"

bool snd_open(int, int) { return true; }
void snd_close() {}
