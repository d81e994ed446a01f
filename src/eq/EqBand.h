#pragma once

#include <array>

namespace korvel {

constexpr int kBandCount = 9;

// Type codes held in EqBand::ftype.
enum FilterType : int {
    FT_NON = 0,
    FT_LPF = 1,
    FT_HPF = 2,
    FT_BPF = 3,
    FT_LOWSHELF = 4,
    FT_PEAKING = 5,
    FT_HIGHSHELF = 6,
    FT_HPFBOOST = 7,
    FT_LR2MIXBPF = 8,
    FT_APF = 9,
    FT_INVRSE = 10,
    FT_USER = 11,
};

// Name shown for a type code, or nullptr for a code outside 0..11.
const char* FilterTypeName(int ftype);

// Low shelf, peaking, high shelf and HPF boost act in the series stage.
inline bool IsSeriesType(int ftype) {
    return ftype >= FT_LOWSHELF && ftype <= FT_HPFBOOST;
}

// The design routine a type code is designed with (1..6, 9, 10); 0 for none (NON, USER and
// unknown codes).
int DesignTypeOf(int ftype);

// Levels and volumes beyond this many dB only overflow the factors (16-bit sound spans 96 dB,
// the clip has long taken over): they act as the limit.
constexpr int kLevelLimitDb = 200;

// 10^(level/20) - 1 for a boost, the negated boost factor for a cut, 0 for level 0.
float MixFactorFromLevel(int level);

// Memory of one section; newest value first.
struct BiquadState {
    float y0 = 0, y1 = 0, y2 = 0;
    float x0 = 0, x1 = 0, x2 = 0;
};

// A band's settings: what it is designed from and its level in whole dB. The equalizer, the
// settings file and the presets all hold a band as this.
struct EqBand {
    float gain = 0.0f;
    float frequency = 1000.0f;
    float q = 0.707f;
    int ftype = FT_NON;
    int order = 2;
    int level = 0;
};

// The section the chain runs for a band, in single precision.
struct BandCoefficients {
    // b0, b1, b2
    std::array<float, 3> num{0.0f, 0.0f, 0.0f};
    // 1, -a1, -a2
    std::array<float, 3> den{1.0f, 0.0f, 0.0f};
    // The section cannot run at the design rate: the chain passes the band by, and its states
    // stay zero.
    bool bypassed = false;

    bool operator==(const BandCoefficients&) const = default;
};

// Both poles of a section in recursion form strictly inside the unit circle.
bool PolesInsideUnitCircle(const std::array<float, 3>& den);

// For a section whose poles are inside the unit circle: with any input within the 16-bit
// range, every value of its single-precision step stays finite. False when a coefficient is
// not finite.
bool OutputStaysFinite(const std::array<float, 3>& den, const std::array<float, 3>& num);

// Filter memory of one band, one state per channel for each stage.
struct BandMemory {
    std::array<BiquadState, 2> parallelState{};
    std::array<BiquadState, 2> seriesState{};
};

using EqBands = std::array<EqBand, kBandCount>;
using EqCoefficients = std::array<BandCoefficients, kBandCount>;

} // namespace korvel
