#pragma once
// The benchmarks' band set-ups: five parallel and four series bands, as playback_cpu.sh's.

#include "eq/Equalizer.h"

namespace korvel::bench {

struct BandSetup {
    int ftype;
    float frequency;
    float gain;
    float q;
    int level;
};

inline constexpr BandSetup kNineBands[] = {
    {1, 200.0f, 0.0f, 0.707f, 3}, {2, 8000.0f, 0.0f, 0.707f, 2}, {3, 1000.0f, 0.0f, 2.0f, -3},
    {8, 300.0f, 0.0f, 1.0f, 2},   {9, 3000.0f, 0.0f, 0.707f, 1}, {4, 100.0f, 6.0f, 0.707f, 1},
    {5, 2500.0f, -4.0f, 1.5f, 1}, {6, 9000.0f, 3.0f, 0.707f, 1}, {7, 40.0f, 0.0f, 0.707f, 1},
};

// The bands of `setups` (kBandCount of them); none leaves the equalizer as it is.
inline void Configure(Equalizer& eq, const BandSetup* setups) {
    if (!setups) {
        return;
    }
    for (int b = 0; b < kBandCount; ++b) {
        const BandSetup& s = setups[b];
        EqBand band;
        band.ftype = s.ftype;
        band.frequency = s.frequency;
        band.gain = s.gain;
        band.q = s.q;
        eq.SetBand(b, band);
        eq.SetLevel(b, s.level);
    }
}

} // namespace korvel::bench
