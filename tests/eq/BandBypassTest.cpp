// Bands whose design cannot run at the sample rate are bypassed; every other band keeps the
// coefficients it always had.
#include "BlockSamples.h"
#include "eq/Equalizer.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::FilledBlock;
using test::MakeBlock;
using test::ReadBlock;

// Captures what the equalizer logs so that a test can count and compare messages. The callback
// holds this, so an object must stay where it was built: a copy or a move would go on writing into
// the first object's lines. Members are built in the order declared and destroyed in reverse, so
// with lines ahead of eq the callback has a live vector from the constructor of eq to its
// destructor.
struct LoggedEqualizer {
    std::vector<std::string> lines;
    Equalizer eq{[this](const std::string& s) { lines.push_back(s); }};

    int Warnings() const {
        int n = 0;
        for (const auto& l : lines) {
            // rfind with start position 0 can match only at the very beginning, so this is a
            // prefix test: a line with "warning:" further in is not counted, nor are the ordinary
            // design lines.
            n += l.rfind("warning:", 0) == 0;
        }
        return n;
    }
};

// A band and, for the frequency just below its limit, the coefficients the designs gave before
// bands were ever bypassed. The limit is half the rate, or for the second-order shelves and
// peaking the frequency where K = 2 tan(w T / 2), after the shelves' shift by g0^(1/4),
// reaches pi.
struct LimitCase {
    // ftype is the code given to the band, designType the design that serves it, whose name the
    // warning prints. They differ for code 7, designed as type 2, and code 8, designed as type 3.
    int ftype, designType, order;
    float gain, q;
    int rate;
    // The two frequencies lie about 0.2 percent either side of the limit. For peaking at 44100 Hz,
    // K = pi gives w T / 2 = 1.0039, so the limit is 44100 * 1.0039 / pi, about 14092 Hz, and the
    // row has 14063 and 14121. A 6 dB low shelf is designed at its frequency times 1.1885, so its
    // limit falls to about 11857 Hz, between 11833 and 11881.
    float below, above;
    std::array<float, 3> num, den;
};

// clang-format off
const LimitCase kLimits[] = {
    {1, 1, 1, 0.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.fe53d8p-1f, 0x1.fe53d8p-1f, 0x0p+0f}, {0x1p+0f, -0x1.fca7bp-1f, -0x0p+0f}},
    {1, 1, 2, 0.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.fda1d4p-1f, 0x1.fda1d4p+0f, 0x1.fda1d4p-1f}, {0x1p+0f, -0x1.fda06ep+0f, -0x1.fb4676p-1f}},
    {2, 2, 1, 0.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.ac2824p-9f, -0x1.ac2824p-9f, 0x0p+0f}, {0x1p+0f, -0x1.fca7bp-1f, -0x0p+0f}},
    {2, 2, 2, 0.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.66ba34p-17f, -0x1.66ba34p-16f, 0x1.66ba34p-17f}, {0x1p+0f, -0x1.fda06ep+0f, -0x1.fb4676p-1f}},
    {3, 3, 2, 0.0f, 1.000f, 22050, 11002.0f, 11048.0f, {0x1.ac26f6p-9f, 0x0p+0f, -0x1.ac26f6p-9f}, {0x1p+0f, -0x1.fe510ap+0f, -0x1.fca7b2p-1f}},
    {4, 4, 1, 6.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.fe5ecep+0f, 0x1.fd886p+0f, 0x0p+0f}, {0x1p+0f, -0x1.fe5324p-1f, -0x0p+0f}},
    {4, 4, 2, 6.0f, 0.707f, 22050, 5916.0f, 5941.0f, {0x1.fcf5d8p+0f, 0x1.f88a38p+1f, 0x1.f43212p+0f}, {0x1p+0f, -0x1.f9b80cp+0f, -0x1.f3971p-1f}},
    {4, 4, 2, -6.0f, 0.707f, 22050, 8357.0f, 8391.0f, {0x1.0181bp-1f, 0x1.fcd91cp-1f, 0x1.f6d42ep-2f}, {0x1p+0f, -0x1.fba92cp+0f, -0x1.f76504p-1f}},
    {5, 5, 2, 6.0f, 2.000f, 22050, 7031.0f, 7061.0f, {0x1.00effcp+0f, 0x1.fe0f8p+0f, 0x1.fa5b88p-1f}, {0x1p+0f, -0x1.fe0f8p+0f, -0x1.fc3b8p-1f}},
    {6, 6, 1, 6.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.006ab4p+0f, 0x1.fd7dbap-1f, 0x0p+0f}, {0x1p+0f, -0x1.fe5324p-1f, -0x0p+0f}},
    {6, 6, 2, 6.0f, 0.707f, 22050, 8357.0f, 8391.0f, {0x1.00e586p+0f, 0x1.fba488p+0f, 0x1.f5a34p-1f}, {0x1p+0f, -0x1.fba92cp+0f, -0x1.f76504p-1f}},
    {6, 6, 2, -6.0f, 0.707f, 22050, 5916.0f, 5941.0f, {0x1.fe2b38p-1f, 0x1.f9bce8p+0f, 0x1.f5621ep-1f}, {0x1p+0f, -0x1.f9b80cp+0f, -0x1.f3971p-1f}},
    {7, 2, 1, 0.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.ac2824p-9f, -0x1.ac2824p-9f, 0x0p+0f}, {0x1p+0f, -0x1.fca7bp-1f, -0x0p+0f}},
    {7, 2, 2, 0.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.66ba34p-17f, -0x1.66ba34p-16f, 0x1.66ba34p-17f}, {0x1p+0f, -0x1.fda06ep+0f, -0x1.fb4676p-1f}},
    {8, 3, 2, 0.0f, 1.000f, 22050, 11002.0f, 11048.0f, {0x1.ac26f6p-9f, 0x0p+0f, -0x1.ac26f6p-9f}, {0x1p+0f, -0x1.fe510ap+0f, -0x1.fca7b2p-1f}},
    {9, 9, 1, 0.0f, 0.707f, 22050, 11002.0f, 11048.0f, {-0x1.fca7bp-1f, -0x1p+0f, 0x0p+0f}, {0x1p+0f, -0x1.fca7bp-1f, -0x0p+0f}},
    {9, 9, 2, 0.0f, 0.707f, 22050, 11002.0f, 11048.0f, {0x1.fb4676p-1f, 0x1.fda06ep+0f, 0x1p+0f}, {0x1p+0f, -0x1.fda06ep+0f, -0x1.fb4676p-1f}},
    {1, 1, 1, 0.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.fe5d1ep-1f, 0x1.fe5d1ep-1f, 0x0p+0f}, {0x1p+0f, -0x1.fcba3ep-1f, -0x0p+0f}},
    {1, 1, 2, 0.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.fdaefap-1f, 0x1.fdaefap+0f, 0x1.fdaefap-1f}, {0x1p+0f, -0x1.fdada2p+0f, -0x1.fb60a2p-1f}},
    {2, 2, 1, 0.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.a2e13p-9f, -0x1.a2e13p-9f, 0x0p+0f}, {0x1p+0f, -0x1.fcba3ep-1f, -0x0p+0f}},
    {2, 2, 2, 0.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.575608p-17f, -0x1.575608p-16f, 0x1.575608p-17f}, {0x1p+0f, -0x1.fdada2p+0f, -0x1.fb60a2p-1f}},
    {3, 3, 2, 0.0f, 1.000f, 44100, 22005.0f, 22095.0f, {0x1.a2e016p-9f, 0x0p+0f, -0x1.a2e016p-9f}, {0x1p+0f, -0x1.fe5a7p+0f, -0x1.fcba4p-1f}},
    {4, 4, 1, 6.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.fe611ep+0f, 0x1.fd8f58p+0f, 0x0p+0f}, {0x1p+0f, -0x1.fe5c74p-1f, -0x0p+0f}},
    {4, 4, 2, 6.0f, 0.707f, 44100, 11833.0f, 11881.0f, {0x1.fd088p+0f, 0x1.f8c9f2p+1f, 0x1.f49d5ap+0f}, {0x1p+0f, -0x1.f9f84ep+0f, -0x1.f4148ap-1f}},
    {4, 4, 2, -6.0f, 0.707f, 44100, 16714.0f, 16782.0f, {0x1.0181bp-1f, 0x1.fcd91cp-1f, 0x1.f6d42ep-2f}, {0x1p+0f, -0x1.fba92cp+0f, -0x1.f76504p-1f}},
    {5, 5, 2, 6.0f, 2.000f, 44100, 14063.0f, 14121.0f, {0x1.00e80ap+0f, 0x1.fe2064p+0f, 0x1.fa8b58p-1f}, {0x1p+0f, -0x1.fe2064p+0f, -0x1.fc5b6cp-1f}},
    {6, 6, 1, 6.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.006864p+0f, 0x1.fd8bacp-1f, 0x0p+0f}, {0x1p+0f, -0x1.fe5c74p-1f, -0x0p+0f}},
    {6, 6, 2, 6.0f, 0.707f, 44100, 16714.0f, 16782.0f, {0x1.00e586p+0f, 0x1.fba488p+0f, 0x1.f5a34p-1f}, {0x1p+0f, -0x1.fba92cp+0f, -0x1.f76504p-1f}},
    {6, 6, 2, -6.0f, 0.707f, 44100, 11833.0f, 11881.0f, {0x1.fe3decp-1f, 0x1.f9fcc8p+0f, 0x1.f5cda8p-1f}, {0x1p+0f, -0x1.f9f84ep+0f, -0x1.f4148ap-1f}},
    {7, 2, 1, 0.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.a2e13p-9f, -0x1.a2e13p-9f, 0x0p+0f}, {0x1p+0f, -0x1.fcba3ep-1f, -0x0p+0f}},
    {7, 2, 2, 0.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.575608p-17f, -0x1.575608p-16f, 0x1.575608p-17f}, {0x1p+0f, -0x1.fdada2p+0f, -0x1.fb60a2p-1f}},
    {8, 3, 2, 0.0f, 1.000f, 44100, 22005.0f, 22095.0f, {0x1.a2e016p-9f, 0x0p+0f, -0x1.a2e016p-9f}, {0x1p+0f, -0x1.fe5a7p+0f, -0x1.fcba4p-1f}},
    {9, 9, 1, 0.0f, 0.707f, 44100, 22005.0f, 22095.0f, {-0x1.fcba3ep-1f, -0x1p+0f, 0x0p+0f}, {0x1p+0f, -0x1.fcba3ep-1f, -0x0p+0f}},
    {9, 9, 2, 0.0f, 0.707f, 44100, 22005.0f, 22095.0f, {0x1.fb60a2p-1f, 0x1.fdada2p+0f, 0x1p+0f}, {0x1p+0f, -0x1.fdada2p+0f, -0x1.fb60a2p-1f}},
    {1, 1, 1, 0.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.fe6578p-1f, 0x1.fe6578p-1f, 0x0p+0f}, {0x1p+0f, -0x1.fccaf2p-1f, -0x0p+0f}},
    {1, 1, 2, 0.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.fdbacep-1f, 0x1.fdbacep+0f, 0x1.fdbacep-1f}, {0x1p+0f, -0x1.fdb984p+0f, -0x1.fb783p-1f}},
    {2, 2, 1, 0.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.9a8772p-9f, -0x1.9a8772p-9f, 0x0p+0f}, {0x1p+0f, -0x1.fccaf2p-1f, -0x0p+0f}},
    {2, 2, 2, 0.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.49c56ap-17f, -0x1.49c56ap-16f, 0x1.49c56ap-17f}, {0x1p+0f, -0x1.fdb984p+0f, -0x1.fb783p-1f}},
    {3, 3, 2, 0.0f, 1.000f, 48000, 23952.0f, 24048.0f, {0x1.9a866ap-9f, 0x0p+0f, -0x1.9a866ap-9f}, {0x1p+0f, -0x1.fe62e6p+0f, -0x1.fccaf4p-1f}},
    {4, 4, 1, 6.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.fe6334p+0f, 0x1.fd959ep+0f, 0x0p+0f}, {0x1p+0f, -0x1.fe64d4p-1f, -0x0p+0f}},
    {4, 4, 2, 6.0f, 0.707f, 48000, 12879.0f, 12932.0f, {0x1.fd00bp+0f, 0x1.f8af4p+1f, 0x1.f4706ap+0f}, {0x1p+0f, -0x1.f9dd64p+0f, -0x1.f3dffap-1f}},
    {4, 4, 2, -6.0f, 0.707f, 48000, 18193.0f, 18266.0f, {0x1.017c36p-1f, 0x1.fcf3c2p-1f, 0x1.f712bp-2f}, {0x1p+0f, -0x1.fbc38cp+0f, -0x1.f798e4p-1f}},
    {5, 5, 2, 6.0f, 2.000f, 48000, 15307.0f, 15369.0f, {0x1.00e59ap+0f, 0x1.fe259p+0f, 0x1.fa99fep-1f}, {0x1p+0f, -0x1.fe259p+0f, -0x1.fc6534p-1f}},
    {6, 6, 1, 6.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.00664ep+0f, 0x1.fd9836p-1f, 0x0p+0f}, {0x1p+0f, -0x1.fe64d4p-1f, -0x0p+0f}},
    {6, 6, 2, 6.0f, 0.707f, 48000, 18193.0f, 18266.0f, {0x1.00e012p+0f, 0x1.fbbf1ep+0f, 0x1.f5e19cp-1f}, {0x1p+0f, -0x1.fbc38cp+0f, -0x1.f798e4p-1f}},
    {6, 6, 2, -6.0f, 0.707f, 48000, 12879.0f, 12932.0f, {0x1.fe3618p-1f, 0x1.f9e208p+0f, 0x1.f5a09cp-1f}, {0x1p+0f, -0x1.f9dd64p+0f, -0x1.f3dffap-1f}},
    {7, 2, 1, 0.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.9a8772p-9f, -0x1.9a8772p-9f, 0x0p+0f}, {0x1p+0f, -0x1.fccaf2p-1f, -0x0p+0f}},
    {7, 2, 2, 0.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.49c56ap-17f, -0x1.49c56ap-16f, 0x1.49c56ap-17f}, {0x1p+0f, -0x1.fdb984p+0f, -0x1.fb783p-1f}},
    {8, 3, 2, 0.0f, 1.000f, 48000, 23952.0f, 24048.0f, {0x1.9a866ap-9f, 0x0p+0f, -0x1.9a866ap-9f}, {0x1p+0f, -0x1.fe62e6p+0f, -0x1.fccaf4p-1f}},
    {9, 9, 1, 0.0f, 0.707f, 48000, 23952.0f, 24048.0f, {-0x1.fccaf2p-1f, -0x1p+0f, 0x0p+0f}, {0x1p+0f, -0x1.fccaf2p-1f, -0x0p+0f}},
    {9, 9, 2, 0.0f, 0.707f, 48000, 23952.0f, 24048.0f, {0x1.fb783p-1f, 0x1.fdb984p+0f, 0x1p+0f}, {0x1p+0f, -0x1.fdb984p+0f, -0x1.fb783p-1f}},
};
// clang-format on

// Two blocks of white noise at -20 dBFS (RMS), stereo.
std::vector<std::vector<uint8_t>> WhiteNoise() {
    // The fixed seed gives the same noise on every run, so a failing sample can be reproduced.
    std::mt19937 rng(17);
    // Values spread evenly over -peak to peak have an RMS of peak / sqrt(3). An RMS of 0.1 * 32768
    // = 3276.8 therefore needs a peak of about 5676, which leaves ample room below the 16-bit
    // limit.
    const double peak = 0.1 * 32768.0 * std::sqrt(3.0);
    std::uniform_real_distribution<double> u(-peak, peak);
    std::vector<std::vector<uint8_t>> blocks;
    // The second block starts from the filter memory that the first one left, so a difference that
    // shows only through carried state is met as well.
    for (int b = 0; b < 2; ++b) {
        // A sample takes two bytes, so half the byte count is the number of samples with both
        // channels counted together.
        std::vector<int32_t> s(kEqualizerBlockBytes / 2);
        for (auto& v : s) {
            v = static_cast<int32_t>(u(rng));
        }
        blocks.push_back(MakeBlock(s, 2));
    }
    return blocks;
}

// Other bands around the one under test (band 5): parallel, mid-fed and series.
void Surround(Equalizer& eq, int rate) {
    // Indices start at 0 while the messages count bands from 1. The rows use indices 0, 1, 2 and 5
    // and leave index 4 to the test; a row with index 4 would be overwritten in one chain and run
    // in the other.
    struct Other {
        int band, ftype;
        float gain, frequency, q;
        int level;
    } others[] = {{0, 1, 0.0f, 300.0f, 0.707f, 3},
                  {1, 5, 4.0f, 1000.0f, 1.5f, 1},
                  {2, 8, 0.0f, 500.0f, 1.0f, 2},
                  {5, 4, -3.0f, 150.0f, 0.707f, 1}};
    // The rate comes first so that each band is designed once, at the rate of the case. DesignAt
    // then finds the rate already right and does not trigger another redesign of these bands.
    eq.SetSampleRate(rate);
    for (const Other& o : others) {
        EqBand b;
        b.ftype = o.ftype;
        b.gain = o.gain;
        b.frequency = o.frequency;
        b.q = o.q;
        eq.SetBand(o.band, b);
        eq.SetLevel(o.band, o.level);
    }
    eq.SetMix({0.5f, 0.25f});
}

// Zero-based, hence "band 5" in the expected warning.
constexpr int kBand = 4;

// Puts the band of a table row into kBand at the given frequency, on a bare equalizer or on one
// that Surround has filled.
void DesignAt(LoggedEqualizer& t, const LimitCase& c, float frequency) {
    // Setting a rate redesigns the whole bank and logs lines for it, so it is left out when
    // nothing would change. A new equalizer already runs at 44100 Hz.
    if (t.eq.SampleRate() != c.rate) {
        t.eq.SetSampleRate(c.rate);
    }
    EqBand b;
    b.ftype = c.ftype;
    b.gain = c.gain;
    b.q = c.q;
    b.order = c.order;
    b.frequency = frequency;
    t.eq.SetBand(kBand, b);
    t.eq.SetLevel(kBand, 6);
}

std::string Trace(const LimitCase& c) {
    // The gain is cut to an int to keep the label short; the table's 0, 6 and -6 lose nothing by
    // it.
    return "ftype " + std::to_string(c.ftype) + " order " + std::to_string(c.order) + " gain " +
           std::to_string(int(c.gain)) + " at " + std::to_string(c.rate);
}

// Each row is run on both sides of its limit. Below it, the coefficients must be the recorded ones
// with no warning. Above it, the band must warn once and then behave as if it had not been set,
// which is checked by running a second chain without it and comparing audio, filter memory and
// plotted response.
TEST(BandLimits, BelowTheLimitKeepsItsCoefficientsAboveItIsBypassed) {
    const auto noise = WhiteNoise();
    for (const LimitCase& c : kLimits) {
        SCOPED_TRACE(Trace(c));
        LoggedEqualizer below;
        DesignAt(below, c, c.below);
        const BandCoefficients& kept = below.eq.coefficients()[kBand];
        EXPECT_FALSE(kept.bypassed);
        // The table holds hexadecimal floats, which carry no decimal rounding, and the comparison
        // is exact. Reordering the arithmetic of a design can fail here even if it moves only the
        // last bit. The -0x0p+0f entries compare equal to plus zero, so the sign of a zero is not
        // checked.
        EXPECT_EQ(kept.num, c.num);
        EXPECT_EQ(kept.den, c.den);
        EXPECT_EQ(below.Warnings(), 0);

        // At or above the limit; exactly half the rate counts as above.
        std::vector<float> past = {c.above};
        // Half the rate is added only where it is itself the limit. At 22050 Hz a low-pass row has
        // 11048, which is over 11025, so both are tried; the peaking row has 7061 and is tried
        // alone.
        if (c.above > c.rate / 2.0f) {
            past.push_back(c.rate / 2.0f);
        }
        for (float f : past) {
            LoggedEqualizer t;
            Surround(t.eq, c.rate);
            // Drops the lines logged while the surrounding bands were designed, so that the count
            // below belongs to the band under test.
            t.lines.clear();
            DesignAt(t, c, f);
            EXPECT_TRUE(t.eq.coefficients()[kBand].bypassed) << f;
            ASSERT_EQ(t.Warnings(), 1) << f;
            char expected[160];
            // %g gives whole frequencies of this size without a decimal point or exponent, as in
            // "11048". The name comes from designType: a band of code 7 is reported under the name
            // of type 2.
            std::snprintf(expected, sizeof expected,
                          "warning: band 5 (%g Hz) is above what %s can do at %d Hz; the band "
                          "is bypassed",
                          f, FilterTypeName(c.designType), c.rate);
            EXPECT_EQ(t.lines.back(), expected);

            // The same chain with band 5 left out.
            Equalizer without;
            Surround(without, c.rate);
            // Both settings of the switch are run because a bypassed band has to drop out of
            // either flow.
            for (bool flow : {false, true}) {
                TestFlowSwitches sw;
                sw.testFlow = flow;
                // The same two equalizers serve both passes. Without the reset the second pass
                // would start from the first one's memory, and the zero check on the band's memory
                // would no longer speak for this pass alone.
                t.eq.ResetEqualizerStates();
                without.ResetEqualizerStates();
                for (const auto& block : noise) {
                    // EqualizeBlock works in place, so each chain needs its own copy and the noise
                    // stays intact for the next pass.
                    auto a = block, b = block;
                    t.eq.EqualizeBlock(a.data(), 4, 2, sw);
                    without.EqualizeBlock(b.data(), 4, 2, sw);
                    // The bytes must be identical, not merely close: a bypassed band may not add
                    // even a rounding step to the signal path.
                    ASSERT_EQ(a, b) << f << (flow ? " test flow" : "");
                }
                // Equal output alone would not show that the band was skipped, since it could have
                // run with its result unused. Its memory was reset before this pass, and noise
                // going through it would have left non-zero values here.
                const BandMemory& m = t.eq.chain().memory(kBand);
                for (const auto& s :
                     {m.parallelState[0], m.parallelState[1], m.seriesState[0], m.seriesState[1]}) {
                    EXPECT_EQ(s.y1, 0.0f);
                    EXPECT_EQ(s.x1, 0.0f);
                }
                // The chain column holds the response for one flow at a time, so both chains are
                // recomputed with the same switch before they are compared.
                t.eq.ComputeChainResponse(flow);
                without.ComputeChainResponse(flow);
                for (int j = 0; j < kPlotPoints; j += 9) {
                    EXPECT_EQ(t.eq.Response().cell[j][kChainColumn].re,
                              without.Response().cell[j][kChainColumn].re)
                        << j;
                    EXPECT_EQ(t.eq.Response().cell[j][kChainColumn].im,
                              without.Response().cell[j][kChainColumn].im)
                        << j;
                    // The band's own column has to read as a gain of 1, so that it plots as a flat
                    // line.
                    EXPECT_EQ(t.eq.Response().cell[j][kBand].dB, 0.0f) << j;
                }
            }
        }
    }
}

// A deep cut moves a high shelf's design frequency up by g0^(-1/4) (a big boost a low shelf's):
// past the rate the tangent wraps round and would design a stable band at a wrong frequency.
TEST(BandLimits, ShelfShiftedPastTheRateIsBypassed) {
    struct Case {
        int designType;
        float gain;
    } cases[] = {{6, -40.0f}, {4, 40.0f}};
    // 40 dB is g0 = 100, and 100^(1/4) = 3.162 moves 15000 Hz to about 47434 Hz. There w T / 2 is
    // 3.379, just past pi, and its tangent is only 0.242, so K comes to 0.48. A test of K against
    // pi alone would let that through as a design near 3334 Hz.
    for (const Case& c : cases) {
        LoggedEqualizer t;
        EqBand b;
        // The order is left at its default, and the case relies on that not being 1: a first-order
        // shelf is not shifted, and 15000 Hz is under its limit of 22050 Hz.
        b.ftype = c.designType;
        b.gain = c.gain;
        b.frequency = 15000.0f; // shifted to about 47 kHz
        t.eq.SetBand(0, b);
        EXPECT_TRUE(t.eq.coefficients()[0].bypassed) << c.designType;
        EXPECT_EQ(t.lines.back(), std::string("warning: band 1 (15000 Hz) is above what ") +
                                      FilterTypeName(c.designType) +
                                      " can do at 44100 Hz; the band is bypassed");
    }
}

// The inverter's section does not depend on the frequency: it is never bypassed.
TEST(BandLimits, InverterWorksAtAnyFrequency) {
    // At the default rate of 44100 Hz these are a normal frequency, exactly half the rate, a value
    // between half and full rate, and twice the rate.
    for (float f : {1000.0f, 22050.0f, 30000.0f, 88200.0f}) {
        LoggedEqualizer t;
        EqBand b;
        b.ftype = FT_INVRSE;
        b.frequency = f;
        t.eq.SetBand(0, b);
        EXPECT_FALSE(t.eq.coefficients()[0].bypassed) << f;
        EXPECT_EQ(t.eq.coefficients()[0].num, (std::array<float, 3>{-1.0f, 0.0f, 0.0f}));
        EXPECT_EQ(t.Warnings(), 0);
    }
}

// The largest pole radius of z^2 - den[1] z - den[2], from the roots themselves.
double PoleRadius(const std::array<float, 3>& den) {
    // The stored den[1] and den[2] have the opposite sign to the textbook form, which gives the
    // quadratic formula its plus signs here. Taking the root as a complex number lets real and
    // conjugate poles share one path. For {1, 1.6, -0.7} the value under the root is 2.56 - 2.8 =
    // -0.24, the poles are 0.8 +- 0.245i and the radius is sqrt(0.7) = 0.837. A first-order
    // section has den[2] = 0 and gives den[1] and 0.
    const std::complex<double> d1 = den[1], d2 = den[2];
    const std::complex<double> root = std::sqrt(d1 * d1 + 4.0 * d2);
    return std::max(std::abs((d1 + root) / 2.0), std::abs((d1 - root) / 2.0));
}

TEST(BandLimits, RandomDesignsHavePolesInsideTheUnitCircleOrAreBypassed) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> type(1, 10), order(1, 2), rate(8000, 96000);
    std::uniform_real_distribution<double> gain(-24.0, 24.0), unit(0.0, 1.0);
    int bypassed = 0, designed = 0;
    for (int i = 0; i < 20000; ++i) {
        // A new equalizer for each draw keeps the warning count to a single design.
        LoggedEqualizer t;
        const int fs = rate(rng);
        EqBand b;
        b.gain = static_cast<float>(gain(rng));
        // Q is spread evenly on a logarithmic scale from 0.1 to 10, so low values are drawn as
        // often as high ones.
        b.q = static_cast<float>(0.1 * std::pow(100.0, unit(rng)));
        // Also logarithmic, from 10 Hz to twice the rate. The top two octaves lie above half the
        // rate; at 48000 Hz that is ln 4 / ln 9600, about 15 percent of the draws, and it supplies
        // much of the bypass count required at the end.
        b.frequency = static_cast<float>(10.0 * std::pow(2.0 * fs / 10.0, unit(rng)));
        b.order = order(rng);
        const int designType = DesignTypeOf(type(rng));
        b.ftype = designType;
        // The rate has to come before the band. In the other order the band would be designed at
        // 44100 Hz and again at fs, and could warn twice.
        t.eq.SetSampleRate(fs);
        t.eq.SetBand(0, b);
        const BandCoefficients& c = t.eq.coefficients()[0];
        SCOPED_TRACE("type " + std::to_string(designType) + " order " + std::to_string(b.order) +
                     " gain " + std::to_string(b.gain) + " q " + std::to_string(b.q) + " f " +
                     std::to_string(b.frequency) + " fs " + std::to_string(fs));
        EXPECT_EQ(t.Warnings(), c.bypassed ? 1 : 0);
        if (c.bypassed) {
            ++bypassed;
        } else {
            ++designed;
            ASSERT_LT(PoleRadius(c.den), 1.0);
            // This holds in one direction only: a band that was designed lies below half the rate,
            // but shelves and peaking may be bypassed below it too. Type 10, the inverter, has no
            // limit.
            EXPECT_TRUE(designType == 10 || b.frequency < fs / 2.0f);
        }
    }
    // Both outcomes are exercised.
    EXPECT_GT(bypassed, 2000);
    EXPECT_GT(designed, 2000);
}

// A preset made on 44.1 kHz music with a 12 kHz band, then a 22.05 kHz track, then 44.1 kHz.
TEST(BandLimits, RateChangeBypassesTheBandAndTheNextRateDesignsItAgain) {
    LoggedEqualizer t;
    EqBand b;
    // 12000 Hz is above half of 22050 Hz, so both types have to be bypassed there. At 44100 Hz the
    // low-pass is under 22050 Hz, and the 3 dB high shelf is designed near 11000 Hz, below 14092
    // Hz.
    b.frequency = 12000.0f;
    b.gain = 3.0f;
    for (int ftype : {1, 6}) {
        b.ftype = ftype;
        t.eq.StoreBand(2, b);
        t.eq.SetSampleRate(44100);
        // Copies rather than references: the rate calls below replace the equalizer's own values,
        // and these are what the last design is compared with.
        const BandCoefficients at44 = t.eq.coefficients()[2];
        const ResponsePoint cell = t.eq.Response().cell[60][2];
        ASSERT_FALSE(at44.bypassed);
        t.lines.clear();

        t.eq.SetSampleRate(22050);
        EXPECT_TRUE(t.eq.coefficients()[2].bypassed);
        EXPECT_EQ(t.Warnings(), 1);

        t.eq.SetSampleRate(44100);
        EXPECT_FALSE(t.eq.coefficients()[2].bypassed);
        EXPECT_EQ(t.eq.coefficients()[2].num, at44.num);
        EXPECT_EQ(t.eq.coefficients()[2].den, at44.den);
        EXPECT_EQ(t.eq.Response().cell[60][2].dB, cell.dB);
        // Still the one warning from 22050 Hz, so going back to a rate that works logs none.
        EXPECT_EQ(t.Warnings(), 1);
    }
}

// User coefficients with a pole on or outside the unit circle: refused when typed, bypassed
// when they come with the settings file; a later good entry works.
TEST(BandLimits, UserCoefficientsWithAPoleOnOrOutsideTheCircle) {
    // a1 and a2 have the textbook sign, for the denominator 1 + a1 z^-1 + a2 z^-2. The pair -1.9,
    // 0.9 factors into (z - 1)(z - 0.9) and has a pole exactly on the circle; 0, 1 has its poles
    // at +-i; 0, -1.5 has them at +-1.22.
    struct Case {
        double a1, a2;
    } bad[] = {{-2.5, 0.0}, {0.0, 1.0}, {-1.9, 0.9}, {2.0, 1.0}, {0.0, -1.5}, {-1.0, 0.0}};
    for (const Case& c : bad) {
        LoggedEqualizer t;
        EXPECT_FALSE(t.eq.SetUserCoefficients(3, c.a1, c.a2, 1, 0, 0)) << c.a1 << " " << c.a2;
        // A refusal must leave no trace: the band keeps its type and its zero coefficients, and
        // the caller learns of it from the return value alone, as no line is logged.
        EXPECT_EQ(t.eq.bands()[3].ftype, FT_NON);
        EXPECT_EQ(t.eq.coefficients()[3].num, (std::array<float, 3>{0, 0, 0}));
        EXPECT_TRUE(t.lines.empty());

        EqBand user;
        user.ftype = FT_USER;
        t.eq.StoreBand(3, user);
        // This entry point takes the denominator first and in the stored form, with a1 and a2
        // negated, whereas SetUserCoefficients takes the textbook sign. Mixing the two up would
        // move the poles.
        t.eq.SetBandCoefficients(3, {1.0, -c.a1, -c.a2}, {1, 0, 0});
        EXPECT_TRUE(t.eq.coefficients()[3].bypassed);
        ASSERT_EQ(t.lines.size(), 1u);
        EXPECT_EQ(t.lines[0],
                  "warning: band 4 (USER) has a pole on or outside the unit circle; the band is "
                  "bypassed");
        EXPECT_EQ(t.eq.Response().cell[50][3].dB, 0.0f);
        // A new rate leaves it bypassed and its column clear.
        t.eq.SetSampleRate(22050);
        EXPECT_TRUE(t.eq.coefficients()[3].bypassed);
        EXPECT_EQ(t.eq.Response().cell[50][3].dB, 0.0f);

        // The poles of this pair have radius sqrt(0.7) = 0.837. A good entry has to clear the
        // bypass flag as well as replace the coefficients.
        EXPECT_TRUE(t.eq.SetUserCoefficients(3, -1.6, 0.7, 0.05, 0.1, 0.05));
        EXPECT_FALSE(t.eq.coefficients()[3].bypassed);
        EXPECT_EQ(t.eq.coefficients()[3].den, (std::array<float, 3>{1.0f, 1.6f, -0.7f}));
    }
}

// Full-scale noise, then silence: what the chain gives for the silence once any ringing has
// died away. A section whose memory overflowed to infinity or to a value that is not a number
// keeps the output at a clip value from then on.
std::vector<int32_t> SilenceAfterFullScale(Equalizer& eq) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> u(-32768, 32767);
    std::vector<int32_t> loud(kEqualizerBlockBytes / 2);
    for (auto& v : loud) {
        v = u(rng);
    }
    auto block = MakeBlock(loud, 2);
    eq.EqualizeBlock(block.data(), 4, 2, {});
    // The first silent block gives the filters time to decay, and only the second is returned. The
    // block is filled afresh each time because the call before it wrote its output there.
    for (int b = 0; b < 2; ++b) {
        block = FilledBlock(0, 2);
        eq.EqualizeBlock(block.data(), 4, 2, {});
    }
    return ReadBlock(block, 2);
}

// Has the length of the vector that SilenceAfterFullScale returns, so the two compare directly.
const std::vector<int32_t> kSilence(kEqualizerBlockBytes / 2, 0);

// Gain and Q texts far out of range: "1e308" dB stores an infinite single-precision gain,
// "1e-300" a Q of 0. Every design either keeps finite coefficients the chain can run or is
// bypassed; from about 670 dB a boost takes a full-scale input past the largest float.
TEST(BandLimits, ExtremeDesignsKeepFiniteCoefficientsOrAreBypassed) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const int designType : {1, 2, 3, 4, 5, 6, 9, 10}) {
        for (const int order : {1, 2}) {
            for (const float gain : {inf, 800.0f, 700.0f, 600.0f, -700.0f, -inf}) {
                // 1e-45f is stored as the smallest positive float, so dividing by it overflows
                // single precision without being a division by zero. 0 and infinity cover the two
                // ends.
                for (const float q : {0.0f, 1e-45f, 0.707f, inf}) {
                    SCOPED_TRACE("type " + std::to_string(designType) + " order " +
                                 std::to_string(order) + " gain " + std::to_string(gain) + " q " +
                                 std::to_string(q));
                    LoggedEqualizer t;
                    EqBand b;
                    b.ftype = designType;
                    b.gain = gain;
                    b.q = q;
                    b.order = order;
                    t.eq.SetBand(0, b);
                    t.eq.SetLevel(0, 1);
                    const BandCoefficients& c = t.eq.coefficients()[0];
                    EXPECT_EQ(t.Warnings(), c.bypassed ? 1 : 0);
                    if (!c.bypassed) {
                        for (int i = 0; i < 3; ++i) {
                            EXPECT_TRUE(std::isfinite(c.num[i]) && std::isfinite(c.den[i]));
                        }
                    }
                    // Run for bypassed and designed bands alike: finite coefficients do not yet
                    // prove that the filter memory stays finite under a loud input.
                    EXPECT_EQ(SilenceAfterFullScale(t.eq), kSilence);
                }
            }
        }
    }
    LoggedEqualizer t;
    EqBand b;
    b.ftype = FT_LPF;
    // 700 dB is a factor of 1e35. A float can hold that, its largest value being about 3.4e38, but
    // not the product with a full-scale 32768, about 3.3e39. The coefficients alone would pass a
    // finite check.
    b.gain = 700.0f;
    t.eq.SetBand(0, b);
    EXPECT_TRUE(t.eq.coefficients()[0].bypassed);
    EXPECT_EQ(t.lines.back(), "warning: band 1 (1000 Hz) as LPF can overflow single precision "
                              "at 44100 Hz; the band is bypassed");
}

// User numerators that single precision cannot hold (1e39 is an infinite float) or that take a
// full-scale input past the largest float (3e38 times 2; 1e31 with a DC gain of 10^4), and
// coefficients that are not numbers: refused when typed, bypassed when they come with the
// settings file.
TEST(BandLimits, UserCoefficientsThatCanOverflowSinglePrecision) {
    struct Case {
        double a1, a2, b0, b1, b2;
    };
    const double nan = std::nan(""), inf = HUGE_VAL;
    // In the fourth case each coefficient fits by itself. The pole at 0.9999 gives a DC gain of 1
    // / (1 - 0.9999) = 10^4, so 1e31 grows to 1e35, and a full-scale input takes that to about
    // 3.3e39. The negative b2 in the third case shows that magnitude counts, not sign.
    const Case bad[] = {{0, 0, 1e39, 0, 0},       {0, 0, 3e38, 0, 0}, {-0.5, 0, 1, 0, -3e38},
                        {-0.9999, 0, 1e31, 0, 0}, {0, 0, nan, 0, 0},  {0, 0, 1, inf, 0}};
    for (const Case& c : bad) {
        SCOPED_TRACE(std::to_string(c.b0) + " " + std::to_string(c.b1) + " " +
                     std::to_string(c.b2));
        LoggedEqualizer t;
        EXPECT_FALSE(t.eq.SetUserCoefficients(3, c.a1, c.a2, c.b0, c.b1, c.b2));
        EXPECT_EQ(t.eq.bands()[3].ftype, FT_NON);
        EXPECT_EQ(t.eq.coefficients()[3].num, (std::array<float, 3>{0, 0, 0}));
        EXPECT_TRUE(t.lines.empty());

        EqBand user;
        user.ftype = FT_USER;
        t.eq.StoreBand(3, user);
        t.eq.SetLevel(3, 1);
        t.eq.SetBandCoefficients(3, {1.0, -c.a1, -c.a2}, {c.b0, c.b1, c.b2});
        EXPECT_TRUE(t.eq.coefficients()[3].bypassed);
        ASSERT_EQ(t.lines.size(), 1u);
        EXPECT_EQ(t.lines[0],
                  "warning: band 4 (USER) can overflow single precision; the band is bypassed");
        EXPECT_EQ(t.eq.Response().cell[50][3].dB, 0.0f);
        EXPECT_EQ(SilenceAfterFullScale(t.eq), kSilence);
    }
    // Within range: a numerator of 1e33, and a resonance as close to the circle as single
    // precision can put it.
    const Case good[] = {{0, 0, 1e33, 0, 0}, {-1.9999998, 0.99999988, 1, 0, -1}};
    for (const Case& c : good) {
        LoggedEqualizer t;
        EXPECT_TRUE(t.eq.SetUserCoefficients(3, c.a1, c.a2, c.b0, c.b1, c.b2)) << c.a1;
        EXPECT_FALSE(t.eq.coefficients()[3].bypassed);
    }
}

} // namespace
} // namespace korvel
