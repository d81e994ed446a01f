#include "Mdct_class.h"

#include <cmath>
#include <mutex>
#include <new>

namespace korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename T> std::unique_ptr<T[]> allocate(int count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

} // namespace

struct TMDCT_class::Tables {
    std::unique_ptr<float[]> window;
    std::unique_ptr<float[]> tcos;
    std::unique_ptr<float[]> tsin;
    std::unique_ptr<uint32_t[]> bit_reverse;
    // Twiddles of the stage with span s (s = 4, 8, ...) at [s - 4, 2s - 4), one per butterfly.
    std::unique_ptr<float[]> twiddle_re;
    std::unique_ptr<float[]> twiddle_im;

    // The tables for N = 2^nbits; false when they could not be allocated.
    bool build(int nbits, bool inverse);
};

bool TMDCT_class::Tables::build(int nbits, bool inverse) {
    const int N = 1 << nbits;
    const int N2 = N / 2;
    const int N4 = N / 4;
    const int fft_order = nbits - 2;
    window = allocate<float>(N2);
    tcos = allocate<float>(N4);
    tsin = allocate<float>(N4);
    bit_reverse = allocate<uint32_t>(N4);
    twiddle_re = allocate<float>(N4);
    twiddle_im = allocate<float>(N4);
    if (!window || !tcos || !tsin || !bit_reverse || !twiddle_re || !twiddle_im) {
        return false;
    }

    for (int i = 0; i < N4; ++i) {
        const float alpha = static_cast<float>((i + 0.125) * 2.0 * kPi / N);
        tcos[i] = static_cast<float>(-std::cos(static_cast<double>(alpha)));
        tsin[i] = static_cast<float>(-std::sin(static_cast<double>(alpha)));
    }

    const float beta = static_cast<float>(kPi / (2.0 * N2));
    for (int i = 0; i < N2; ++i) {
        window[N2 - 1 - i] = static_cast<float>(std::sin((i + 0.5) * static_cast<double>(beta)));
    }

    for (int j = 0; j < N4; ++j) {
        uint32_t r = 0;
        for (int b = 0; b < fft_order; ++b) {
            r |= ((static_cast<uint32_t>(j) >> b) & 1u) << (fft_order - 1 - b);
        }
        bit_reverse[j] = r;
    }

    // Twiddle m of the full circle is exp(sign * 2 pi i m / N4); the stage with span s uses every
    // (N4 / 2s)-th of the first half.
    const double sign = inverse ? 1.0 : -1.0;
    for (int span = 4; span <= N4 / 2; span *= 2) {
        const int step = N4 / (2 * span);
        for (int j = 0; j < span; ++j) {
            const int m = j * step;
            const float alpha = static_cast<float>(2.0 * kPi * m / N4);
            twiddle_re[span - 4 + j] = static_cast<float>(std::cos(static_cast<double>(alpha)));
            twiddle_im[span - 4 + j] =
                static_cast<float>(sign * std::sin(static_cast<double>(alpha)));
        }
    }
    return true;
}

std::shared_ptr<const TMDCT_class::Tables> TMDCT_class::shared_tables(int nbits, bool inverse) {
    // nbits 4..16, either direction. Tables that could not be allocated are not kept: the next
    // transform of that size tries again.
    static std::mutex mutex;
    static std::shared_ptr<const Tables> cache[13][2];
    const std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const Tables>& slot = cache[nbits - 4][inverse ? 1 : 0];
    if (!slot) {
        std::shared_ptr<Tables> tables(new (std::nothrow) Tables);
        if (!tables || !tables->build(nbits, inverse)) {
            return nullptr;
        }
        slot = std::move(tables);
    }
    return slot;
}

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

    tables_ = shared_tables(nbits, inverse);
    re_ = allocate<float>(N4);
    im_ = allocate<float>(N4);
    if (!tables_ || !re_ || !im_) {
        return;
    }
    ok = true;
}

TMDCT_class::~TMDCT_class() = default;

const float* TMDCT_class::window() const {
    return tables_ ? tables_->window.get() : nullptr;
}

// Pre-rotation of the input and the first two radix-2 stages in one pass. In bit-reversed order
// the four inputs of a first-stage pair of pairs are the rotated coefficients k, k + N4/2,
// k + N4/4 and k + 3 N4/4 for k < N4/4; they land at bit_reverse(k) + 0..3.
void TMDCT_class::rotate_and_first_stages(const float* input) {
    const int q = N4 / 4;
    const float* tc = tables_->tcos.get();
    const float* ts = tables_->tsin.get();
    const uint32_t* bit_reverse = tables_->bit_reverse.get();
    float* re = re_.get();
    float* im = im_.get();
    for (int k = 0; k < q; ++k) {
        float pr[4];
        float pi[4];
        const int ks[4] = {k, k + 2 * q, k + q, k + 3 * q};
        for (int c = 0; c < 4; ++c) {
            const int kk = ks[c];
            const float a = input[N2 - 1 - 2 * kk];
            const float b = input[2 * kk];
            pr[c] = a * tc[kk] - b * ts[kk];
            pi[c] = a * ts[kk] + b * tc[kk];
        }
        // First stage: pairs (0, 1) and (2, 3).
        const float a0r = pr[0] + pr[1];
        const float a0i = pi[0] + pi[1];
        const float a1r = pr[0] - pr[1];
        const float a1i = pi[0] - pi[1];
        const float a2r = pr[2] + pr[3];
        const float a2i = pi[2] + pi[3];
        const float a3r = pr[2] - pr[3];
        const float a3i = pi[2] - pi[3];
        // Second stage: twiddle +i (inverse) or -i.
        const float tr = inverse_ ? -a3i : a3i;
        const float ti = inverse_ ? a3r : -a3r;
        const uint32_t g = bit_reverse[k];
        re[g] = a0r + a2r;
        im[g] = a0i + a2i;
        re[g + 2] = a0r - a2r;
        im[g + 2] = a0i - a2i;
        re[g + 1] = a1r + tr;
        im[g + 1] = a1i + ti;
        re[g + 3] = a1r - tr;
        im[g + 3] = a1i - ti;
    }
}

namespace {

// One stage's butterflies on a group: low half lr/li, high half hr/hi, twiddles wr/wi.
void butterflies(float* __restrict lr, float* __restrict li, float* __restrict hr,
                 float* __restrict hi, const float* __restrict wr, const float* __restrict wi,
                 int span) {
    for (int j = 0; j < span; ++j) {
        const float tr = hr[j] * wr[j] - hi[j] * wi[j];
        const float ti = hr[j] * wi[j] + hi[j] * wr[j];
        const float l_r = lr[j];
        const float l_i = li[j];
        lr[j] = l_r + tr;
        li[j] = l_i + ti;
        hr[j] = l_r - tr;
        hi[j] = l_i - ti;
    }
}

} // namespace

// Radix-2 decimation in time from span 4 on.
void TMDCT_class::fft_stages() {
    const int n = N4;
    float* const re = re_.get();
    float* const im = im_.get();
    for (int span = 4; span <= n / 2; span *= 2) {
        const float* wr = tables_->twiddle_re.get() + span - 4;
        const float* wi = tables_->twiddle_im.get() + span - 4;
        for (int base = 0; base < n; base += 2 * span) {
            butterflies(re + base, im + base, re + base + span, im + base + span, wr, wi, span);
        }
    }
}

void TMDCT_class::imdct(float* output, const float* input) {
    rotate_and_first_stages(input);
    fft_stages();

    const float* re = re_.get();
    const float* im = im_.get();
    const float* tc = tables_->tcos.get();
    const float* ts = tables_->tsin.get();
    float* y = output;
    for (int k = 0; k < N8; ++k) {
        // Post-rotation of entries N8 + k and N8 - 1 - k.
        const int a = N8 + k;
        const int b = N8 - 1 - k;
        const float p_re = re[a] * tc[a] - im[a] * ts[a];
        const float p_im = re[a] * ts[a] + im[a] * tc[a];
        const float q_re = re[b] * tc[b] - im[b] * ts[b];
        const float q_im = re[b] * ts[b] + im[b] * tc[b];
        y[2 * k] = -p_im;
        y[N2 - 1 - 2 * k] = p_im;
        y[2 * k + 1] = q_re;
        y[N2 - 2 - 2 * k] = -q_re;
        y[N2 + 2 * k] = -p_re;
        y[N - 1 - 2 * k] = -p_re;
        y[N2 + 2 * k + 1] = q_im;
        y[N - 2 - 2 * k] = q_im;
    }
}

} // namespace korvel
