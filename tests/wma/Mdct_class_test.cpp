#include "wma/Mdct_class.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace korvel {
namespace {

// Direct O(N^2) inverse MDCT: y[n] = -sum_k X[k] cos(2pi/N (n + 1/2 + N/4)(k + 1/2)).
std::vector<double> direct_imdct(const std::vector<float>& X, int N) {
    std::vector<double> y(N);
    for (int n = 0; n < N; ++n) {
        double s = 0;
        for (int k = 0; k < N / 2; ++k) {
            s += X[k] * std::cos(2 * M_PI / N * (n + 0.5 + N / 4.0) * (k + 0.5));
        }
        y[n] = -s;
    }
    return y;
}

struct SizeCase {
    int nbits;
    int N2;
    int N4;
    float window_first;
    float window_last;
};

TEST(MdctClass, SizesAndWindowEnds) {
    const SizeCase cases[] = {
        {12, 2048, 1024, 1.0f, 0.000383495f}, // 2048-coefficient blocks
        {8, 128, 64, 0.999981f, 0.00613588f}, // the smallest block the decoder makes
        {9, 256, 128, 0.999995f, 0.00306796f},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.nbits);
        TMDCT_class m(c.nbits, true);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.N, 2 * c.N2);
        EXPECT_EQ(m.N2, c.N2);
        EXPECT_EQ(m.N4, c.N4);
        EXPECT_EQ(m.N8, c.N4 / 2);
        EXPECT_NEAR(m.window()[0], c.window_first, 2e-6);
        EXPECT_NEAR(m.window()[c.N2 - 1], c.window_last, 2e-7);
        for (int j = 0; j < c.N2; ++j) {
            const double expect = std::cos((j + 0.5) * M_PI / (2.0 * c.N2));
            ASSERT_NEAR(m.window()[j], expect, 1e-6) << j;
            // Power complementary across an overlap of the same size.
            const float w = m.window()[j];
            const float w2 = m.window()[c.N2 - 1 - j];
            ASSERT_NEAR(w * w + w2 * w2, 1.0f, 1e-6f);
        }
    }
}

TEST(MdctClass, MatchesDirectTransform) {
    for (int nbits : {5, 8, 11, 12}) {
        SCOPED_TRACE(nbits);
        TMDCT_class m(nbits, true);
        ASSERT_TRUE(m.ok);
        std::vector<float> X(m.N2);
        for (int k = 0; k < m.N2; ++k) {
            X[k] = static_cast<float>(std::sin(k * 1.37 + 0.3) * (k % 7 == 0 ? 5.0 : 1.0));
        }
        const std::vector<float> X_copy = X;
        std::vector<float> y(m.N);
        m.imdct(y.data(), X.data());
        EXPECT_EQ(X, X_copy);
        const std::vector<double> ref = direct_imdct(X, m.N);
        double err = 0;
        double peak = 0;
        for (int n = 0; n < m.N; ++n) {
            err = std::max(err, std::fabs(y[n] - ref[n]));
            peak = std::max(peak, std::fabs(ref[n]));
        }
        EXPECT_LT(err, peak * 2e-6);
    }
}

// Transforms of one size share their tables (built once per process) and keep their own
// scratch buffer: two of them, used in turn, give exactly what each gives alone.
TEST(MdctClass, TransformsOfOneSizeShareTheirTables) {
    TMDCT_class a(9, true);
    TMDCT_class b(9, true);
    TMDCT_class other(10, true);
    ASSERT_TRUE(a.ok && b.ok && other.ok);
    EXPECT_EQ(a.window(), b.window());
    EXPECT_NE(a.window(), other.window());
    std::vector<float> x(a.N2);
    for (int k = 0; k < a.N2; ++k) {
        x[k] = static_cast<float>(std::sin(k * 0.37) * 100.0);
    }
    std::vector<float> alone(a.N);
    {
        TMDCT_class fresh(9, true);
        fresh.imdct(alone.data(), x.data());
    }
    std::vector<float> ya(a.N);
    std::vector<float> yb(b.N);
    a.imdct(ya.data(), x.data());
    b.imdct(yb.data(), x.data());
    EXPECT_EQ(ya, alone);
    EXPECT_EQ(yb, alone);
}

// One coefficient gives a cosine whose halves carry the time-domain aliasing: the first half is
// odd about its centre, the second even. Windowed overlap-add of forward-transformed
// neighbouring blocks cancels it and rebuilds the signal.
TEST(MdctClass, AliasingCancelsInOverlapAdd) {
    TMDCT_class m(8, true);
    ASSERT_TRUE(m.ok);
    const int N = m.N;
    const int N2 = m.N2;

    std::vector<float> X(N2, 0.0f);
    X[5] = 1.0f;
    std::vector<float> y(N);
    m.imdct(y.data(), X.data());
    for (int n = 0; n < N2 / 2; ++n) {
        EXPECT_NEAR(y[n], -y[N2 - 1 - n], 1e-5);
        EXPECT_NEAR(y[N2 + n], y[N - 1 - n], 1e-5);
    }

    // Sine window over 2*N2 samples: rising edge mirrored from window(), falling edge window().
    std::vector<double> win(N);
    for (int i = 0; i < N2; ++i) {
        win[N2 - 1 - i] = m.window()[i];
        win[N2 + i] = m.window()[i];
    }
    std::vector<double> signal(3 * N2);
    for (size_t i = 0; i < signal.size(); ++i) {
        signal[i] = std::sin(i * 0.05) + 0.3 * std::cos(i * 0.71);
    }
    std::vector<double> rebuilt(3 * N2, 0.0);
    for (int block = 0; block < 2; ++block) {
        const int offset = block * N2;
        std::vector<float> coefs(N2);
        for (int k = 0; k < N2; ++k) {
            double s = 0;
            for (int n = 0; n < N; ++n) {
                s += win[n] * signal[offset + n] *
                     std::cos(2 * M_PI / N * (n + 0.5 + N / 4.0) * (k + 0.5));
            }
            coefs[k] = static_cast<float>(s);
        }
        m.imdct(y.data(), coefs.data());
        for (int n = 0; n < N; ++n) {
            rebuilt[offset + n] += win[n] * y[n];
        }
    }
    // The overlapped middle block comes back scaled by -N/4.
    for (int n = N2; n < 2 * N2; ++n) {
        ASSERT_NEAR(rebuilt[n] / (-N / 4.0), signal[n], 1e-4) << n;
    }
}

} // namespace
} // namespace korvel
