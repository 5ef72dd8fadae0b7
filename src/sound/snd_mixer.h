// The hardware output level on the OSS mixer. The level itself and its operations are declared
// in snd_hub.h; this header exposes the pieces tests look at.
#pragma once

#include <cstdint>

// The value sent for a level: left in the low byte, right in the next, both equal; levels
// outside 0..100 are sent as 0 or 100.
int32_t snd_mixer_value(int level);

// Where the value goes: by default the platform's mixer (the OSS device on the handheld).
// Tests swap it to see what would have been sent.
using SndMixerSink = void (*)(int32_t value);
extern SndMixerSink snd_mixer_sink;
