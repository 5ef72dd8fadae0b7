// The sound chips behind one hub. The emulation thread owns the chip models: before each
// register write it renders the chips up to the write's emulated time into a ring of output
// samples, so every write takes effect at its own sample. The audio device's callback only
// drains that ring (no lock, no chip call), keeping a small latency and trimming its reading
// rate when the two clocks drift apart.
#pragma once

#include <cstdint>

struct PsgChip;
struct SccChip;
struct OpllChip;
struct MsxAudioChip;

inline constexpr uint32_t SND_CHIP_CLOCK = 3579545; // Hz, shared by all four chips
inline constexpr int SND_DEFAULT_RATE = 44100;
inline constexpr int SND_BUFFER_FRAMES = 512;       // stereo frames per device buffer
inline constexpr int SND_RING_FRAMES = 16384;       // rendered, not yet played (power of two)
// The output starts (and restarts after running dry) once this much more than one request is
// rendered; the slack absorbs the emulation's frame-sized steps against the device's buffers.
inline constexpr int SND_PRIME_FRAMES = 1536;
// Between LOW and HIGH the output reads one rendered sample per frame; below it reads slower,
// above faster (resampled, at most by 1/8). LOW stays under the least fill the headless clock
// gives (the prime level less a frame and two buffers), so its stream is sample for sample.
inline constexpr int SND_RING_LOW = 768;
inline constexpr int SND_RING_HIGH = 6144;
inline constexpr int SND_FADE_FRAMES = 220;         // 5 ms out when a menu opens, in when it closes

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
// sound is enabled. Pausing fades the output out over SND_FADE_FRAMES (rendered ahead of the
// emulated time, and waited for on a device with its own thread); resuming fades back in.
void snd_pause();
void snd_resume();
// Fast-forward's silence: while muted the chips are not rendered (their time stands still, as
// with sound off) and the device plays out what it has, then holds silence. Muting fades out
// first; unmuting takes up from the present time with a fade in, so neither end clicks.
void snd_set_muted(bool on);

// The emulated time in chip cycles (monotonic in practice; a step back is ignored). Without a
// clock the chips render only through snd_render_frames.
using SndClock = uint64_t (*)();
void snd_set_clock(SndClock clock);
// Renders the chips up to the clock's present time (the machine calls it once per frame).
void snd_sync();
// Renders `frames` more samples now, ahead of the clock (later syncs keep that lead).
void snd_render_frames(int frames);
// Rendered samples waiting in the ring.
int snd_ring_fill();

void snd_psg_write(uint8_t reg, uint8_t value);
uint8_t snd_psg_read(uint8_t reg);
void snd_scc_write(uint16_t address, uint8_t value);
void snd_opll_write(uint8_t reg, uint8_t value);
void snd_msxaudio_write(int port, uint8_t value);
uint8_t snd_msxaudio_read(int port);

// The device's fill callback (signature of PlatAudioCallback): `frames` interleaved stereo
// frames, arriving silent, taken from the ring at the final volume. Any frame count is served
// in slices of SND_BUFFER_FRAMES. Running dry it holds the last sample (no click).
void snd_audio_callback(void* user, int16_t* stream, int frames);

// ---- between the hub and the output (snd_audio.cpp) -----------------------------------------

// `n` mixed mono samples of the chips enabled in the settings (PSG, SCC, OPLL, MSX-AUDIO, in
// that order for each sample), scaled by the Settings gain and saturated to 16 bits.
void snd_mix_samples(int16_t* out, int n);
// Appends to the ring (emulation thread only); what does not fit is dropped and counted.
void snd_ring_push(const int16_t* samples, int n);
// Empties the ring and restarts the output's priming (no callback may run meanwhile).
void snd_ring_clear();
// While on, the output plays what is left without waiting for its lead (a pause's fade).
void snd_ring_drain(bool on);
extern uint64_t snd_ring_dropped;

// Hardware output level 0..100 (initially 70): sent to the OSS mixer and scaling the final mix.
extern int snd_mixer_level;
// Sends snd_mixer_level to "/dev/mixer" when that device exists; failures are ignored.
void snd_mixer_apply();
// Step the level by 2 within 0..100 and send it (also when it did not move).
void snd_mixer_volume_up();
void snd_mixer_volume_down();
