#pragma once
// 16-bit PCM low-pass by fast convolution: overlap-save with a complex FFT of at least twice the
// filter length, left channel in the real part and right channel in the imaginary part.

#include <complex>
#include <cstdint>
#include <memory>
#include <span>

namespace korvel {

// Round half away from zero after clamping to the 16-bit range.
std::int16_t to_sample16(double v);

class TFFT2_class {
public:
    // A negative order designs a Kaiser low-pass (stopband A dB, cutoff r of Nyquist) and sizes
    // the transform from its length. A non-negative order makes a plain 2^order transform with
    // no filter. Every array that could not be built adds its code to rt_code().
    TFFT2_class(int order, double A, double r);

    TFFT2_class(const TFFT2_class&) = delete;
    TFFT2_class& operator=(const TFFT2_class&) = delete;

    // Forward transform of size() values in place; the result is in bit-reversed order unless
    // bit_reverse is set. False (z untouched) when z is not size() long or nothing was built.
    bool fft_dif(std::span<std::complex<double>> z, bool bit_reverse) const;

    // Filters half_size() frames of 16-bit little-endian samples in place: one sample per frame
    // for 1 channel, an interleaved left/right pair otherwise. mode < 0 starts from silence,
    // otherwise the previous call's input continues. False (samples untouched) when the filter
    // is not usable.
    bool filter_block(std::uint8_t* samples, int channels, int mode);

    // All arrays filter_block needs were built.
    bool usable() const;

    int rt_code() const { return rt_code_; }
    int order() const { return order_; }
    int size() const { return size_; }
    int half_size() const { return half_size_; }
    bool design_mode() const { return design_mode_; }
    int tap_count() const { return tap_count_; }

    // DFT of the zero-padded taps in natural order, and divided by size() in bit-reversed order.
    std::span<const std::complex<double>> filter_spectrum() const;
    std::span<const std::complex<double>> filter_spectrum_scaled() const;

private:
    using Complex = std::complex<double>;

    void design(double A, double r);
    void build_common();
    void forward(Complex* z) const;
    void inverse(Complex* z) const;

    int order_ = 0;
    int size_ = 0;
    int rt_code_ = 0;
    int half_size_ = 0;
    int tap_count_ = 0;
    bool design_mode_ = false;

    std::unique_ptr<Complex[]> twiddles_;
    std::unique_ptr<Complex[]> filter_spectrum_;
    std::unique_ptr<Complex[]> filter_spectrum_scaled_;
    std::unique_ptr<std::uint32_t[]> bit_reversal_;
    std::unique_ptr<Complex[]> work_;
    std::unique_ptr<Complex[]> history_;
};

} // namespace korvel
