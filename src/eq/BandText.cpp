#include "BandText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvel {

std::string FormatFixed(double value, int significant, int decimals) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char text[400];
    std::snprintf(text, sizeof text, "%.*e", significant - 1, value);
    const double rounded = std::strtod(text, nullptr);
    std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
    const bool zero = std::strpbrk(text, "123456789") == nullptr;
    return zero && text[0] == '-' ? text + 1 : text;
}

} // namespace korvel
