// The sound chips behind one hub, rendered by the audio device's callback.
#pragma once

// Creates the chip models and opens the audio device; false when the device cannot be had.
bool snd_open(int sample_rate, int log_level);
void snd_close();
