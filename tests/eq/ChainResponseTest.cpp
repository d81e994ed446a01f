// The gain and phase the chain applies to steady sines must be what the whole-chain column of
// the response table says: this catches faults in the designs, the chain or the column.
#include "BlockSamples.h"
#include "eq/Equalizer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvel {
namespace {

// One row for Configure: {4, 6.0f, 100.0f, 0.707f, 2, 1} is type 4 with gain 6 at 100 Hz, Q 0.707,
// order 2, level 1.
struct BandSetup {
    int ftype;
    float gain, frequency, q;
    int order, level;
};

struct SetupCase {
    const char* name;
    std::vector<BandSetup> bands;
    bool testFlow;
    std::array<float, 2> mix;
};

// A row's position is its band number, so the type 0 rows in test_flow hold places: they keep the
// 200 Hz row on band 2 and the 2000 Hz row on band 6.
const SetupCase kSetups[] = {
    {"parallel_and_series",
     {{1, 0.0f, 500.0f, 0.707f, 2, 6},
      {4, 6.0f, 100.0f, 0.707f, 2, 1},
      {2, 0.0f, 5000.0f, 0.707f, 2, 3},
      {5, 6.0f, 1000.0f, 1.5f, 2, 1},
      {6, -6.0f, 8000.0f, 0.707f, 2, 1}},
     false,
     {0, 0}},
    {"band_pass_all_pass_boost",
     {{3, 0.0f, 1000.0f, 2.0f, 2, -6},
      {9, 0.0f, 2000.0f, 0.707f, 2, 3},
      {8, 0.0f, 300.0f, 1.0f, 2, 6},
      {7, 3.0f, 200.0f, 0.707f, 2, 1},
      {10, 0.0f, 1000.0f, 0.707f, 2, -3},
      {5, -8.0f, 4000.0f, 2.0f, 2, 0}},
     false,
     {0, 0}},
    {"first_order",
     {{1, 0.0f, 300.0f, 0.707f, 1, 4},
      {2, 0.0f, 3000.0f, 0.707f, 1, -2},
      {4, -6.0f, 150.0f, 0.707f, 1, 1},
      {6, 6.0f, 6000.0f, 0.707f, 1, 1},
      {9, 0.0f, 800.0f, 0.707f, 1, 2},
      {7, 0.0f, 50.0f, 0.707f, 1, 1}},
     false,
     {0, 0}},
    {"test_flow",
     {{1, 0.0f, 4000.0f, 0.707f, 2, 1},
      {0, 0.0f, 0.0f, 0.0f, 2, 0},
      {4, 4.0f, 200.0f, 0.707f, 2, 1},
      {5, 6.0f, 1000.0f, 1.0f, 2, 1},
      {2, 0.0f, 100.0f, 0.707f, 2, 2},
      {0, 0.0f, 0.0f, 0.0f, 2, 0},
      {3, 0.0f, 2000.0f, 1.0f, 2, 1},
      {6, -4.0f, 5000.0f, 0.707f, 2, 1},
      {0, 0.0f, 0.0f, 0.0f, 2, 0}},
     true,
     {0.5f, -0.4f}},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the struct's bytes.
void PrintTo(const SetupCase& s, std::ostream* os) {
    *os << s.name;
}

void Configure(Equalizer& eq, const SetupCase& s) {
    for (size_t b = 0; b < s.bands.size(); ++b) {
        const BandSetup& set = s.bands[b];
        EqBand band;
        band.ftype = set.ftype;
        band.gain = set.gain;
        band.frequency = set.frequency;
        band.q = set.q;
        band.order = set.order;
        eq.SetBand(static_cast<int>(b), band);
        eq.SetLevel(static_cast<int>(b), set.level);
    }
    eq.SetMix(s.mix);
}

// Gain relative to the input's amplitude, and phase in degrees, positive when the output leads the
// input.
struct Measured {
    double dB, phase;
};

// Plays a sine on both channels for four blocks and fits the last block's left channel.
Measured MeasureSine(Equalizer& eq, double frequency, double amplitude, bool testFlow) {
    // One equalizer serves all rows of a case, so what the previous sine left in the memories must
    // not ring into this one.
    eq.ResetEqualizerStates();
    const int frames = kEqualizerBlockBytes / 4;
    // The equalizer must be running at 44100 Hz for the figures to agree; Configure sets no rate.
    const double step = 2 * M_PI * frequency / 44100.0;
    std::vector<int32_t> out;
    TestFlowSwitches sw;
    sw.testFlow = testFlow;
    for (int block = 0; block < 4; ++block) {
        std::vector<int32_t> in(2 * frames);
        for (int n = 0; n < frames; ++n) {
            // The angle counts frames from the first block on, so the sine has no jump at block
            // borders and the first three blocks let the start-up transient die away.
            in[2 * n] = in[2 * n + 1] = static_cast<int32_t>(
                std::lround(amplitude * std::sin(step * (block * frames + n))));
        }
        auto bytes = test::MakeBlock(in, 2);
        eq.EqualizeBlock(bytes.data(), 4, 2, sw);
        out = test::ReadBlock(bytes, 2);
    }
    // Least squares for out = a sin + b cos.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int n = 0; n < frames; ++n) {
        // The last block is block 3, so its angles start at 3 * frames; any other offset would
        // show up as a phase error.
        double s = std::sin(step * (3 * frames + n)), c = std::cos(step * (3 * frames + n));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += out[2 * n] * s;
        yc += out[2 * n] * c;
        EXPECT_EQ(out[2 * n], out[2 * n + 1]);
    }
    // Solves ss*a + sc*b = ys and sc*a + cc*b = yc. The cross term sc is kept because a block need
    // not hold a whole number of periods, so sine and cosine are not quite orthogonal over it.
    double det = ss * cc - sc * sc;
    double a = (ys * cc - yc * sc) / det;
    double b = (yc * ss - ys * sc) / det;
    // Since a sin x + b cos x = R sin(x + phase), R is hypot(a, b). With a = 0 and b = amplitude
    // this gives 0 dB and 90 degrees.
    return {20 * std::log10(std::hypot(a, b) / amplitude), std::atan2(b, a) * 180 / M_PI};
}

class ChainResponseMatchesChain : public ::testing::TestWithParam<SetupCase> {};

TEST_P(ChainResponseMatchesChain, AtPlotFrequencies) {
    const SetupCase& s = GetParam();
    std::vector<std::string> lines;
    // The callback holds a reference to lines, so lines is declared first and outlives the
    // equalizer.
    Equalizer eq([&](const std::string& l) { lines.push_back(l); });
    Configure(eq, s);
    // Drops whatever Configure logged, so the count below covers ComputeChainResponse alone.
    lines.clear();
    eq.ComputeChainResponse(s.testFlow);
    EXPECT_EQ(lines.size(), s.testFlow ? 1u : 0u);
    if (s.testFlow) {
        EXPECT_EQ(lines[0], "テストフローの設定です。");
    }
    int checked = 0;
    for (int row : {10, 25, 40, 50, 56, 66, 75, 85, 92}) {
        const ResponsePoint& p = eq.Response().cell[row][kChainColumn];
        // Far down the slope the output is only a few steps of 16 bits, and truncation would swamp
        // the tolerances below.
        if (p.dB < -20.0f) {
            continue;
        }
        // Keeps the output peak near 25000 at most, clear of the 16-bit limit of 32767: a gain of
        // 12 dB lowers the input from 8000 to about 6280.
        double amplitude = std::min(8000.0, 25000.0 / std::pow(10.0, p.dB / 20));
        Measured m = MeasureSine(eq, eq.plotFreq()[row], amplitude, s.testFlow);
        // Takes the difference the short way round the circle: 179.95 measured against -179.98
        // computed is 359.93, which becomes -0.07.
        double phaseError = std::remainder(m.phase - p.phase, 360.0);
        // Rounding the sine and truncating the output limit the agreement to about 0.01 dB.
        EXPECT_NEAR(m.dB, p.dB, 0.03) << "row " << row << " f " << eq.plotFreq()[row];
        EXPECT_NEAR(phaseError, 0.0, 0.1) << "row " << row << " f " << eq.plotFreq()[row];
        ++checked;
    }
    // Of the nine rows at most two may be skipped, so a response that is wrongly low everywhere
    // cannot pass by having nothing checked.
    EXPECT_GE(checked, 7);
}

INSTANTIATE_TEST_SUITE_P(Setups, ChainResponseMatchesChain, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<SetupCase>& info) {
                             // GoogleTest needs these names to be unique and made of letters,
                             // digits and underscores, which binds the names in kSetups.
                             return std::string(info.param.name);
                         });

// With no band set up the column must be exactly 0, not merely close, in both flows.
TEST(ChainResponse, FlatWhenEverythingIsOff) {
    for (bool testFlow : {false, true}) {
        Equalizer eq;
        eq.SetTestFlowPanel(true);
        eq.ComputeChainResponse(testFlow);
        for (int j = 0; j < kPlotPoints; ++j) {
            EXPECT_EQ(eq.Response().cell[j][kChainColumn].dB, 0.0f);
            EXPECT_EQ(eq.Response().cell[j][kChainColumn].phase, 0.0f);
        }
    }
}

// No entry or design gives a band a column that is not a number; a mix box can hold "nan".
TEST(ChainResponse, NotANumberIsLogged) {
    std::vector<std::string> lines;
    Equalizer eq([&](const std::string& l) { lines.push_back(l); });
    eq.SetMix({std::nanf(""), 0.0f});
    eq.ComputeChainResponse(true);
    // One line for the test flow heading, then one error for each plot point, as the mix that is
    // not a number reaches every row.
    std::vector<std::string> expected(kPlotPoints + 1, "#ERROR: gw < 0");
    expected[0] = "テストフローの設定です。";
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(std::isnan(eq.Response().cell[0][kChainColumn].dB));
}

} // namespace
} // namespace korvel
