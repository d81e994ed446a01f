#pragma once

#include "EqLog.h"

#include <array>

namespace korvel {

struct Complex {
    double re = 0.0;
    double im = 0.0;
};

Complex comp_scale(Complex z, double x);
Complex comp_mul(Complex z1, Complex z2);
// result = n / d; returns 0, or -1 (result untouched, logged) when d is exactly 0.
int comp_div(Complex n, Complex d, Complex& result, const EqLog& log);

// H(e^(jwT)) of one section in recursion form (den = 1, -a1, -a2). When the denominator is 0
// the result keeps its previous value and -1 is returned.
int BandResponse(const std::array<double, 3>& den, const std::array<double, 3>& num, double w,
                 double T, Complex& result, const EqLog& log);

} // namespace korvel
