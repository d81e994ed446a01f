#include "filter/Window_class.h"

#include <cmath>
#include <numbers>

namespace korvel {

namespace {

// 2.285 * pi: Kaiser's length estimate N - 1 = (A - 8) / (2.285 * dw) with dw = pi * delta.
constexpr double kLengthFactor = 7.1785392134526775;
// Far beyond any useful filter; keeps the length estimate inside a 32-bit tap count.
constexpr double kMaxHalfLength = 1 << 24;

} // namespace

void TWINDOWS_class::clear() {
    window_values_.clear();
    taps_.clear();
    tap_count_ = 0;
    half_length_ = 0;
    beta_ = 0.0;
}

int TWINDOWS_class::kaiser_window(float A, float delta) {
    clear();
    const double a = A;
    const double d = delta;
    // Below 8 dB the estimate gives one tap or a negative length.
    const double estimate = (a - 8.0) / (kLengthFactor * d);
    if (!(a >= 8.0) || !(d > 0.0) || !(estimate < kMaxHalfLength)) {
        return 0;
    }
    const int M = static_cast<int>(estimate) + 1;
    // The A > 50 dB formula, used for every A.
    const double beta = (a - 8.7) * 0.1102;

    window_values_.assign(2 * static_cast<std::size_t>(M) + 1, 0.0);
    const double i0_beta = bessel_i0(beta);
    window_values_[M] = 1.0;
    for (int i = 0; i < M; ++i) {
        const double e = static_cast<double>(M - i) / M;
        const double w = bessel_i0(beta * std::sqrt(1.0 - e * e)) / i0_beta;
        window_values_[i] = w;
        window_values_[2 * M - i] = w;
    }
    half_length_ = M;
    tap_count_ = 2 * M + 1;
    beta_ = beta;
    return tap_count_;
}

int TWINDOWS_class::design_lowpass(float A, float delta, float g) {
    if (kaiser_window(A, delta) == 0) {
        return 0;
    }
    const int M = half_length_;
    const double c = (1.0 - static_cast<double>(delta)) * static_cast<double>(g);
    taps_.assign(tap_count_, 0.0);
    for (int i = 0; i < M; ++i) {
        const double h = sinc((M - i) * std::numbers::pi * c) * c * window_values_[i];
        taps_[i] = h;
        taps_[2 * M - i] = h;
    }
    taps_[M] = c;
    return tap_count_;
}

double TWINDOWS_class::bessel_i0(double x) {
    const double b = x / 2.0;
    double power = 1.0;
    double factorial = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 40; ++k) {
        power *= b;
        factorial *= k;
        sum += std::pow(power / factorial, 2.0);
    }
    return sum;
}

double TWINDOWS_class::sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    return std::sin(x) / x;
}

} // namespace korvel
