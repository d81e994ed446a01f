#pragma once
// Linear-phase low-pass FIR design by the Kaiser window method, in double precision.

#include <span>
#include <vector>

namespace korvel {

class TWINDOWS_class {
public:
    // A is the stopband attenuation in dB, delta the transition width as a fraction of the
    // Nyquist frequency. Returns tap_count, or 0 when the pair gives no usable length
    // (A below 8 dB, delta not positive, or a length too large to hold); then no window is kept.
    int kaiser_window(float A, float delta);

    // Window for (A, delta) times the ideal low-pass at c = (1 - delta) * g of Nyquist.
    // Returns tap_count, 0 when kaiser_window rejects the pair (then no taps are kept).
    int design_lowpass(float A, float delta, float g);

    static double bessel_i0(double x);
    static double sinc(double x);

    int tap_count() const { return tap_count_; }
    int half_length() const { return half_length_; }
    double beta() const { return beta_; }
    std::span<const double> window_values() const { return window_values_; }
    std::span<const double> taps() const { return taps_; }

private:
    void clear();

    std::vector<double> window_values_;
    std::vector<double> taps_;
    int tap_count_ = 0;
    int half_length_ = 0;
    double beta_ = 0.0;
};

} // namespace korvel
