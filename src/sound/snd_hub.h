// The sound chips behind one hub, rendered by the audio device's callback. Register writes from
// the emulation thread reach the chip models here, each under the audio device's lock so the
// renderer never sees half a write.
#pragma once

#include <cstdint>

struct PsgChip;
struct SccChip;
struct OpllChip;
struct MsxAudioChip;

inline constexpr uint32_t SND_CHIP_CLOCK = 3579545; // Hz, shared by all four chips
inline constexpr int SND_DEFAULT_RATE = 44100;
inline constexpr int SND_BUFFER_FRAMES = 512;       // stereo frames per device buffer

// The one instance of each model; null until snd_open created it (or when creation failed).
// Every entry and the callback check for null, so a missing chip is simply silent.
struct SndChipSet {
    PsgChip* psg = nullptr;
    SccChip* scc = nullptr;
    OpllChip* opll = nullptr;
    MsxAudioChip* msxaudio = nullptr;
};
extern SndChipSet snd_chips;

// Creates and resets the chip models, opens the audio device, sets the hardware output level,
// waits one second and starts the device (even with sound off: the callback then gives
// silence). Returns the device's rate, or 0 when the rate is <= 0 (nothing is created) or the
// device cannot be opened (the chips stay and take writes).
int snd_open(int sample_rate, int log_level);
// Closes the device first, so the callback cannot run on a destroyed chip, then frees the chips.
void snd_close();
// PSG, SCC, OPLL, MSX-AUDIO, in that order.
void snd_reset_chips();
// For the menus: the device stands still while one is shown; leaving it resumes only while
// sound is enabled.
void snd_pause();
void snd_resume();

void snd_psg_write(uint8_t reg, uint8_t value);
uint8_t snd_psg_read(uint8_t reg);
void snd_scc_write(uint16_t address, uint8_t value);
void snd_opll_write(uint8_t reg, uint8_t value);
void snd_msxaudio_write(int port, uint8_t value);
uint8_t snd_msxaudio_read(int port);

// The device's fill callback (signature of PlatAudioCallback): `frames` interleaved stereo
// frames, arriving silent. Any frame count is served in slices of SND_BUFFER_FRAMES.
void snd_audio_callback(void* user, int16_t* stream, int frames);

// Hardware output level 0..100 (initially 70): sent to the OSS mixer and scaling the final mix.
extern int snd_mixer_level;
// Sends snd_mixer_level to "/dev/mixer" when that device exists; failures are ignored.
void snd_mixer_apply();
// Step the level by 2 within 0..100 and send it (also when it did not move).
void snd_mixer_volume_up();
void snd_mixer_volume_down();
