// The audio device's fill callback: one sample from each enabled chip per output frame, summed,
// scaled by the integer gain and handed to the device at the final volume.
#include "machine/settings.h"
#include "platform/platform.h"
#include "sound/msxaudio.h"
#include "sound/opll.h"
#include "sound/psg.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"

#include <algorithm>
#include <cstring>

namespace {

// One device buffer of interleaved stereo frames, written only here. Longer requests are served
// slice by slice so a device that grants more than it was asked for never overruns it.
int16_t mix_buffer[SND_BUFFER_FRAMES * 2];

} // namespace

void snd_audio_callback(void*, int16_t* stream, int frames) {
    if (!stream || frames <= 0) return;
    if (!settings.msx_snd_enable) {
        // No chip is rendered: their time stands still while sound is off.
        std::memset(stream, 0, size_t(frames) * 2 * sizeof(int16_t));
        return;
    }
    // Settings files are not range-checked; the menu offers 1..10.
    const int32_t gain = std::clamp<int32_t>(settings.kiv_sound_volume, 1, 10);
    PsgChip* const psg = snd_chips.psg;
    SccChip* const scc = snd_chips.scc;
    OpllChip* const opll = settings.msx_use_2413 ? snd_chips.opll : nullptr;
    MsxAudioChip* const msxaudio = settings.msx_use_8950 ? snd_chips.msxaudio : nullptr;

    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, SND_BUFFER_FRAMES);
        int16_t* out = mix_buffer;
        for (int i = 0; i < n; ++i) {
            // Always in the order PSG, SCC, OPLL, MSX-AUDIO.
            const int32_t p = psg ? psg_render_sample(psg) : 0;
            const int32_t s = scc ? scc_render_sample(scc) : 0;
            const int32_t o = opll ? opll_render_sample(opll) : 0;
            const int32_t a = msxaudio ? msxaudio_render_sample(msxaudio) : 0;
            // No saturation here: large gains wrap around, as the handheld's mix does.
            const auto m = static_cast<int16_t>(static_cast<uint32_t>((s + p + o + a) * gain));
            out[0] = m;
            out[1] = m;
            out += 2;
        }
        // 70 gives 89, 100 gives 128.
        const int volume = std::clamp(snd_mixer_level, 0, 100) * 128 / 100;
        plat_mix_audio(stream + size_t(done) * 2, mix_buffer, n * 2, volume);
        done += n;
    }
}
