#include "EqBand.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

const char* FilterTypeName(int ftype) {
    static const char* const names[] = {"NON",        "LPF",     "HPF",       "BPF",
                                        "LOWSHELF",   "PEAKING", "HIGHSHELF", "HPFBOOST",
                                        "LR/2MIXBPF", "APF",     "INVRSE",    "USER"};
    if (ftype < 0 || ftype > FT_USER) {
        return nullptr;
    }
    return names[ftype];
}

int DesignTypeOf(int ftype) {
    switch (ftype) {
    case FT_LPF:
    case FT_HPF:
    case FT_BPF:
    case FT_LOWSHELF:
    case FT_PEAKING:
    case FT_HIGHSHELF:
    case FT_APF:
    case FT_INVRSE:
        return ftype;
    case FT_HPFBOOST:
        return FT_HPF;
    case FT_LR2MIXBPF:
        return FT_BPF;
    default:
        return 0;
    }
}

bool PolesInsideUnitCircle(const std::array<float, 3>& den) {
    // z^2 + a1 z + a2 with a1 = -den[1], a2 = -den[2]; false for a value that is not a number.
    const double a1 = -double(den[1]);
    const double a2 = -double(den[2]);
    return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2;
}

bool OutputStaysFinite(const std::array<float, 3>& den, const std::array<float, 3>& num) {
    // 1 / (1 - den[1] z^-1 - den[2] z^-2) = 1 / ((1 - p1 z^-1)(1 - p2 z^-1)): the magnitudes of
    // its impulse response sum to at most 1 / ((1 - |p1|)(1 - |p2|)).
    const double d1 = den[1];
    const double d2 = den[2];
    const double disc = d1 * d1 + 4.0 * d2;
    double recursion;
    if (disc >= 0.0) {
        const double root = std::sqrt(disc);
        recursion = 1.0 / ((1.0 - std::fabs(d1 + root) / 2.0) * (1.0 - std::fabs(d1 - root) / 2.0));
    } else {
        const double r = std::sqrt(-d2);
        recursion = 1.0 / ((1.0 - r) * (1.0 - r));
    }
    // Bounds the numerator sum and every output, so the step's partial sums too.
    const double peak =
        (std::fabs(num[0]) + std::fabs(num[1]) + std::fabs(num[2])) * recursion * 32768.0;
    return (1.0 + std::fabs(d1) + std::fabs(d2)) * peak <= std::numeric_limits<float>::max();
}

float MixFactorFromLevel(int level) {
    level = std::clamp(level, -kLevelLimitDb, kLevelLimitDb);
    if (level == 0) {
        return 0.0f;
    }
    if (level > 0) {
        return static_cast<float>(std::pow(10.0, level / 20.0) - 1.0);
    }
    return static_cast<float>(-(std::pow(10.0, -level / 20.0) - 1.0));
}

} // namespace korvel
