#include "BandText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvel {

namespace {

// Fixed text of a value whose significant digits run out before the decimals do: the digits
// rounded once to `significant`, then zeros.
std::string FromDigits(double value, int significant, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", significant - 1, value);
    const char* p = text;
    std::string sign;
    if (*p == '-') {
        sign = "-";
        ++p;
    }
    std::string digits;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits += *p;
        }
    }
    const int exponent = std::atoi(p + 1);
    std::string whole;
    std::string fraction;
    if (exponent >= 0) {
        whole = digits.substr(0, std::min<size_t>(digits.size(), exponent + 1));
        whole.resize(exponent + 1, '0');
        if (digits.size() > size_t(exponent + 1)) {
            fraction = digits.substr(exponent + 1);
        }
    } else {
        whole = "0";
        fraction = std::string(-exponent - 1, '0') + digits;
    }
    fraction.resize(decimals, '0');
    return sign + whole + (decimals > 0 ? "." + fraction : "");
}

} // namespace

std::string FormatFixed(double value, int significant, int decimals) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    std::string shown;
    // Digits before the point plus the decimals: when that is more than the significant digits,
    // the significant digits decide the rounding.
    const int magnitude = value != 0.0 ? int(std::floor(std::log10(std::fabs(value)))) + 1 : 0;
    if (magnitude + decimals > significant) {
        shown = FromDigits(value, significant, decimals);
    } else {
        char text[400];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        shown = text;
    }
    const bool zero = shown.find_first_of("123456789") == std::string::npos;
    if (zero && shown[0] == '-') {
        shown.erase(0, 1);
    }
    return shown;
}

} // namespace korvel
