#include "eq/Headroom.h"

#include "BlockSamples.h"
#include "eq/Equalizer.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace korvel {
namespace {

constexpr double kFs = 44100.0;

void Band(Equalizer& eq, int band, int ftype, float frequency, float gain, float q, int level) {
    EqBand b;
    b.ftype = ftype;
    b.frequency = frequency;
    b.gain = gain;
    b.q = q;
    eq.SetBand(band, b);
    eq.SetLevel(band, level);
}

// The gain of the chain for a sine of f Hz, measured in its output after the transient: the
// amplitude fitted by least squares to the last block's left channel.
double MeasuredGainDb(Equalizer& eq, const TestFlowSwitches& sw, double f) {
    constexpr double kAmplitude = 3000.0;
    constexpr int kFrames = kEqualizerBlockBytes / 4;
    eq.ResetEqualizerStates();
    std::vector<int32_t> out;
    for (int block = 0; block < 3; ++block) {
        std::vector<int32_t> in(2 * kFrames);
        for (int n = 0; n < kFrames; ++n) {
            const double t = (block * kFrames + n) / kFs;
            in[2 * n] = in[2 * n + 1] =
                int32_t(std::lround(kAmplitude * std::sin(2 * std::numbers::pi * f * t)));
        }
        auto bytes = test::MakeBlock(in, 2);
        eq.EqualizeBlock(bytes.data(), 4, 2, sw);
        out = test::ReadBlock(bytes, 2);
    }
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int n = kFrames / 2; n < kFrames; ++n) {
        const double w = 2 * std::numbers::pi * f * (2 * kFrames + n) / kFs;
        const double s = std::sin(w), c = std::cos(w), y = out[2 * n];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return 20 * std::log10(std::hypot(a, b) / kAmplitude);
}

struct ChainCase {
    const char* name;
    std::function<void(Equalizer&)> make;
    TestFlowSwitches switches;
};

// The figure is the largest gain any sine meets: sines swept through the real chain never
// exceed it, and the one at the reported frequency meets it.
TEST(Headroom, PeakIsTheLargestGainOfSinesSweptThroughTheChain) {
    TestFlowSwitches testFlow;
    testFlow.testFlow = true;
    const ChainCase cases[] = {
        {"parallel and series",
         [](Equalizer& eq) {
             Band(eq, 0, FT_LPF, 150, 0, 0.707f, 4);
             Band(eq, 1, FT_HPF, 9000, 0, 0.9f, -3);
             Band(eq, 4, FT_PEAKING, 3000, 7.5f, 6.0f, 1);
             Band(eq, 5, FT_LOWSHELF, 200, -4, 0.707f, 1);
             Band(eq, 6, FT_HIGHSHELF, 6000, 3, 0.707f, 0); // off: adds nothing
             Band(eq, 7, FT_PEAKING, 30000, 12, 1, 1);      // above Fs/2: bypassed
         },
         {}},
        {"narrow peak and volume",
         [](Equalizer& eq) {
             Band(eq, 2, FT_PEAKING, 12345, 9, 30, 1);
             eq.SetVolume(-2);
         },
         {}},
        {"test flow with mix values",
         [](Equalizer& eq) {
             Band(eq, 0, FT_PEAKING, 400, 5, 1.5f, 1);
             Band(eq, 3, FT_BPF, 2000, 0, 2, 1);
             Band(eq, 7, FT_LOWSHELF, 80, 6, 0.707f, 1);
             eq.SetMix({0.7f, -0.3f});
         },
         testFlow},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        Equalizer eq;
        c.make(eq);
        const auto h = HeadroomOf(SectionsOf(eq.chain(), c.switches), kFs);
        ASSERT_TRUE(h);
        double largest = -1e9;
        for (int j = 0; j <= 120; ++j) {
            const double f = 20.0 * std::pow(20000.0 / 20.0, j / 120.0);
            largest = std::max(largest, MeasuredGainDb(eq, c.switches, f));
        }
        const double atPeak = MeasuredGainDb(eq, c.switches, h->frequency);
        // 16-bit rounding of a 3000 amplitude is below 0.01 dB.
        EXPECT_NEAR(atPeak, h->peakDb, 0.02) << "at " << h->frequency << " Hz";
        EXPECT_LE(largest, h->peakDb + 0.02);
    }
}

TEST(Headroom, AutoVolumeIsTheLargestWholeDbKeepingThePeakAtZero) {
    struct Case {
        float gain;
        int expected;
    };
    // +7.5 dB needs -8; exactly +6 dB needs -6 or less by the single-precision factor; a cut
    // leaves the volume at 0, never above.
    for (const Case c : {Case{7.5f, -8}, Case{0.4f, -1}, Case{-5.0f, 0}}) {
        SCOPED_TRACE(c.gain);
        Equalizer eq;
        Band(eq, 4, FT_PEAKING, 1000, c.gain, 2, 1);
        eq.SetVolume(3);
        const auto h = HeadroomOf(SectionsOf(eq.chain(), {}), kFs);
        ASSERT_TRUE(h);
        const auto volume = AutoVolume(*h);
        ASSERT_TRUE(volume);
        EXPECT_EQ(*volume, c.expected);
        eq.SetVolume(*volume);
        const auto after = HeadroomOf(SectionsOf(eq.chain(), {}), kFs);
        EXPECT_LE(after->peakDb, 0.0);
        if (*volume < 0) {
            eq.SetVolume(*volume + 1);
            EXPECT_GT(HeadroomOf(SectionsOf(eq.chain(), {}), kFs)->peakDb, 0.0);
        }
    }
    EXPECT_EQ(PeakText({1.04, 1000, 1.04}), "peak +1.0 dB");
    EXPECT_EQ(PeakText({-0.36, 1000, -0.36}), "peak -0.4 dB");
}

} // namespace
} // namespace korvel
