/*
 * Small complex arithmetic for evaluating one section's response, with a division that reports a
 * zero denominator to its caller instead of returning infinities.
 */
#include "Complex.h"

#include <cmath>

namespace korvel {

Complex comp_scale(Complex z, double x) {
    return {z.re * x, z.im * x};
}

Complex comp_mul(Complex z1, Complex z2) {
    return {z1.re * z2.re - z1.im * z2.im, z1.re * z2.im + z1.im * z2.re};
}

int comp_div(Complex n, Complex d, Complex& result, const EqLog& log) {
    double m = d.re * d.re + d.im * d.im;
    // Only an exact zero is refused; a tiny denominator still divides and gives a large result.
    if (m == 0.0) {
        if (log) {
            log("\nerror: zero divide happend!, Stop program! In comp_div\n");
        }
        return -1;
    }
    result = {(n.re * d.re + n.im * d.im) / m, (n.im * d.re - n.re * d.im) / m};
    return 0;
}

// Evaluates both polynomials at z^-1 = e^(-jwT). The feedback terms are subtracted because den
// already holds them negated, and comp_div's status is passed on.
int BandResponse(const std::array<double, 3>& den, const std::array<double, 3>& num, double w,
                 double T, Complex& result, const EqLog& log) {
    double wt = w * T;
    Complex z1{std::cos(wt), -std::sin(wt)};
    Complex z2 = comp_mul(z1, z1);
    Complex n1 = comp_scale(z1, num[1]);
    Complex n2 = comp_scale(z2, num[2]);
    Complex n{num[0] + n1.re + n2.re, n1.im + n2.im};
    Complex d1 = comp_scale(z1, den[1]);
    Complex d2 = comp_scale(z2, den[2]);
    Complex d{den[0] - (d1.re + d2.re), -(d1.im + d2.im)};
    return comp_div(n, d, result, log);
}

} // namespace korvel
