#pragma once
// The fixed-notation texts of the band editor and the coefficient grid.

#include <string>

namespace korvel {

// `value` rounded to `significant` digits, then shown with exactly `decimals` decimals; digits
// beyond the significant ones show as 0 and a value that rounds to zero has no sign.
std::string FormatFixed(double value, int significant, int decimals);

// A band's gain and Q: two decimals; its frequency: none (at most 7 significant digits).
inline std::string FormatGain(double value) {
    return FormatFixed(value, 7, 2);
}
inline std::string FormatFrequency(double value) {
    return FormatFixed(value, 7, 0);
}
// One coefficient in the grid: nine decimals, at most ten significant digits.
inline std::string FormatCoefficient(double value) {
    return FormatFixed(value, 10, 9);
}

} // namespace korvel
