#pragma once
// Fixed-notation texts of the band editor and the coefficient grid.

#include <QString>

namespace korvel {

// `value` rounded to `significant` digits, then shown with exactly `decimals` decimals; digits
// beyond the significant ones show as 0 and a value that rounds to zero has no sign.
QString FormatFixed(double value, int significant, int decimals);

// A band's gain and Q: two decimals; its frequency: none (at most 7 significant digits).
inline QString FormatGain(double value) {
    return FormatFixed(value, 7, 2);
}
inline QString FormatFrequency(double value) {
    return FormatFixed(value, 7, 0);
}
// One coefficient in the grid: nine decimals, at most ten significant digits.
inline QString FormatCoefficient(double value) {
    return FormatFixed(value, 10, 9);
}

} // namespace korvel
