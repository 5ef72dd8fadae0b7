/*
 * Reads samples out of a WAV file and measures tones in them by two routes: counting crossings or
 * rising edges, which gives a frequency directly, and computing the power at a chosen frequency,
 * which peak_hz repeats over a range to find the strongest. The measurements keep no state between
 * calls and take the sample rate from the caller, since read_wav does not return one.
 */
#include "audio_analysis.h"

#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double PI = 3.14159265358979323846;

// Needs from < to: an empty range would divide zero by zero. The callers test the length first.
double mean_of(const std::vector<int16_t>& s, size_t from, size_t to) {
    double mean = 0;
    for (size_t i = from; i < to; ++i) mean += s[i];
    return mean / double(to - from);
}

bool crosses(double before, double after, double mean) { return (before - mean < 0) != (after - mean < 0); }

} // namespace

Wav read_wav(const std::string& path) {
    Wav w;
    const std::string bytes = read_file(path);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return w;
    for (size_t i = 44; i + 3 < bytes.size(); i += 4) {
        // Samples are little-endian. The uint8_t casts keep a low byte such as 0xF0 from
        // sign-extending over the high byte.
        auto at = [&](size_t k) { return int16_t(uint8_t(bytes[k]) | uint8_t(bytes[k + 1]) << 8); };
        w.left.push_back(at(i));
        if (at(i) != at(i + 2)) w.stereo_equal = false;
    }
    return w;
}

Tone measure_tone(const std::vector<int16_t>& s, size_t from, size_t to, double rate) {
    Tone t;
    to = std::min(to, s.size());
    if (to <= from + 1) return t;
    const double mean = mean_of(s, from, to);
    double sq = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        sq += (s[i] - mean) * (s[i] - mean);
        t.peak = std::max(t.peak, std::abs(int(s[i])));
        if (i > from && crosses(s[i - 1], s[i], mean)) ++crossings;
    }
    t.ac_rms = std::sqrt(sq / double(to - from));
    t.freq = crossings / 2.0 / (double(to - from) / rate);
    return t;
}

double first_to_last_crossing_hz(const std::vector<int16_t>& s, double rate) {
    if (s.size() < 2) return 0;
    const double mean = mean_of(s, 0, s.size());
    int first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (crosses(s[i - 1], s[i], mean)) {
            if (first < 0) first = int(i);
            last = int(i);
            ++crossings;
        }
    if (crossings < 3) return 0;
    // n crossings bound n - 1 half periods: 5 crossings spanning 200 samples at 48000 Hz are 2
    // periods, so 480 Hz.
    return (crossings - 1) / 2.0 * rate / double(last - first);
}

double power_at(const std::vector<int16_t>& s, double f, double rate) {
    const double k = 2 * std::cos(2 * PI * f / rate);
    double s1 = 0, s2 = 0;
    for (int16_t v : s) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

double peak_hz(const std::vector<int16_t>& s, double rate, double lo, double hi) {
    double best = lo, best_p = -1;
    for (double f = lo; f <= hi; f += 1.0) {
        const double p = power_at(s, f, rate);
        if (p > best_p) best_p = p, best = f;
    }
    // Kept apart from best, which moves during the fine scan; the loop's upper bound would move
    // with it.
    const double centre = best;
    for (double f = centre - 1; f <= centre + 1; f += 0.1) {
        const double p = power_at(s, f, rate);
        if (p > best_p) best_p = p, best = f;
    }
    return best;
}

double rising_edge_hz(const std::vector<int16_t>& s, double rate) {
    int first = -1, last = -1, edges = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] > s[i - 1]) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++edges;
        }
    }
    if (edges < 2) return 0.0;
    return (edges - 1) * rate / (last - first);
}
