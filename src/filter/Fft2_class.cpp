/*
 * Low-pass filters 16-bit PCM by overlap-save convolution. In design mode the constructor takes
 * Kaiser taps from TWINDOWS_class, zero-pads them to a power of two and transforms them once;
 * filter_block then joins the previous half block to the new one, multiplies its spectrum by the
 * stored one and keeps the second half of the result. Forward output and the scaled spectrum are
 * both bit-reversed, which lets the product go straight into the inverse without reordering.
 * Blocks of one stream must arrive in order, because the history carries input from call to call.
 */
#include "filter/Fft2_class.h"

#include "filter/Window_class.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace korvel {

namespace {

using Complex = std::complex<double>;

// Largest transform built; a bigger request is treated as an allocation that failed.
constexpr int kMaxOrder = 20;

// Codes are summed into rt_code_ and stay separable by decimal digit: 111 means no spectrum, no
// scaled spectrum and no work array, and 3000 means that both outer tap pairs differ.
constexpr int kNoSpectrum = 1;
constexpr int kNoScaledSpectrum = 10;
constexpr int kNoWork = 100;
constexpr int kFirstTapsDiffer = 1000;
constexpr int kSecondTapsDiffer = 2000;
constexpr int kScaledTapsDiffer = 10000;

// Yields null instead of throwing; the trailing () zeroes the elements, which supplies the padding
// behind the taps and the silent first history.
template <typename T> std::unique_ptr<T[]> allocate(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Plain formula: std::complex's operator* takes a slow library path for inf/nan care.
inline Complex mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline std::int16_t read16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline void write16(std::uint8_t* p, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u & 0xFF);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

} // namespace

std::int16_t to_sample16(double v) {
    if (v >= 0.0) {
        // The cast truncates towards zero, so adding half with the sign rounds 2.5 to 3 and,
        // below, -2.5 to -3. Clamping first keeps the sum in range: 40000 becomes 32767.5 and then
        // 32767.
        return static_cast<std::int16_t>(std::min(v, 32767.0) + 0.5);
    }
    return static_cast<std::int16_t>(std::max(v, -32768.0) - 0.5);
}

TFFT2_class::TFFT2_class(int order, double A, double r) {
    if (order < 0) {
        design_mode_ = true;
        design(A, r);
        return;
    }
    if (order > kMaxOrder) {
        rt_code_ += kNoWork;
        return;
    }
    order_ = order;
    size_ = 1 << order;
    build_common();
}

void TFFT2_class::design(double A, double r) {
    TWINDOWS_class windows;
    const int taps =
        windows.design_lowpass(static_cast<float>(A), static_cast<float>(1.0 - r), 1.0f);
    // The extra 1 makes half the transform at least as long as the filter: 1000 taps round up to
    // 2^10, so the size is 2048 and half_size_ is 1024. The discarded half of each block then
    // covers all wrap-around.
    const int order =
        taps > 0 ? static_cast<int>(std::ceil(std::log(taps) / std::log(2.0))) + 1 : 0;
    if (taps == 0 || order > kMaxOrder) {
        rt_code_ += kNoSpectrum + kNoScaledSpectrum + kNoWork;
        return;
    }
    tap_count_ = taps;
    order_ = order;
    size_ = 1 << order;
    const double inv_size = 1.0 / size_;

    filter_spectrum_ = allocate<Complex>(size_);
    if (!filter_spectrum_) {
        rt_code_ += kNoSpectrum;
    }
    filter_spectrum_scaled_ = allocate<Complex>(size_);
    if (!filter_spectrum_scaled_) {
        rt_code_ += kNoScaledSpectrum;
    }
    const auto h = windows.taps();
    if (filter_spectrum_) {
        for (int i = 0; i < taps; ++i) {
            filter_spectrum_[i] = {h[i], 0.0};
        }
        // A symmetric filter has equal ends, compared here exactly; this has to happen before the
        // transforms below overwrite the taps.
        if (filter_spectrum_[0] != filter_spectrum_[taps - 1]) {
            rt_code_ += kFirstTapsDiffer;
        }
        if (filter_spectrum_[1] != filter_spectrum_[taps - 2]) {
            rt_code_ += kSecondTapsDiffer;
        }
    }
    if (filter_spectrum_scaled_) {
        for (int i = 0; i < taps; ++i) {
            // inverse() does not scale, so the factor 1 / size is folded into the filter here.
            filter_spectrum_scaled_[i] = {h[i] * inv_size, 0.0};
        }
        if (filter_spectrum_scaled_[0] != filter_spectrum_scaled_[taps - 1]) {
            rt_code_ += kScaledTapsDiffer;
        }
    }

    build_common();

    if (filter_spectrum_) {
        fft_dif({filter_spectrum_.get(), static_cast<std::size_t>(size_)}, true);
    }
    if (filter_spectrum_scaled_) {
        fft_dif({filter_spectrum_scaled_.get(), static_cast<std::size_t>(size_)}, false);
    }
    history_ = allocate<Complex>(half_size_);
}

void TFFT2_class::build_common() {
    half_size_ = size_ / 2;
    twiddles_ = allocate<Complex>(size_);
    if (twiddles_) {
        for (int m = 0; m < size_; ++m) {
            const double angle = 2.0 * std::numbers::pi * m / size_;
            twiddles_[m] = {std::cos(angle), -std::sin(angle)};
        }
    }
    bit_reversal_ = allocate<std::uint32_t>(size_);
    if (bit_reversal_) {
        for (int i = 0; i < size_; ++i) {
            std::uint32_t reversed = 0;
            for (int b = 0; b < order_; ++b) {
                // Moves bit b to its mirrored place: with order_ 3, index 1 (001) becomes 4 (100)
                // and 3 (011) becomes 6 (110).
                reversed |= ((static_cast<std::uint32_t>(i) >> b) & 1u) << (order_ - 1 - b);
            }
            bit_reversal_[i] = reversed;
        }
    }
    work_ = allocate<Complex>(size_);
    if (!work_) {
        rt_code_ += kNoWork;
    }
}

bool TFFT2_class::usable() const {
    return design_mode_ && twiddles_ && filter_spectrum_scaled_ && work_ && history_;
}

std::span<const std::complex<double>> TFFT2_class::filter_spectrum() const {
    if (!filter_spectrum_) {
        return {};
    }
    return {filter_spectrum_.get(), static_cast<std::size_t>(size_)};
}

std::span<const std::complex<double>> TFFT2_class::filter_spectrum_scaled() const {
    if (!filter_spectrum_scaled_) {
        return {};
    }
    return {filter_spectrum_scaled_.get(), static_cast<std::size_t>(size_)};
}

// Radix-2 decimation in frequency, natural input, bit-reversed output.
void TFFT2_class::forward(Complex* z) const {
    // Stage s works on 2^s groups, and the twiddle stride grows with them: at size 8 the halves
    // are 4, 2, 1 and the strides 1, 2, 4.
    for (int s = 0; s < order_; ++s) {
        const int groups = 1 << s;
        const int half = size_ >> (s + 1);
        for (int g = 0; g < groups; ++g) {
            Complex* lo = z + 2 * half * g;
            Complex* hi = lo + half;
            for (int k = 0; k < half; ++k) {
                const Complex a = lo[k];
                const Complex b = hi[k];
                lo[k] = a + b;
                hi[k] = mul(a - b, twiddles_[k * groups]);
            }
        }
    }
}

// Radix-2 decimation in time with conjugate twiddles, bit-reversed input, natural output,
// unscaled.
void TFFT2_class::inverse(Complex* z) const {
    // Mirrors forward() from the smallest span up. Each stage doubles the values, so a round trip
    // returns size_ times the input.
    for (int s = 0; s < order_; ++s) {
        const int span = 1 << s;
        const int groups = size_ >> (s + 1);
        for (int g = 0; g < groups; ++g) {
            Complex* lo = z + 2 * span * g;
            Complex* hi = lo + span;
            for (int m = 0; m < span; ++m) {
                const Complex p = lo[m];
                const Complex t = mul(hi[m], std::conj(twiddles_[m * groups]));
                hi[m] = p - t;
                lo[m] = p + t;
            }
        }
    }
}

bool TFFT2_class::fft_dif(std::span<std::complex<double>> z, bool bit_reverse) const {
    if (!twiddles_ || !bit_reversal_ || z.size() != static_cast<std::size_t>(size_)) {
        return false;
    }
    forward(z.data());
    if (bit_reverse) {
        for (int i = 0; i < size_; ++i) {
            const auto j = static_cast<int>(bit_reversal_[i]);
            // Reversal is its own inverse; swapping only when i < j keeps the second visit from
            // undoing the first.
            if (i < j) {
                std::swap(z[i], z[j]);
            }
        }
    }
    return true;
}

bool TFFT2_class::filter_block(std::uint8_t* samples, int channels, int mode) {
    if (!usable() || samples == nullptr) {
        return false;
    }
    const int H = half_size_;
    Complex* work = work_.get();
    if (mode < 0) {
        std::fill_n(history_.get(), H, Complex{});
    }
    std::copy_n(history_.get(), H, work);
    if (channels == 1) {
        for (int j = 0; j < H; ++j) {
            work[H + j] = {static_cast<double>(read16(samples + 2 * j)), 0.0};
        }
    } else {
        // The taps are real, so left and right pass through one complex transform without mixing.
        for (int j = 0; j < H; ++j) {
            work[H + j] = {static_cast<double>(read16(samples + 4 * j)),
                           static_cast<double>(read16(samples + 4 * j + 2))};
        }
    }
    // Saved before the transform overwrites work, as this input is the next call's first half.
    std::copy_n(work + H, H, history_.get());

    forward(work);
    const Complex* spectrum = filter_spectrum_scaled_.get();
    for (int k = 0; k < size_; ++k) {
        work[k] = mul(work[k], spectrum[k]);
    }
    inverse(work);

    // The first half of work holds wrapped-around convolution and is dropped; only the second half
    // matches linear filtering.
    if (channels == 1) {
        for (int j = 0; j < H; ++j) {
            write16(samples + 2 * j, to_sample16(work[H + j].real()));
        }
    } else {
        for (int j = 0; j < H; ++j) {
            write16(samples + 4 * j, to_sample16(work[H + j].real()));
            write16(samples + 4 * j + 2, to_sample16(work[H + j].imag()));
        }
    }
    return true;
}

} // namespace korvel
