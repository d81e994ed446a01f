#include "EqBand.h"

#include <algorithm>
#include <cmath>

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
