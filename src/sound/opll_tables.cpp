// The OPLL's shared tables: all floating point of the model happens here, once. Per-sample
// increments are made for the chip's native rate (clock / 72) and rescaled once for any other
// output rate; the model then takes one step per output sample.
#include "sound/opll_chip.h"

#include <algorithm>
#include <cmath>

uint32_t OPLL_PM_CURVE[256];
uint32_t OPLL_AM_CURVE[256];
uint32_t OPLL_PM_STEP;
uint32_t OPLL_AM_STEP;
int16_t OPLL_DB_TO_LIN[1024];
uint16_t OPLL_ATTACK_CURVE[128];
uint16_t OPLL_SINE_FULL[512];
uint16_t OPLL_SINE_HALF[512];
uint16_t OPLL_LEVEL[16][8][64][4];
uint8_t OPLL_RATE_KEY[2][8][2];
uint32_t OPLL_PHASE_STEP[512][8][16];
uint32_t OPLL_ATTACK_STEP[16][16];
uint32_t OPLL_DECAY_STEP[16][16];
uint32_t OPLL_NOISE_STEP[512][8];

namespace {

constexpr double PI = 3.14159265358979323846;

// A native-rate increment at the output rate, rounded; unchanged (truncated) at the native rate.
struct Rescale {
    double clock;
    double rate;
    bool native;
    uint32_t operator()(double x) const {
        if (native) return static_cast<uint32_t>(static_cast<uint64_t>(x));
        const double v = std::floor(x * (clock * (1.0 / 72.0)) * (1.0 / rate) + 0.5);
        return static_cast<uint32_t>(static_cast<uint64_t>(v));
    }
};

void build_lfo(const Rescale& r, uint32_t clock) {
    for (int i = 0; i < 256; ++i) {
        const double s = std::sin(2.0 * PI * i / 256.0);
        // +-13.75 cents of vibrato; 4.8 dB of tremolo in 0.375 dB steps.
        OPLL_PM_CURVE[i] = static_cast<uint32_t>(std::floor(256.0 * std::pow(2.0, s * 13.75 / 1200.0)));
        OPLL_AM_CURVE[i] = static_cast<uint32_t>(std::floor((s + 1.0) * (4.8 / 2.0 / 0.375)));
    }
    // 6.4 Hz and 3.7 Hz as 16-bit phase increments per native sample.
    const double n = static_cast<double>(clock / 72);
    OPLL_PM_STEP = r(419430.4 / n);
    OPLL_AM_STEP = r(242483.2 / n);
}

void build_waves() {
    OPLL_DB_TO_LIN[0] = 2047;
    for (int i = 1; i < 256; ++i)
        OPLL_DB_TO_LIN[i] = static_cast<int16_t>(std::floor(2048.0 * std::pow(10.0, -0.009375 * i)));
    for (int i = 256; i < 512; ++i) OPLL_DB_TO_LIN[i] = 0;
    for (int i = 0; i < 512; ++i) OPLL_DB_TO_LIN[512 + i] = static_cast<int16_t>(-OPLL_DB_TO_LIN[i]);

    OPLL_ATTACK_CURVE[0] = 128;
    for (int j = 1; j < 128; ++j) // 128 / ln 128: falls from 128 to 0
        OPLL_ATTACK_CURVE[j] = static_cast<uint16_t>(std::floor(128.0 - 26.380709319112476 * std::log(double(j))));

    OPLL_SINE_FULL[0] = 255;
    for (int j = 1; j < 128; ++j) {
        const double db = -20.0 * std::log10(std::sin(2.0 * PI * j / 512.0)) / 0.1875;
        OPLL_SINE_FULL[j] = static_cast<uint16_t>(std::min(255.0, std::floor(db)));
    }
    for (int j = 0; j < 128; ++j) OPLL_SINE_FULL[255 - j] = OPLL_SINE_FULL[j];
    for (int j = 0; j < 256; ++j) OPLL_SINE_FULL[256 + j] = static_cast<uint16_t>(OPLL_SINE_FULL[j] + 512);

    for (int j = 0; j < 256; ++j) OPLL_SINE_HALF[j] = OPLL_SINE_FULL[j];
    for (int j = 256; j < 512; ++j) OPLL_SINE_HALF[j] = OPLL_SINE_FULL[0];
}

void build_levels() {
    for (int f = 0; f < 16; ++f)
        for (int block = 0; block < 8; ++block) {
            const int a = OPLL_KEY_LEVEL[f] - 6 * (7 - block);
            for (int tl = 0; tl < 64; ++tl)
                for (int kl = 0; kl < 4; ++kl) {
                    int v = 2 * tl;
                    if (kl != 0 && a > 0) v += static_cast<int>(std::floor((a >> (3 - kl)) * 2.6666666666666665));
                    OPLL_LEVEL[f][block][tl][kl] = static_cast<uint16_t>(v);
                }
        }
    for (int hi = 0; hi < 2; ++hi)
        for (int block = 0; block < 8; ++block) {
            OPLL_RATE_KEY[hi][block][0] = static_cast<uint8_t>(block >> 1);
            OPLL_RATE_KEY[hi][block][1] = static_cast<uint8_t>(block * 2 + hi);
        }
}

void build_steps(const Rescale& r) {
    for (uint32_t fnum = 0; fnum < 512; ++fnum)
        for (uint32_t block = 0; block < 8; ++block) {
            for (int ml = 0; ml < 16; ++ml)
                OPLL_PHASE_STEP[fnum][block][ml] = r(double(((fnum * OPLL_MULTIPLE_X2[ml]) << block) >> 2));
            OPLL_NOISE_STEP[fnum][block] = r(double(fnum << block));
        }
    for (int rate = 0; rate < 16; ++rate)
        for (int rks = 0; rks < 16; ++rks) {
            const int rm = std::min(15, rate + (rks >> 2));
            const uint32_t rl = uint32_t(rks & 3);
            if (rate == 0) OPLL_ATTACK_STEP[rate][rks] = 0;
            else if (rate == 15) OPLL_ATTACK_STEP[rate][rks] = OPLL_EG_BOTTOM; // done in one sample
            else OPLL_ATTACK_STEP[rate][rks] = r(double((3 * (rl + 4)) << (rm + 1)));
            OPLL_DECAY_STEP[rate][rks] = rate == 0 ? 0 : r(double((rl + 4) << (rm - 1)));
        }
}

} // namespace

void opll_build_tables(uint32_t clock, uint32_t rate) {
    // A zero rate would divide by zero; it gets the native tables.
    const Rescale r{double(clock), double(rate), rate == OPLL_NATIVE_RATE || rate == 0};
    build_lfo(r, clock);
    build_waves();
    build_levels();
    build_steps(r);
}
