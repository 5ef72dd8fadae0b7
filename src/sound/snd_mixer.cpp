// The hardware output level: one volume ioctl on the OSS mixer per change. The same level also
// scales the software mix (snd_audio.cpp), so the volume works where no mixer exists.
#include "sound/snd_mixer.h"

#include "sound/snd_hub.h"

#include "platform/platform.h"

int snd_mixer_level = 70;
SndMixerSink snd_mixer_sink = plat_mixer_write_volume;

int32_t snd_mixer_value(int level) {
    if (level > 100) level = 100;
    if (level < 0) level = 0;
    return level + level * 256;
}

void snd_mixer_apply() {
    if (snd_mixer_sink) snd_mixer_sink(snd_mixer_value(snd_mixer_level));
}

void snd_mixer_volume_up() {
    snd_mixer_level = snd_mixer_level + 2 > 100 ? 100 : snd_mixer_level + 2;
    snd_mixer_apply();
}

void snd_mixer_volume_down() {
    snd_mixer_level = snd_mixer_level - 2 < 0 ? 0 : snd_mixer_level - 2;
    snd_mixer_apply();
}
