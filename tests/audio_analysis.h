// Audio for the sound suites: the program's WAV output read back, and measurements of tones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- the program's WAV output -------------------------------------------------------------------

// The left channel of a 16-bit stereo file written by --wav (the samples after its 44-byte
// header), and whether every right sample equals its left one. Empty, and equal, when the file
// is missing or not RIFF.
struct Wav {
    std::vector<int16_t> left;
    bool stereo_equal = true;
};
Wav read_wav(const std::string& path);

// ---- tones --------------------------------------------------------------------------------------

// A crossing of the mean lies between samples i - 1 and i when one is below the mean and the
// other is not.

// Over the samples [from, to) (to cut to the end of `s`): the RMS about the mean, the largest
// magnitude, and the frequency from the crossings of the mean counted over the whole window
// (two crossings a period, over the window's length in seconds at `rate`). All zero for fewer
// than two samples.
struct Tone {
    double ac_rms = 0;
    double freq = 0;
    int peak = 0;
};
Tone measure_tone(const std::vector<int16_t>& s, size_t from, size_t to, double rate);

// The frequency from the first to the last sample that rises above its predecessor: for square
// and stepped waves, whose every period has one rising edge. 0 with fewer than two edges.
double rising_edge_hz(const std::vector<int16_t>& s, double rate);

// The frequency from the crossings of the mean of all of `s`, over the span from its first to
// its last crossing: whole half periods only, so finer than the count over the window, which
// includes a part period at each end. 0 with fewer than three crossings.
double first_to_last_crossing_hz(const std::vector<int16_t>& s, double rate);

// ---- frequency analysis -------------------------------------------------------------------------

// The power of `s` at one frequency (Goertzel).
double power_at(const std::vector<int16_t>& s, double f, double rate);

// The strongest frequency between lo and hi: a 1 Hz scan refined to 0.1 Hz.
double peak_hz(const std::vector<int16_t>& s, double rate, double lo, double hi);
