// The MSX-AUDIO tables every chip shares: built with the first chip, freed with the last.
#include "sound/msxaudio_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// Precomputes the curves that turn synthesis arithmetic into look-ups, in one heap block counted
// by reference. Acquire allocates and fills the block when none exists, then counts the holder;
// release undoes one acquire. Each successful acquire therefore needs one release, and a pointer
// from the getter dangles after the last one.
MsxAudioTables* shared_tables = nullptr;
int shared_refs = 0;

constexpr double PI = std::numbers::pi;

void build(MsxAudioTables& t) {
    // 20 / 0.0234375: decibels to envelope steps.
    constexpr double STEPS_PER_DECADE = 853.3333333333334;

    // The block comes from malloc uninitialised. Entries 4095..8191 stay 0, so a positive-half
    // attenuation sum past the range reads silence instead of the negative half.
    t.level_to_lin.fill(0);
    for (int i = 0; i < MA_ATTEN_MAX; ++i) {
        const auto v = static_cast<int32_t>(std::floor(67108863.0 * std::pow(10.0, -0.00117187500 * i)));
        t.level_to_lin[size_t(i)] = v;
        t.level_to_lin[size_t(8192 + i)] = -v;
    }

    // Zero crossings are set by hand, as log10(1 / 0) is infinite. One quarter wave is mirrored
    // into the rest: i = 512 gives 0 at the peak and 8192 at the trough.
    t.sine[0] = t.sine[1024] = MA_ATTEN_MAX;
    for (int i = 1; i <= 512; ++i) {
        const double s = std::sin(2.0 * PI * i / 2048.0);
        const auto j = static_cast<uint16_t>(std::floor(std::log10(1.0 / s) * STEPS_PER_DECADE));
        t.sine[size_t(i)] = t.sine[size_t(1024 - i)] = j;
        t.sine[size_t(1024 + i)] = t.sine[size_t(2048 - i)] = static_cast<uint16_t>(8192 + j);
    }

    for (int i = 0; i < 4096; ++i) {
        // Attack falls steeply from 4088 at i = 0 to 15 halfway and 0 at the end.
        t.env_curve[size_t(i)] = static_cast<uint16_t>(std::floor(std::pow((4095.0 - i) / 4096.0, 8.0) * 4096.0));
        t.env_curve[size_t(4096 + i)] = static_cast<uint16_t>(i);
    }
    t.env_curve[8192] = MA_ATTEN_MAX;

    for (int i = 0; i < 512; ++i) {
        const double w = std::sin(2.0 * PI * i / 512.0);
        const double s = std::max(0.0, (1.0 + w) / 2.0); // sin(3 pi / 2) must not dip below 0
        t.tremolo[size_t(i)] = static_cast<uint16_t>(std::floor(s * 42.666666666666664));
        t.tremolo[size_t(512 + i)] = static_cast<uint16_t>(std::floor(s * 204.79999999999998));
        const double v = 15.36 * w;
        // Floor makes the swing uneven: 254..257 here, 253..258 in the deeper half.
        t.vibrato[size_t(i)] = static_cast<uint16_t>(std::floor(256.0 + v * 0.07));
        t.vibrato[size_t(512 + i)] = static_cast<uint16_t>(std::floor(256.0 + v * 0.14));
    }

    // Key scaling at block 7 in dB, by the top four F-number bits; 3 dB less per lower block.
    constexpr double base_db[16] = {0,      9,      12,     13.875, 15,     16.125, 16.875, 17.625,
                                    18,     18.75,  19.125, 19.5,   19.875, 20.25,  20.625, 21};
    for (int block = 0; block < 8; ++block)
        for (int f = 0; f < 16; ++f) {
            // Clamped before the unsigned cast: block 6, f = 1 gives 6 dB, stored as 512; block 0
            // is all 0.
            const double db = std::max(0.0, base_db[f] - 3.0 * (7 - block));
            t.key_level[size_t(block * 16 + f)] = static_cast<uint16_t>(db / 0.01171875);
        }
}

} // namespace

const MsxAudioTables* msxaudio_tables() { return shared_tables; }
int msxaudio_table_refs() { return shared_refs; }

bool msxaudio_tables_acquire() {
    if (!shared_tables) {
        shared_tables = static_cast<MsxAudioTables*>(std::malloc(sizeof(MsxAudioTables)));
        if (!shared_tables) return false;
        build(*shared_tables);
    }
    ++shared_refs;
    return true;
}

void msxaudio_tables_release() {
    // A surplus release is ignored, keeping the count from going negative.
    if (shared_refs <= 0) return;
    if (--shared_refs == 0) {
        std::free(shared_tables);
        shared_tables = nullptr;
    }
}
