#include "Mdct_class.h"

#include <cmath>
#include <new>

namespace korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename T> std::unique_ptr<T[]> allocate(int count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

} // namespace

TMDCT_class::TMDCT_class(int nbits_, bool inverse) : inverse_(inverse) {
    if (nbits_ < 4 || nbits_ > 16) {
        return;
    }
    nbits = nbits_;
    N = 1 << nbits;
    N2 = N / 2;
    N4 = N / 4;
    N8 = N / 8;
    fft_order_ = nbits - 2;
    fft_size_ = N4;

    window_ = allocate<float>(N2);
    tcos_ = allocate<float>(N4);
    tsin_ = allocate<float>(N4);
    work_ = allocate<Complex>(N4);
    bit_reverse_ = allocate<uint32_t>(N4);
    twiddle_ = allocate<Complex>(N4 / 2);
    if (!window_ || !tcos_ || !tsin_ || !work_ || !bit_reverse_ || !twiddle_) {
        return;
    }

    for (int i = 0; i < N4; ++i) {
        const float alpha = static_cast<float>((i + 0.125) * 2.0 * kPi / N);
        tcos_[i] = static_cast<float>(-std::cos(static_cast<double>(alpha)));
        tsin_[i] = static_cast<float>(-std::sin(static_cast<double>(alpha)));
    }

    const float beta = static_cast<float>(kPi / (2.0 * N2));
    for (int i = 0; i < N2; ++i) {
        window_[N2 - 1 - i] = static_cast<float>(std::sin((i + 0.5) * static_cast<double>(beta)));
    }

    for (int j = 0; j < N4; ++j) {
        uint32_t r = 0;
        for (int b = 0; b < fft_order_; ++b) {
            r |= ((static_cast<uint32_t>(j) >> b) & 1u) << (fft_order_ - 1 - b);
        }
        bit_reverse_[j] = r;
    }

    const double sign = inverse_ ? 1.0 : -1.0;
    for (int m = 0; m < N4 / 2; ++m) {
        const float alpha = static_cast<float>(2.0 * kPi * m / N4);
        twiddle_[m].re = static_cast<float>(std::cos(static_cast<double>(alpha)));
        twiddle_[m].im = static_cast<float>(sign * std::sin(static_cast<double>(alpha)));
    }
    ok = true;
}

// Radix-2 decimation in time; z is in bit-reversed order on entry, natural order on exit.
void TMDCT_class::fft(Complex* z) const {
    const int n = fft_size_;

    for (int i = 0; i < n; i += 2) {
        const Complex a = z[i];
        const Complex b = z[i + 1];
        z[i] = {a.re + b.re, a.im + b.im};
        z[i + 1] = {a.re - b.re, a.im - b.im};
    }

    // Second stage: twiddle +i (inverse) or -i.
    for (int i = 0; i < n; i += 4) {
        const Complex a0 = z[i];
        const Complex a1 = z[i + 1];
        const Complex a2 = z[i + 2];
        const Complex a3 = z[i + 3];
        const Complex t = inverse_ ? Complex{-a3.im, a3.re} : Complex{a3.im, -a3.re};
        z[i] = {a0.re + a2.re, a0.im + a2.im};
        z[i + 2] = {a0.re - a2.re, a0.im - a2.im};
        z[i + 1] = {a1.re + t.re, a1.im + t.im};
        z[i + 3] = {a1.re - t.re, a1.im - t.im};
    }

    for (int span = 4; span <= n / 2; span *= 2) {
        const int step = n / (2 * span);
        for (int base = 0; base < n; base += 2 * span) {
            Complex* lo = z + base;
            Complex* hi = lo + span;
            for (int j = 0; j < span; ++j) {
                const Complex w = twiddle_[j * step];
                const Complex h = hi[j];
                const Complex t = {h.re * w.re - h.im * w.im, h.re * w.im + h.im * w.re};
                const Complex l = lo[j];
                lo[j] = {l.re + t.re, l.im + t.im};
                hi[j] = {l.re - t.re, l.im - t.im};
            }
        }
    }
}

void TMDCT_class::imdct(float* output, const float* input) {
    Complex* z = work_.get();
    const float* tc = tcos_.get();
    const float* ts = tsin_.get();

    for (int k = 0; k < N4; ++k) {
        const float a = input[N2 - 1 - 2 * k];
        const float b = input[2 * k];
        Complex& d = z[bit_reverse_[k]];
        d.re = a * tc[k] - b * ts[k];
        d.im = a * ts[k] + b * tc[k];
    }

    fft(z);

    for (int k = 0; k < N4; ++k) {
        const float re = z[k].re;
        const float im = z[k].im;
        z[k].re = re * tc[k] - im * ts[k];
        z[k].im = re * ts[k] + im * tc[k];
    }

    float* y = output;
    for (int k = 0; k < N8; ++k) {
        const Complex p = z[N8 + k];
        const Complex q = z[N8 - 1 - k];
        y[2 * k] = -p.im;
        y[N2 - 1 - 2 * k] = p.im;
        y[2 * k + 1] = q.re;
        y[N2 - 2 - 2 * k] = -q.re;
        y[N2 + 2 * k] = -p.re;
        y[N - 1 - 2 * k] = -p.re;
        y[N2 + 2 * k + 1] = q.im;
        y[N - 2 - 2 * k] = q.im;
    }
}

} // namespace korvel
