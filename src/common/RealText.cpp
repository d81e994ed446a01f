/*
 * Formats doubles through std::to_chars, which ignores the locale.
 */
#include "RealText.h"

#include <charconv>

namespace korvel {

std::string FormatReal(double value) {
    char text[32];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
    return std::string(text, end);
}

std::string FormatSignedFixed(double value, int decimals) {
    // The largest double has 309 integer digits, which leaves room for a sign, the point and 89
    // decimals.
    char text[400];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    std::string out(text, end);
    return out[0] == '-' ? out : "+" + out;
}

} // namespace korvel
