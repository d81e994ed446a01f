/*
 * Checks the Kaiser-window low-pass design at three levels: its fixed figures, the taps against
 * the closed formulas, and the frequency response those taps produce. One design call fills the
 * length, beta, window values and taps together, and a refused call has to clear them. Frequencies
 * are fractions of Nyquist.
 */
#include "filter/Window_class.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <numeric>

namespace korvel {
namespace {

// The sum of the taps is the filter's gain for a constant signal.
double tap_sum(const TWINDOWS_class& w) {
    const auto taps = w.taps();
    return std::accumulate(taps.begin(), taps.end(), 0.0);
}

TEST(WindowClass, PlaybackDesignFigures) {
    TWINDOWS_class w;
    ASSERT_EQ(w.design_lowpass(99.0f, 0.1f, 1.0f), 255);
    EXPECT_EQ(w.half_length(), 127);
    EXPECT_EQ(w.tap_count(), 255);
    ASSERT_EQ(w.taps().size(), 255u);
    ASSERT_EQ(w.window_values().size(), 255u);
    // Kaiser's formula gives 0.1102 * (99 - 8.7) = 9.95106.
    EXPECT_NEAR(w.beta(), 9.95106, 1e-12);
    EXPECT_NEAR(w.window_values()[0], 0.000372, 5e-7);
    EXPECT_NEAR(w.taps()[0], 7.54e-7, 5e-10);
    EXPECT_NEAR(w.taps()[126], 0.09833, 5e-6);
    // The window is 1 at its centre, leaving the bare cutoff. Widening 0.1f to double gives
    // 0.10000000149, hence 0.8999999985 and not 0.9.
    EXPECT_EQ(w.taps()[127], 1.0 - static_cast<double>(0.1f));
    EXPECT_NEAR(w.taps()[127], 0.8999999985, 1e-10);
    EXPECT_NEAR(tap_sum(w), 1.0000005, 5e-8);
}

// The window and taps against the closed forms, with the library's Bessel function as reference.
TEST(WindowClass, MatchesKaiserAndIdealLowPass) {
    TWINDOWS_class w;
    ASSERT_EQ(w.design_lowpass(99.0f, 0.1f, 1.0f), 255);
    const int M = 127;
    const double beta = 9.95106;
    const double c = 1.0 - static_cast<double>(0.1f);
    for (int i = 0; i < 255; ++i) {
        // Runs from -1 to 1. At both ends the root is 0, so the window falls to 1 / I0(beta),
        // about 0.000372, and not to zero.
        const double e = static_cast<double>(i - M) / M;
        const double window =
            std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - e * e)) / std::cyl_bessel_i(0.0, beta);
        const int n = i - M;
        // At the centre the formula is 0 / 0, so its limit c is used.
        const double ideal =
            n == 0 ? c : std::sin(std::numbers::pi * c * n) / (std::numbers::pi * n);
        EXPECT_NEAR(w.window_values()[i], window, 1e-12) << i;
        EXPECT_NEAR(w.taps()[i], ideal * window, 1e-12) << i;
        // Exact symmetry gives the same delay of 127 samples at each frequency.
        EXPECT_EQ(w.taps()[i], w.taps()[254 - i]) << i;
    }
}

// Stopband from 0.95 of Nyquist on, passband up to 0.85, by direct evaluation of the response.
TEST(WindowClass, FrequencyResponseMeetsAttenuation) {
    TWINDOWS_class w;
    ASSERT_EQ(w.design_lowpass(99.0f, 0.1f, 1.0f), 255);
    auto magnitude_db = [&](double f) {
        double re = 0.0;
        double im = 0.0;
        for (int n = 0; n < 255; ++n) {
            re += w.taps()[n] * std::cos(std::numbers::pi * f * n);
            im -= w.taps()[n] * std::sin(std::numbers::pi * f * n);
        }
        return 20.0 * std::log10(std::hypot(re, im));
    };
    for (double f = 0.95; f <= 1.0; f += 0.001) {
        EXPECT_LT(magnitude_db(f), -99.0) << f;
    }
    for (double f = 0.0; f <= 0.85; f += 0.01) {
        EXPECT_NEAR(magnitude_db(f), 0.0, 1e-3) << f;
    }
    // The cutoff lies midway in the transition, where the amplitude is one half: 20 * log10(0.5) =
    // -6.02 dB.
    EXPECT_NEAR(magnitude_db(0.9), -6.02, 0.01);
}

TEST(WindowClass, ShortDesigns) {
    TWINDOWS_class w;
    ASSERT_EQ(w.design_lowpass(10.0f, 0.1f, 1.0f), 7);
    EXPECT_EQ(w.half_length(), 3);
    EXPECT_NEAR(w.beta(), 0.14326, 1e-12);
    // So few taps miss unit gain by about 8 percent, which shows that the design does not
    // normalise their sum.
    EXPECT_NEAR(tap_sum(w), 1.0807, 5e-5);

    ASSERT_EQ(w.design_lowpass(8.0f, 0.1f, 1.0f), 3);
    EXPECT_EQ(w.half_length(), 1);
    EXPECT_EQ(w.taps().size(), 3u);
}

TEST(WindowClass, RejectsPairsWithoutALength) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float A;
        float delta;
    } cases[] = {{7.99f, 0.1f},  {1.0f, 0.1f}, {-20.0f, 0.1f}, {99.0f, 0.0f},
                 {99.0f, -0.1f}, {nan, 0.1f},  {99.0f, nan},   {99.0f, 1e-30f}};
    for (const auto& c : cases) {
        TWINDOWS_class w;
        // A valid design comes first, so that the checks below catch old taps left behind by a
        // refused one.
        ASSERT_EQ(w.design_lowpass(99.0f, 0.1f, 1.0f), 255);
        EXPECT_EQ(w.design_lowpass(c.A, c.delta, 1.0f), 0) << c.A << " " << c.delta;
        EXPECT_EQ(w.tap_count(), 0);
        EXPECT_TRUE(w.taps().empty());
        EXPECT_TRUE(w.window_values().empty());
        EXPECT_EQ(w.kaiser_window(c.A, c.delta), 0);
    }
}

TEST(WindowClass, SincAndBessel) {
    EXPECT_EQ(TWINDOWS_class::sinc(0.0), 1.0);
    EXPECT_EQ(TWINDOWS_class::bessel_i0(0.0), 1.0);
    // The argument is in radians, without a built-in factor of pi.
    EXPECT_NEAR(TWINDOWS_class::sinc(std::numbers::pi / 2), 2.0 / std::numbers::pi, 1e-15);
    for (double x : {0.1, 1.0, 2.5, 9.95106, 20.0}) {
        const double expected = std::cyl_bessel_i(0.0, x);
        // The tolerance is relative because the function grows fast, to about 4.4e7 at 20.
        EXPECT_NEAR(TWINDOWS_class::bessel_i0(x), expected, 1e-13 * expected) << x;
    }
}

} // namespace
} // namespace korvel
