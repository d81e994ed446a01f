/*
 * Checks the equalizer chain against results worked out independently. A plain
 * one-sample-at-a-time model takes the band types, factors and coefficients of a configured
 * Equalizer, runs the same generated signal, and must agree in output samples and filter memories,
 * so the band designs themselves are taken as given there. The first parameterized test compares
 * whole blocks with that model, and the second compares whole blocks with the same data cut into
 * runs. The remaining tests pin single rules with hand-computed numbers: levels, volume, clipping
 * and its count, the test flow, sample width, band switching and reset. Filter memory carries over
 * from block to block, so the model and the chain must see the same blocks in the same order.
 */
#include "BlockSamples.h"
#include "eq/Equalizer.h"

#include <cmath>
#include <functional>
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

// The chain one sample at a time, exactly in the order the algorithm is written: the
// production chain runs the sections side by side and must give the same bits.
struct StraightforwardChain {
    // These inputs are copied from the equalizer under test before a block is run. A test that
    // changes a band between blocks has to copy them again, or the two sides run different
    // filters.
    EqBands bands;
    std::array<float, kBandCount> mixFactor{};
    EqCoefficients coefficients;
    // Filter history per band and channel, kept between calls of Block. One object therefore
    // stands for one continuous stream.
    std::array<BandMemory, kBandCount> memory{};
    // Stays at 1 unless a test copies the chain's factor, so tests that leave the volume alone
    // need not set it.
    float volumeFactor = 1.0f;
    // Entry 0 weighs the output of bands 3 to 5 and entry 1 that of bands 6 to 8, counting from 0.
    // Only the test flow reads them.
    std::array<float, 2> f_keisuu2{0.0f, 0.0f};
    bool testFlowPanel = false;

    // One second-order section in direct form. The feedback terms are added, so den[1] and den[2]
    // carry the sign that makes this a sum, and den[0] takes no part.
    static float Step(const BandCoefficients& b, BiquadState& s, float x) {
        s.x0 = x;
        float a = b.num[0] * s.x0 + b.num[1] * s.x1 + b.num[2] * s.x2;
        // The order of these additions is part of the expected result: float addition is not
        // associative, and regrouping the terms can change the last bit, which the exact
        // comparisons would report.
        float y = b.den[1] * s.y1 + a + b.den[2] * s.y2;
        s.y0 = y;
        // The older value must move first. Swapping these two lines would put the new output into
        // both y1 and y2; the same holds for x2 and x1 below.
        s.y2 = s.y1;
        s.y1 = y;
        s.x2 = s.x1;
        s.x1 = s.x0;
        return y;
    }

    // Takes one sample v of channel c through either the normal flow or the test flow, then volume
    // and clip. It advances the filter memories, so it must be called once per sample, in time
    // order for each channel.
    float Channel(int c, float v, float mid, const TestFlowSwitches& sw) {
        float t;
        if (!sw.testFlow) {
            float acc = 0.0f;
            // Parallel stage: each section filters the input itself, not its neighbour's output,
            // and the weighted results are summed. A band with factor 0 is still stepped, so its
            // memory is already up to date if its level is raised later.
            for (int i = 0; i < kBandCount; ++i) {
                const EqBand& b = bands[i];
                if (IsSeriesType(b.ftype)) {
                    // A series band gives up its parallel history, so a band that later returns to
                    // the parallel stage starts from zeros instead of stale samples.
                    memory[i].parallelState[c] = {};
                } else {
                    // Type 8 filters the average of both channels and adds the result to each. Its
                    // state is still held per channel, as the two may have different histories
                    // from an earlier type.
                    float y =
                        Step(coefficients[i], memory[i].parallelState[c], b.ftype == 8 ? mid : v);
                    acc = y * mixFactor[i] + acc;
                }
            }
            // The unfiltered input is added once, after the sum. With one low pass at level 6 the
            // factor is 0.995262, so low tones come out at about 1 + 0.995 = 1.995 times the
            // input, which is +6 dB.
            t = acc + v;
            for (int i = 0; i < kBandCount; ++i) {
                const EqBand& b = bands[i];
                // In the series stage the factor is only an on/off switch: each active section
                // filters the previous one's output, and the size and sign of the factor do not
                // scale it.
                if (IsSeriesType(b.ftype) && mixFactor[i] != 0.0f) {
                    t = Step(coefficients[i], memory[i].seriesState[c], t);
                } else {
                    // A band that is off or not of a series type forgets its history, so switching
                    // it on again starts it from silence.
                    memory[i].seriesState[c] = {};
                }
            }
        } else {
            // Runs three neighbouring bands in series on t, which is captured by reference and
            // must be set before the first call. The band type is not looked at here, only whether
            // the factor is zero. Parallel states are left untouched by the whole test flow.
            auto group = [&](int first) {
                for (int i = first; i < first + 3; ++i) {
                    if (mixFactor[i] != 0.0f) {
                        t = Step(coefficients[i], memory[i].seriesState[c], t);
                    } else {
                        memory[i].seriesState[c] = {};
                    }
                }
            };
            t = v;
            group(0);
            // The absolute value wins when both input options are set; the input is then not
            // squared.
            if (sw.absoluteInput) {
                t = std::fabs(t);
            } else if (sw.squareInput) {
                // Division by 32768 keeps the square on the 16-bit scale: 1000 becomes 1000 * 1000
                // / 32768 = 30.5.
                t = t * t * (1.0f / 32768.0f);
            }
            // Keeps the signal as it was before the group, so that the mix below adds the
            // unfiltered path. With a mix factor of 0 the result is w alone, and the group is not
            // heard.
            float w = t;
            group(3);
            if (!testFlowPanel) {
                t = f_keisuu2[0] * t + w;
            }
            // The second mix uses the result of the first one as its unfiltered path, so the two
            // stages are chained.
            w = t;
            group(6);
            if (!testFlowPanel) {
                t = f_keisuu2[1] * t + w;
            }
            if (sw.squareRoot) {
                // The filters can make the value negative even after squaring, and the root of a
                // negative number would be NaN.
                t = std::fabs(t);
                // The factor undoes the scaling of the square: 1000 was squared to 30.5, its root
                // is 5.52, and 5.52 * 181.02 gives 1000 again. The choice looks at squareInput
                // alone, so it also applies when the absolute value took precedence over the
                // square.
                t = sw.squareInput ? std::sqrt(t) * std::sqrt(32768.0f) : std::sqrt(t);
            }
        }
        t = t * volumeFactor;
        if (t > 32767.0f) {
            // The comparison below is negated on purpose of its effect on NaN: every comparison
            // with NaN is false, so NaN passes the upper test, fails t >= -32768 and ends up as
            // -32768.
            t = 32767.0f;
        } else if (!(t >= -32768.0f)) {
            t = -32768.0f;
        }
        return t;
    }

    // Samples on the 16-bit scale in, clipped values out, for one block.
    std::vector<float> Block(const std::vector<float>& in, int channels,
                             const TestFlowSwitches& sw) {
        // Results go to a separate vector, so the average of a frame is formed from untouched
        // input and is the same for both channels. The input length must be a multiple of the
        // channel count, or the last frame would read past the end.
        std::vector<float> out(in.size());
        for (size_t n = 0; n < in.size(); n += channels) {
            float mid = channels == 2 ? (in[n] + in[n + 1]) * 0.5f : in[n];
            for (int c = 0; c < channels; ++c) {
                out[n + c] = Channel(c, in[n + c], mid, sw);
            }
        }
        return out;
    }
};

// Brings both widths to the 16-bit scale. A 24-bit sample is divided by 256 in effect: 8388607
// becomes 32767.996. The product with 256 still fits into 32 bits for the whole 24-bit range, and
// a float holds such a value exactly.
std::vector<float> ToFloats(const std::vector<int32_t>& s, int bytes) {
    std::vector<float> f(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        f[i] = bytes == 3 ? static_cast<float>(s[i] * 256) * (1.0f / 65536.0f)
                          : static_cast<float>(s[i]);
    }
    return f;
}

// The widths round differently for negative values. The 16-bit cast drops the fraction towards
// zero, so -199.5 gives -199, while the 24-bit shift rounds down. The input must already be
// clipped: 32767 * 65536 fits into 32 bits, but 32768 * 65536 does not. The largest 24-bit result
// is therefore 32767 * 256 = 8388352.
std::vector<int32_t> FromFloats(const std::vector<float>& f, int bytes) {
    std::vector<int32_t> s(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        s[i] = bytes == 3 ? static_cast<int32_t>(f[i] * 65536.0f) >> 8 : static_cast<int32_t>(f[i]);
    }
    return s;
}

// Noise plus a loud low tone, within the format's range.
std::vector<int32_t> TestSignal(int count, int bytes, unsigned seed, double amplitude = 0.4) {
    // A fixed seed makes the noise repeatable, so a failing block can be produced again.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // The 24-bit full scale is 32767 * 256, the highest value that passes the chain unclipped.
    // With an amplitude above 1 samples can leave the sample format's range, and such callers
    // clamp them before packing.
    double full = bytes == 3 ? 8388352.0 : 32767.0;
    std::vector<int32_t> s(count);
    for (int i = 0; i < count; ++i) {
        double v = amplitude * (0.6 * std::sin(i * 0.013) + 0.4 * noise(rng));
        s[i] = static_cast<int32_t>(v * full);
    }
    return s;
}

// One row of a band table. The level stands apart from the EqBand fields because it is set by a
// call of its own.
struct BandSetup {
    int ftype;
    float gain, frequency, q;
    int order, level;
};

// The position in the list is the band index. Bands after the end of the list are not touched, so
// on a fresh equalizer they keep their defaults.
void Configure(Equalizer& eq, const std::vector<BandSetup>& setups) {
    for (size_t b = 0; b < setups.size(); ++b) {
        const BandSetup& s = setups[b];
        EqBand band;
        band.ftype = s.ftype;
        band.gain = s.gain;
        band.frequency = s.frequency;
        band.q = s.q;
        band.order = s.order;
        eq.SetBand(static_cast<int>(b), band);
        eq.SetLevel(static_cast<int>(b), s.level);
    }
}

// Every type code, both orders, levels of both signs and 0.
const std::vector<BandSetup> kEveryType = {
    {1, 0.0f, 800.0f, 0.707f, 2, 4},    {4, 6.0f, 120.0f, 0.707f, 2, 1},
    {8, 0.0f, 400.0f, 1.2f, 2, -3},     {5, -5.0f, 2500.0f, 1.4f, 2, 7},
    {2, 0.0f, 5000.0f, 0.707f, 1, 0},   {6, 4.0f, 7000.0f, 0.707f, 1, -2},
    {9, 0.0f, 1500.0f, 0.707f, 2, 3},   {7, 0.0f, 60.0f, 0.707f, 2, 1},
    {10, 0.0f, 1000.0f, 0.707f, 2, -1},
};
// Includes types 0 and 11 with frequency and q of 0 at non-zero levels, so bands without a usable
// design frequency go through the parallel sum as well.
const std::vector<BandSetup> kParallelOnly = {
    {3, 0.0f, 1000.0f, 2.0f, 2, -6},
    {11, 0.0f, 0.0f, 0.0f, 2, 2},
    {0, 0.0f, 0.0f, 0.0f, 2, 5},
    {9, 0.0f, 300.0f, 0.707f, 1, 1},
};
// The second and the last entry have level 0 and leave gaps, so the signal has to pass from the
// first band straight to the third.
const std::vector<BandSetup> kSeriesOnly = {
    {4, -6.0f, 200.0f, 0.707f, 1, 1},  {0, 0.0f, 0.0f, 0.0f, 2, 0},
    {7, 0.0f, 100.0f, 0.707f, 1, 3},   {5, 8.0f, 3000.0f, 3.0f, 2, 1},
    {6, -3.0f, 9000.0f, 0.707f, 2, 9}, {4, 3.0f, 500.0f, 0.707f, 2, 0},
};

// Enough bands to need several groups of lanes in each stage.
const std::vector<BandSetup> kNineParallel = {
    {1, 0.0f, 300.0f, 0.707f, 2, 2},   {8, 0.0f, 500.0f, 1.0f, 2, 3},
    {2, 0.0f, 4000.0f, 0.707f, 2, -2}, {3, 0.0f, 900.0f, 2.0f, 2, 1},
    {9, 0.0f, 2000.0f, 0.707f, 1, 4},  {10, 0.0f, 1000.0f, 0.707f, 2, -1},
    {8, 0.0f, 3000.0f, 1.5f, 2, 2},    {1, 0.0f, 8000.0f, 0.707f, 1, -3},
    {0, 0.0f, 0.0f, 0.0f, 2, 1},
};
// All levels are non-zero, so nine sections run one after another in the normal flow and all three
// groups are filled in the test flow. The differing sizes and signs must make no difference.
const std::vector<BandSetup> kNineSeries = {
    {4, 5.0f, 80.0f, 0.707f, 2, 1},     {5, -4.0f, 250.0f, 1.2f, 2, 1},
    {5, 3.0f, 600.0f, 2.0f, 2, -1},     {6, 2.0f, 5000.0f, 0.707f, 1, 1},
    {7, 0.0f, 30.0f, 0.707f, 2, 1},     {5, 6.0f, 1500.0f, 1.0f, 2, 4},
    {4, -3.0f, 400.0f, 0.707f, 1, 1},   {5, -6.0f, 9000.0f, 3.0f, 2, 1},
    {6, -2.0f, 12000.0f, 0.707f, 2, 1},
};

// One configuration for the parameterized tests. The mix and panel values matter only when sw
// turns the test flow on.
struct ChainCase {
    // Becomes part of the generated test name, so it must be unique and may hold only letters,
    // digits and underscores.
    const char* name;
    const std::vector<BandSetup>* bands;
    int bytes, channels;
    TestFlowSwitches sw;
    std::array<float, 2> mix;
    bool panel;
    int gainAdj;
};

// Googletest picks this up for failure messages; without it a case would be printed as raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

// The case's bands, mix, panel and volume.
void Configure(Equalizer& eq, const ChainCase& c) {
    Configure(eq, *c.bands);
    eq.SetMix(c.mix);
    eq.SetTestFlowPanel(c.panel);
    eq.SetVolume(c.gainAdj);
}

// Carries only the parameter. Each TEST_P below runs once for each ChainCase in the list further
// down.
class ChainMatchesStraightforward : public ::testing::TestWithParam<ChainCase> {};

// Three blocks in a row (states carry over), against the sample-by-sample order.
TEST_P(ChainMatchesStraightforward, BitForBit) {
    const ChainCase& c = GetParam();
    Equalizer eq;
    Configure(eq, c);
    StraightforwardChain ref;
    // The settings are read back after Configure, so the model works with the very coefficients
    // and factors the chain uses and a difference can only come from how the sections are run.
    ref.bands = eq.bands();
    for (int b = 0; b < kBandCount; ++b) {
        ref.mixFactor[b] = eq.chain().mixFactor(b);
    }
    ref.coefficients = eq.coefficients();
    ref.f_keisuu2 = c.mix;
    ref.testFlowPanel = c.panel;
    ref.volumeFactor = eq.chain().volumeFactor();

    int count = kEqualizerBlockBytes / c.bytes;
    for (int block = 0; block < 3; ++block) {
        // The third block is loud enough to clip.
        auto in = TestSignal(count, c.bytes, 11 + block, block == 2 ? 1.2 : 0.4);
        for (auto& v : in) {
            // The third block's signal reaches up to 1.2 times full scale, which would not fit
            // into the sample format. The 24-bit limit of 8388607 lies above the clip point of
            // 8388352, so clipping is reached even at volume 0.
            v = std::clamp(v, c.bytes == 3 ? -8388608 : -32768, c.bytes == 3 ? 8388607 : 32767);
        }
        auto bytes = MakeBlock(in, c.bytes);
        eq.EqualizeBlock(bytes.data(), c.bytes * c.channels, c.channels, c.sw);
        auto expected = FromFloats(ref.Block(ToFloats(in, c.bytes), c.channels, c.sw), c.bytes);
        auto got = ReadBlock(bytes, c.bytes);
        // An assertion is needed here, as the loop below indexes both vectors by the same i.
        ASSERT_EQ(got.size(), expected.size());
        int mismatches = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // Mismatches are counted instead of checked one by one, so a broken chain gives one
            // message with the first position, not thousands.
            mismatches += got[i] != expected[i];
        }
        EXPECT_EQ(mismatches, 0) << "block " << block << " first at "
                                 << (std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                     got.begin());
    }
    // Equal output is not enough: a wrong memory could show only in a later block. Both channels
    // are compared in mono too, where the model leaves channel 1 in its initial state.
    for (int b = 0; b < kBandCount; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            const BiquadState* pairs[2][2] = {
                {&eq.chain().memory(b).parallelState[ch], &ref.memory[b].parallelState[ch]},
                {&eq.chain().memory(b).seriesState[ch], &ref.memory[b].seriesState[ch]}};
            for (auto& p : pairs) {
                EXPECT_EQ(p[0]->x0, p[1]->x0) << "band " << b;
                EXPECT_EQ(p[0]->x1, p[1]->x1) << "band " << b;
                EXPECT_EQ(p[0]->x2, p[1]->x2) << "band " << b;
                EXPECT_EQ(p[0]->y0, p[1]->y0) << "band " << b;
                EXPECT_EQ(p[0]->y1, p[1]->y1) << "band " << b;
                EXPECT_EQ(p[0]->y2, p[1]->y2) << "band " << b;
            }
        }
    }
}

// Playback runs the chain period by period: runs of whole quanta, of any lengths, give the bits,
// the memories and the clip count that whole blocks give.
TEST_P(ChainMatchesStraightforward, RunsOfQuantaGiveTheBlocksBits) {
    const ChainCase& c = GetParam();
    Equalizer eq;
    Configure(eq, c);
    // Two copies of one configured chain start with equal settings and memories, so later
    // differences come from the cutting alone.
    EqualizerChain blocks = eq.chain();
    EqualizerChain runs = eq.chain();
    const int align = c.bytes * c.channels;
    const int quantum = ChainQuantumBytes(align, c.channels);
    ClipCount blockClips, runClips;
    const int count = kEqualizerBlockBytes / c.bytes;
    // Run lengths in quanta, used in turn. Odd and even, short and long runs are mixed so that the
    // cuts fall at changing places.
    const int lengths[] = {1, 3, 7, 2, 12};
    // Counts on across the blocks, so a new block does not have to start at the beginning of the
    // length pattern.
    int next = 0;
    for (int block = 0; block < 3; ++block) {
        auto in = TestSignal(count, c.bytes, 21 + block, block == 2 ? 1.2 : 0.4);
        for (auto& v : in) {
            v = std::clamp(v, c.bytes == 3 ? -8388608 : -32768, c.bytes == 3 ? 8388607 : 32767);
        }
        auto whole = MakeBlock(in, c.bytes);
        auto cut = whole;
        blocks.EqualizeBlock(whole.data(), align, c.channels, c.sw, kEqualizerBlockBytes,
                             &blockClips);
        for (int at = 0; at < kEqualizerBlockBytes;) {
            // The last run is shortened to what is left of the block. It still is a whole number
            // of quanta as long as the block is one.
            const int n = std::min(lengths[next++ % 5] * quantum, kEqualizerBlockBytes - at);
            // The valid length equals the run length, so the counts of all runs together cover the
            // same samples as the count of the whole block.
            runs.EqualizeRun(cut.data() + at, n, align, c.channels, c.sw, n, &runClips);
            at += n;
        }
        ASSERT_EQ(cut, whole) << "block " << block;
    }
    EXPECT_EQ(runClips.clipped, blockClips.clipped);
    EXPECT_EQ(runClips.peak, blockClips.peak);
    for (int b = 0; b < kBandCount; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            // Goes through both kinds of state by pointer to member, so the comparison is written
            // only once.
            for (auto state : {&BandMemory::parallelState, &BandMemory::seriesState}) {
                const BiquadState& x = (runs.memory(b).*state)[ch];
                const BiquadState& y = (blocks.memory(b).*state)[ch];
                EXPECT_TRUE(x.x0 == y.x0 && x.x1 == y.x1 && x.x2 == y.x2 && x.y0 == y.y0 &&
                            x.y1 == y.y1 && x.y2 == y.y2)
                    << "band " << b;
            }
        }
    }
}

// Returns switches with the test flow on; the arguments add its options. Cases that pass {}
// instead run the normal flow.
TestFlowSwitches Flow(bool abs = false, bool square = false, bool root = false) {
    return {true, abs, square, root};
}

// Each row follows the field order of ChainCase. The tables are reused with the test flow, where
// the types no longer choose a stage and only levels of 0 take a band out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChainMatchesStraightforward,
    ::testing::Values(
        ChainCase{"every_type_16_stereo", &kEveryType, 2, 2, {}, {0, 0}, false, 0},
        ChainCase{"every_type_16_mono", &kEveryType, 2, 1, {}, {0, 0}, false, -3},
        ChainCase{"every_type_24_stereo", &kEveryType, 3, 2, {}, {0, 0}, false, 2},
        ChainCase{"every_type_24_mono", &kEveryType, 3, 1, {}, {0, 0}, false, 0},
        ChainCase{"parallel_only_stereo", &kParallelOnly, 2, 2, {}, {0, 0}, false, 0},
        ChainCase{"series_only_stereo", &kSeriesOnly, 2, 2, {}, {0, 0}, false, 0},
        ChainCase{"series_only_mono_24", &kSeriesOnly, 3, 1, {}, {0, 0}, false, 0},
        ChainCase{"nine_parallel_stereo", &kNineParallel, 2, 2, {}, {0, 0}, false, 0},
        ChainCase{"nine_parallel_mono_24", &kNineParallel, 3, 1, {}, {0, 0}, false, 0},
        ChainCase{"nine_series_stereo", &kNineSeries, 2, 2, {}, {0, 0}, false, 0},
        ChainCase{"nine_series_mono", &kNineSeries, 2, 1, {}, {0, 0}, false, 0},
        ChainCase{"test_flow_nine_series", &kNineSeries, 3, 2, Flow(), {0.5f, 0.5f}, false, 0},
        ChainCase{"test_flow_mix", &kEveryType, 2, 2, Flow(), {0.5f, -0.75f}, false, 0},
        ChainCase{"test_flow_panel", &kEveryType, 2, 1, Flow(), {0.5f, -0.75f}, true, 0},
        ChainCase{"test_flow_abs", &kSeriesOnly, 3, 2, Flow(true), {1.0f, 0.25f}, false, 0},
        ChainCase{"test_flow_square_root",
                  &kEveryType,
                  2,
                  2,
                  Flow(false, true, true),
                  {0.3f, 0.0f},
                  false,
                  0},
        ChainCase{"test_flow_abs_root",
                  &kParallelOnly,
                  2,
                  1,
                  Flow(true, true, true),
                  {0.0f, 2.0f},
                  false,
                  -6}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// Runs one block through a fresh equalizer (or a bare chain) set up by the given function.
template <typename Target = Equalizer, typename SetUp>
std::vector<int32_t> Process(const std::vector<int32_t>& in, int bytes, int channels, SetUp setUp,
                             const TestFlowSwitches& sw = {}) {
    // Target can be a bare EqualizerChain, which lets a test install coefficients that the
    // Equalizer's own entry refuses. The state is fresh on each call, so results of two calls can
    // be compared directly.
    Target eq;
    setUp(eq);
    auto block = MakeBlock(in, bytes);
    eq.EqualizeBlock(block.data(), bytes * channels, channels, sw);
    return ReadBlock(block, bytes);
}

TEST(EqualizerChain, AllLevelsZeroIsBitIdentical) {
    for (int bytes : {2, 3}) {
        for (int channels : {1, 2}) {
            auto in = TestSignal(kEqualizerBlockBytes / bytes, bytes, 5, 1.0);
            for (auto& v : in) {
                // The upper 24-bit limit is the clip point, not the format's maximum: a sample
                // above 8388352 would be changed by the clip even with all bands off.
                v = std::clamp(v, bytes == 3 ? -8388608 : -32768, bytes == 3 ? 8388352 : 32767);
            }
            auto out = Process(in, bytes, channels, [](Equalizer& eq) {
                std::vector<BandSetup> bands = kEveryType;
                for (auto& b : bands) {
                    b.level = 0;
                }
                Configure(eq, bands);
            });
            EXPECT_EQ(out, in) << bytes << " bytes, " << channels << " channels";
        }
    }
}

// A settings file or a box may hold any int: past the limit the factors stay those of the
// limit, finite, and the chain's output stays sound (silence stays silence).
TEST(EqualizerChain, LevelsAndVolumesBeyondTheLimitActAsTheLimit) {
    const int lowest = std::numeric_limits<int>::min();
    const int highest = std::numeric_limits<int>::max();
    // The smallest int has no positive counterpart, so taking its magnitude before limiting it
    // would overflow. The value just past the limit checks the boundary itself.
    for (int level : {lowest, -kLevelLimitDb - 1}) {
        EXPECT_EQ(MixFactorFromLevel(level), MixFactorFromLevel(-kLevelLimitDb)) << level;
    }
    for (int level : {highest, kLevelLimitDb + 1}) {
        EXPECT_EQ(MixFactorFromLevel(level), MixFactorFromLevel(kLevelLimitDb)) << level;
    }
    // A factor of 1e10 corresponds to 200 dB, as 10^(200/20) = 1e10. The tolerance covers the 1
    // that is subtracted and the spacing of floats at this size, which is 1024.
    EXPECT_NEAR(MixFactorFromLevel(kLevelLimitDb), 1e10, 1e4);
    EXPECT_NEAR(MixFactorFromLevel(-kLevelLimitDb), -1e10, 1e4);

    // Silence exposes a factor that is not finite: infinity times 0 is NaN, which the clip would
    // turn into -32768.
    const std::vector<int32_t> silence(kEqualizerBlockBytes / 2, 0);
    for (int level : {lowest, highest}) {
        for (int volume : {lowest, highest}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", volume " << volume);
            const auto out = Process(silence, 2, 2, [&](Equalizer& eq) {
                Configure(eq, {{1, 0.0f, 1000.0f, 0.707f, 2, level}});
                eq.SetVolume(volume);
            });
            EXPECT_EQ(out, silence);
        }
    }
    Equalizer eq;
    eq.SetVolume(highest);
    // The stored volume and the factor derived from it differ here: only the factor is limited.
    EXPECT_EQ(eq.chain().volume(), highest) << "the box's value is kept";
    EXPECT_NEAR(eq.chain().volumeFactor(), 1e10f, 1e4f);
}

TEST(EqualizerChain, LowPassAtPlus6dBAddsLowPassedInput) {
    // The factor is 10^(|level|/20) - 1 with the sign of the level: 10^0.3 - 1 = 0.995262. Level
    // -6 therefore subtracts the same amount of filtered signal that level 6 adds; it is not
    // 10^(-0.3) - 1.
    EXPECT_NEAR(MixFactorFromLevel(6), 0.995262, 1e-6);
    EXPECT_NEAR(MixFactorFromLevel(-6), -0.995262, 1e-6);
    EXPECT_EQ(MixFactorFromLevel(0), 0.0f);
    auto in = TestSignal(kEqualizerBlockBytes / 2, 2, 9, 0.3);
    Equalizer eq;
    Configure(eq, {{1, 0.0f, 1000.0f, 0.707f, 2, 6}});
    auto block = MakeBlock(in, 2);
    eq.EqualizeBlock(block.data(), 4, 2, {});
    auto out = ReadBlock(block, 2);
    // The low pass in double precision on the band's coefficients, per channel.
    const BandCoefficients& b = eq.coefficients()[0];
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    double worst = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        // The samples are interleaved, so even positions belong to the left channel and odd ones
        // to the right, each with its own history.
        int c = i % 2;
        double y = b.num[0] * in[i] + b.num[1] * x1[c] + b.num[2] * x2[c] + b.den[1] * y1[c] +
                   b.den[2] * y2[c];
        x2[c] = x1[c];
        x1[c] = in[i];
        y2[c] = y1[c];
        y1[c] = y;
        worst = std::max(worst, std::fabs(out[i] - (in[i] + 0.995262 * y)));
    }
    // Dropping the fraction costs up to 1 step, and the extra 0.01 leaves room for the difference
    // between float and double arithmetic.
    EXPECT_LT(worst, 1.01);
}

// Any non-zero level switches a series band fully on; level 0 leaves it out.
TEST(EqualizerChain, SeriesBandsSwitchedByAnyNonZeroLevel) {
    auto in = TestSignal(kEqualizerBlockBytes / 2, 2, 3, 0.3);
    for (const int ftype : {FT_LOWSHELF, FT_PEAKING, FT_HIGHSHELF, FT_HPFBOOST}) {
        auto run = [&](int level) {
            return Process(in, 2, 2, [&](Equalizer& eq) {
                Configure(eq, {{ftype, 6.0f, 1500.0f, 0.707f, 2, level}});
            });
        };
        EXPECT_EQ(run(0), in) << ftype;
        auto on = run(1);
        EXPECT_NE(on, in) << ftype;
        // Neither the sign nor the size of the level changes the output. The strength of a shelf
        // or peak comes from the band's gain, 6 dB here.
        EXPECT_EQ(run(-1), on) << ftype;
        EXPECT_EQ(run(20), on) << ftype;
    }
}

TEST(EqualizerChain, MidBandPassAddsSameMidSignalToBothChannels) {
    int frames = kEqualizerBlockBytes / 4;
    auto tone = TestSignal(frames, 2, 4, 0.3);
    std::vector<int32_t> opposite(2 * frames), same(2 * frames);
    for (int n = 0; n < frames; ++n) {
        // Opposite channels make the average exactly 0 in each frame, so the band has nothing to
        // add and the output must equal the input bit for bit. With equal channels the average is
        // the tone itself.
        opposite[2 * n] = tone[n];
        opposite[2 * n + 1] = -tone[n];
        same[2 * n] = same[2 * n + 1] = tone[n];
    }
    auto setUp = [](Equalizer& eq) { Configure(eq, {{8, 0.0f, 500.0f, 1.0f, 2, 6}}); };
    EXPECT_EQ(Process(opposite, 2, 2, setUp), opposite);
    auto out = Process(same, 2, 2, setUp);
    EXPECT_NE(out, same);
    for (int n = 0; n < frames; ++n) {
        ASSERT_EQ(out[2 * n], out[2 * n + 1]) << n;
    }
}

TEST(EqualizerChain, TestFlowCases) {
    auto in = TestSignal(kEqualizerBlockBytes / 2, 2, 8, 0.3);
    // Nine bands at level 0 make each group pass its input through, so only the mix and the input
    // options can change the signal.
    std::vector<BandSetup> off(9, BandSetup{0, 0.0f, 1000.0f, 0.707f, 2, 0});
    // Bands 1 and 4 only, any types: the test flow ignores them.
    std::vector<BandSetup> oneAndFour = off;
    // One active band in the first group and one in the second, so the first mix has a filtered
    // and an unfiltered path to add.
    oneAndFour[0] = {1, 0.0f, 2000.0f, 0.707f, 2, 3};
    oneAndFour[3] = {2, 0.0f, 300.0f, 0.707f, 1, -2};

    auto doubled = in, magnitude = in;
    for (size_t i = 0; i < in.size(); ++i) {
        // With MIX2 = 1 and an idle last group, t = 1 * t + w is twice the input. At amplitude 0.3
        // that stays below 19661, so the clamp does not act on this signal.
        doubled[i] = std::clamp(2 * in[i], -32768, 32767);
        magnitude[i] = std::abs(in[i]);
    }
    struct Case {
        const char* name;
        const std::vector<BandSetup>* bands;
        std::array<float, 2> mix;
        bool panel;
        TestFlowSwitches sw;
        const std::vector<int32_t>* expected;
        // The square and root steps need 1: the product of the roots can land just under the true
        // value, and truncation then turns 99.9999 into 99.
        int tolerance;
    } cases[] = {
        {"all off", &off, {0, 0}, false, Flow(), &in, 0},
        {"all off, panel", &off, {0, 0}, true, Flow(), &in, 0},
        {"MIX2 doubles", &off, {0, 1}, false, Flow(), &doubled, 0},
        {"MIX2 skipped with panel", &off, {0, 1}, true, Flow(), &in, 0},
        {"absolute value", &off, {0, 0}, false, Flow(true), &magnitude, 0},
        {"square then root", &off, {0, 0}, false, Flow(false, true, true), &magnitude, 1},
        {"options act with panel on", &off, {0, 0}, true, Flow(false, true, true), &magnitude, 1},
    };
    for (const Case& c : cases) {
        auto out = Process(
            in, 2, 2,
            [&](Equalizer& eq) {
                Configure(eq, *c.bands);
                eq.SetMix(c.mix);
                eq.SetTestFlowPanel(c.panel);
            },
            c.sw);
        int worst = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            worst = std::max(worst, std::abs(out[i] - (*c.expected)[i]));
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }

    // B4(B1(v)) + B1(v) with MIX1 = 1, MIX2 = 0, in double on the bands' coefficients.
    Equalizer eq;
    Configure(eq, oneAndFour);
    eq.SetMix({1.0f, 0.0f});
    auto block = MakeBlock(in, 2);
    eq.EqualizeBlock(block.data(), 4, 2, Flow());
    auto out = ReadBlock(block, 2);
    // The same recursion as the model's Step, but in double precision and with one history per
    // channel. It serves as the outside reference for the two bands.
    struct Section {
        const BandCoefficients& b;
        double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
        double Step(int c, double x) {
            double y = b.num[0] * x + b.num[1] * x1[c] + b.num[2] * x2[c] + b.den[1] * y1[c] +
                       b.den[2] * y2[c];
            x2[c] = x1[c];
            x1[c] = x;
            y2[c] = y1[c];
            y1[c] = y;
            return y;
        }
    } b1{eq.coefficients()[0]}, b4{eq.coefficients()[3]};
    double worst = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        double u = b1.Step(i % 2, in[i]);
        // Band 1's output u feeds band 4 and is also added unfiltered, as the first mix does with
        // factor 1. The levels 3 and -2 do not appear, since they only switch the bands on.
        worst = std::max(worst, std::fabs(out[i] - (b4.Step(i % 2, u) + u)));
    }
    EXPECT_LT(worst, 1.01);
}

TEST(EqualizerChain, TwentyFourBitClipsAtTheSixteenBitScale) {
    // 8388353 / 256 is 32767.004 and clips to 32767, which returns as 8388352. The negative end
    // needs no clipping, as -8388608 / 256 is exactly -32768. The small values show that unclipped
    // 24-bit samples survive the conversion both ways.
    std::vector<int32_t> in = {8388352, 8388353, 8388607, -8388608, -8388607, 123456, -1};
    // EqualizeBlock works on a whole block, so the few crafted samples are followed by silence.
    in.resize(kEqualizerBlockBytes / 3, 0);
    auto out = Process(in, 3, 2, [](Equalizer&) {});
    std::vector<int32_t> expected = {8388352, 8388352, 8388352, -8388608, -8388607, 123456, -1};
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 7), expected);
}

TEST(EqualizerChain, VolumeBoostClipsAndTruncates) {
    std::vector<int32_t> in = {32767, -32768, 20000, -20000, 100, -100, 0};
    in.resize(kEqualizerBlockBytes / 2, 0);
    auto out = Process(in, 2, 2, [](Equalizer& eq) { eq.SetVolume(6); });
    // The factor is 1.99526: 20000 becomes 39905 and clips, while 100 becomes 199.526 and is cut
    // to 199. The negative side gives -199, not -200, which shows truncation towards zero.
    std::vector<int32_t> expected = {32767, -32768, 32767, -32768, 199, -199, 0};
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 7), expected);
}

// The count takes exactly the samples the clip changes, in the valid part of the block only,
// and the peak before the clip.
TEST(EqualizerChain, ClipCountTakesTheSamplesTheClipChanges) {
    struct Case {
        int bytes;
        int volume;
        std::vector<int32_t> samples;
        // Counted in samples over both channels and turned into bytes for the call below.
        int validSamples;
        int64_t clipped;
        // Taken before the clip, so it can be above 0: 16500 * 1.99526 = 32922 is slightly more
        // than 32768.
        double peakDbfs;
    };
    // At +6 dB (x1.99526): 16500 -> 32922 clips, 16400 -> 32722 does not, -16500 clips,
    // -16423 -> -32768.3 clips; 24-bit samples are on the 16-bit scale (/256).
    const Case cases[] = {
        {2, 0, {32767, -32768, 100}, 3, 0, 20 * std::log10(32768 / 32768.0)},
        {2, 6, {16500, 16400, -16500, -16423, 5}, 5, 3, 20 * std::log10(16500 * 1.9952623 / 32768)},
        // The last two clipping samples lie beyond the valid bytes, as after a short last fill.
        {2, 6, {16500, 16400, 5, 16500, -16500}, 3, 1, 20 * std::log10(16500 * 1.9952623 / 32768)},
        // 8388353 / 256 = 32767.004 clips; -8388608 / 256 = -32768 is full scale, unclipped.
        {3, 0, {8388352, 8388353, -8388608, 256}, 4, 1, 0.0},
        {2, 0, {}, 0, 0, -INFINITY},
        // A block the chain leaves as it is: the peak of the valid samples, more than one
        // vector of them, negative or not.
        {2,
         0,
         {0, 9, 0, 0, 0, -30500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 29000, 31000},
         18,
         0,
         20 * std::log10(30500 / 32768.0)},
        {2,
         0,
         {0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 3, -29000, 1200, 31000},
         19,
         0,
         20 * std::log10(29000 / 32768.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes, volume " << c.volume << ", "
                                          << c.samples.size() << " samples");
        Equalizer eq;
        eq.SetVolume(c.volume);
        std::vector<int32_t> samples = c.samples;
        // Beyond the crafted samples the block is silent, so only they can clip.
        auto block = MakeBlock(samples, c.bytes);
        ClipCount clips;
        eq.EqualizeBlock(block.data(), 2 * c.bytes, 2, {}, c.validSamples * c.bytes, &clips);
        EXPECT_EQ(clips.clipped, c.clipped);
        // The difference of two infinities is NaN, which no tolerance can accept, so a peak of
        // minus infinity is checked by kind and sign.
        if (std::isinf(c.peakDbfs)) {
            EXPECT_TRUE(std::isinf(clips.PeakDbfs()) && clips.PeakDbfs() < 0);
        } else {
            EXPECT_NEAR(clips.PeakDbfs(), c.peakDbfs, 1e-4);
        }
    }
}

// Counts add up over blocks; a value that is not a number is a clipped sample; the text.
TEST(EqualizerChain, ClipCountAddsUpOverBlocksAndCountsNotANumber) {
    Equalizer eq;
    eq.SetVolume(6);
    ClipCount clips;
    for (int i = 0; i < 3; ++i) {
        auto block = FilledBlock(20000, 2);
        eq.EqualizeBlock(block.data(), 4, 2, {}, kEqualizerBlockBytes, &clips);
    }
    // 20000 * 1.99526 = 39905 clips in each sample. Three blocks of 36864 samples make the 110592
    // in the text, and 20 * log10(39905 / 32768) gives the peak of 1.7 dB.
    EXPECT_EQ(clips.clipped, 3 * kEqualizerBlockBytes / 2);
    EXPECT_EQ(clips.Text(), "clipped 110592 samples, peak +1.7 dBFS");

    EqualizerChain broken;
    // A NaN numerator makes each output of band 0 NaN whatever the input is, and the sum carries
    // it into the clip.
    broken.SetCoefficients(0, {.num = {std::nanf(""), 0, 0}, .den = {1, 0, 0}});
    broken.SetType(0, FT_USER);
    broken.SetLevel(0, 3);
    ClipCount nan;
    auto block = FilledBlock(100, 2);
    broken.EqualizeBlock(block.data(), 4, 2, {}, 400, &nan);
    // 400 valid bytes hold 200 samples of 2 bytes, and each one counts as clipped.
    EXPECT_EQ(nan.clipped, 200);
    EXPECT_EQ(ClipCount{}.Text(), "clipped 0 samples, peak -inf dBFS");
}

TEST(EqualizerChain, NotANumberBecomesMinimumAndUnstableBandSaturates) {
    auto in = TestSignal(kEqualizerBlockBytes / 2, 2, 1, 0.2);
    auto refused = Process(in, 2, 2, [](Equalizer& eq) {
        EXPECT_FALSE(eq.SetUserCoefficients(0, 0, 0, std::nan(""), 0, 0));
        eq.SetLevel(0, 3);
    });
    // A non-zero level must have no effect after the refusal: band 0 has received no section and
    // adds nothing.
    EXPECT_EQ(refused, in);
    // The user entry refuses such a section; the chain still clips what it is given.
    auto nan = Process<EqualizerChain>(in, 2, 2, [](EqualizerChain& chain) {
        chain.SetCoefficients(0, {.num = {std::nanf(""), 0, 0}, .den = {1, 0, 0}});
        chain.SetType(0, FT_USER);
        chain.SetLevel(0, 3);
    });
    // Both channels run the band on their own samples, so the minimum is expected at each position
    // from the first one on.
    EXPECT_EQ(nan, std::vector<int32_t>(in.size(), -32768));

    for (int bytes : {2, 3}) {
        auto loud = Process<EqualizerChain>(
            TestSignal(kEqualizerBlockBytes / bytes, bytes, 1, 0.2), bytes, 2,
            [](EqualizerChain& chain) {
                // The designs and the user entry refuse such a section; the chain still clips
                // what it is given.
                chain.SetCoefficients(0, {.num = {1, 0, 0}, .den = {1, 2.5f, 0}});
                chain.SetType(0, FT_USER);
                chain.SetLevel(0, 1);
            });
        int top = bytes == 3 ? 8388352 : 32767;
        int bottom = bytes == 3 ? -8388608 : -32768;
        // With den[1] = 2.5 each output is at least roughly 2.5 times the one before, so the
        // signal leaves the float range within about a hundred frames. After that 0 times infinity
        // gives NaN, and the clip maps it to the minimum. By the end of the block only the two
        // limits may appear.
        for (size_t i = loud.size() - 100; i < loud.size(); ++i) {
            EXPECT_TRUE(loud[i] == top || loud[i] == bottom) << loud[i];
        }
    }
}

// Mono runs channel 0's states only, as the left channel of a stereo block would.
TEST(EqualizerChain, MonoBlockIsOneChannelOfConsecutiveSamples) {
    int samples = kEqualizerBlockBytes / 2;
    auto mono = TestSignal(samples, 2, 6, 0.3);
    Equalizer monoEq, stereoEq;
    Configure(monoEq, kSeriesOnly);
    Configure(stereoEq, kSeriesOnly);
    auto monoBlock = MakeBlock(mono, 2);
    monoEq.EqualizeBlock(monoBlock.data(), 2, 1, {});
    auto monoOut = ReadBlock(monoBlock, 2);
    for (int half = 0; half < 2; ++half) {
        std::vector<int32_t> stereo(samples);
        for (int n = 0; n < samples / 2; ++n) {
            // The left channel carries the mono stream in two halves. The stereo equalizer keeps
            // its states between the two blocks, so the second half continues where the first
            // ended.
            stereo[2 * n] = mono[half * samples / 2 + n];
            // A constant unlike the left signal, so anything leaking from the right channel would
            // show in the comparison.
            stereo[2 * n + 1] = 1000;
        }
        auto block = MakeBlock(stereo, 2);
        stereoEq.EqualizeBlock(block.data(), 4, 2, {});
        auto out = ReadBlock(block, 2);
        for (int n = 0; n < samples / 2; ++n) {
            ASSERT_EQ(out[2 * n], monoOut[half * samples / 2 + n]) << n;
        }
    }
    for (int b = 0; b < kBandCount; ++b) {
        EXPECT_EQ(monoEq.chain().memory(b).seriesState[1].y1, 0.0f);
    }
}

TEST(EqualizerChain, SampleWidthFollowsTheHeader) {
    // Only the headers whose block size divided by the channel count is 3 select 24-bit samples.
    // The others fall back to 16 bits, including 4 bytes for one channel and a channel count of 0,
    // which must not lead to a division by zero.
    struct Case {
        int nBlockAlign, nChannels;
        int bytes;
    } cases[] = {{4, 2, 2}, {6, 2, 3}, {3, 1, 3}, {4, 1, 2}, {1, 1, 2}, {4, 0, 2}};
    for (const Case& c : cases) {
        EqualizerChain chain;
        chain.SetVolume(-6);
        auto block = FilledBlock(1000, c.bytes);
        for (int pass = 0; pass < 3; ++pass) {
            chain.EqualizeBlock(block.data(), c.nBlockAlign, c.nChannels, {});
        }
        // Three passes at -6 dB, in the width the chain took.
        auto out = ReadBlock(block, c.bytes);
        // The block holds one constant value, so its first and last samples must stay equal. A
        // part of the block skipped or read in another width would break this.
        EXPECT_EQ(out.front(), out.back());
        // Three times -6 dB is 10^(-0.9) = 0.1259. Each pass truncates, 1000 to 501 to 251 to 125,
        // so the result lies slightly under 125.9 and needs the tolerance.
        EXPECT_NEAR(out.back(), 1000 * std::pow(10.0, -0.9), 2.0) << c.nBlockAlign;
    }
}

// Bands switched on and off between blocks, against the order that runs every band all the
// time: a band the chain leaves idle must hold the memory running it would have given.
TEST(EqualizerChain, BandsSwitchedMidStreamMatchStraightforward) {
    struct SwitchCase {
        const char* name;
        std::vector<BandSetup> start;
        int channels;
        // Applied before each block (0 included).
        std::function<void(Equalizer&, int block)> change;
    };
    // Changes the type alone and leaves the coefficients as they are, so a band can change stage
    // while still running its earlier filter.
    const auto retype = [](Equalizer& eq, int band, int ftype) {
        EqBand b = eq.bands()[band];
        b.ftype = ftype;
        eq.StoreBand(band, b);
    };
    // Goes through SetBand, which designs new coefficients for the type and frequency.
    const auto redesign = [](Equalizer& eq, int band, int ftype, float frequency) {
        EqBand b = eq.bands()[band];
        b.ftype = ftype;
        b.frequency = frequency;
        eq.SetBand(band, b);
    };
    const std::vector<BandSetup> lowPassSilent = {{1, 0.0f, 700.0f, 0.707f, 2, 0},
                                                  {5, 4.0f, 2000.0f, 1.0f, 2, 1}};
    // As a default settings file leaves them: type 0, zero coefficients; band 3 holds a
    // band-pass design under type 0.
    const std::vector<BandSetup> defaultBands = {{0, 0.0f, 1000.0f, 0.707f, 2, 5},
                                                 {0, 0.0f, 1000.0f, 0.707f, 2, 0},
                                                 {8, 0.0f, 1000.0f, 0.707f, 2, 3},
                                                 {4, 3.0f, 150.0f, 0.707f, 2, 1}};
    const std::vector<BandSetup> fiveParallel = {{1, 0.0f, 700.0f, 0.707f, 2, 2},
                                                 {2, 0.0f, 3000.0f, 0.707f, 2, 3},
                                                 {3, 0.0f, 1200.0f, 1.0f, 2, -2},
                                                 {9, 0.0f, 300.0f, 0.707f, 2, 1},
                                                 {8, 0.0f, 500.0f, 1.0f, 2, 2}};
    const SwitchCase cases[] = {
        // Lanes side by side that start a block with different last inputs: a band switched to
        // (L+R)/2 keeps those of its own channel, a band back from the series stage zeros.
        {"lanes_with_different_last_inputs", fiveParallel, 2,
         [&](Equalizer& eq, int block) {
             if (block == 1) {
                 retype(eq, 3, FT_LOWSHELF);
             }
             if (block == 2) {
                 retype(eq, 1, FT_LR2MIXBPF);
                 retype(eq, 3, FT_APF);
             }
         }},
        {"level_0_to_3_without_redesign", lowPassSilent, 2,
         [](Equalizer& eq, int block) { eq.SetLevel(0, block == 2 ? 3 : 0); }},
        {"idle_bands_designed_mid_stream", defaultBands, 2,
         [&](Equalizer& eq, int block) {
             // Band 2 is set up as a band-pass first and only then loses its type, which leaves a
             // design behind in an untyped band.
             if (block == 0) {
                 retype(eq, 2, FT_NON);
             }
             if (block == 2) {
                 redesign(eq, 0, FT_LPF, 900.0f);
                 redesign(eq, 2, FT_BPF, 500.0f);
                 retype(eq, 2, FT_NON);
             }
         }},
        {"idle_band_designed_mono", defaultBands, 1,
         [&](Equalizer& eq, int block) {
             if (block == 0) {
                 retype(eq, 2, FT_NON);
             }
             if (block == 1) {
                 redesign(eq, 1, FT_HPF, 3000.0f);
                 eq.SetLevel(1, -4);
             }
         }},
        {"numerator_zeroed_with_memory", lowPassSilent, 2,
         [](Equalizer& eq, int block) {
             eq.SetLevel(0, 2);
             // With a zero numerator the section no longer hears its input, but y1 and y2 still
             // feed back and the filter rings on. A chain that judged it idle by the numerator
             // alone would cut this tail off.
             if (block == 2) {
                 const BandCoefficients c = eq.coefficients()[0];
                 eq.SetBandCoefficients(0, {c.den[0], c.den[1], c.den[2]}, {0.0, 0.0, 0.0});
             }
         }},
        {"band_between_parallel_and_series", lowPassSilent, 2,
         [&](Equalizer& eq, int block) {
             // Band 0 moves to the series stage for block 2 only and must come back in block 3
             // with an empty parallel history. Band 1 is off during block 1, so its series state
             // starts from zeros in block 2.
             eq.SetLevel(0, 2);
             retype(eq, 0, block == 2 ? FT_LOWSHELF : FT_LPF);
             eq.SetLevel(1, block == 1 ? 0 : 1);
         }},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Equalizer eq;
        Configure(eq, c.start);
        // Created once per case and not per block, so its memories live through all four blocks
        // just as the chain's do.
        StraightforwardChain ref;
        for (int block = 0; block < 4; ++block) {
            c.change(eq, block);
            // Copied after the change and before the block, while the model's memory is left
            // alone: a new setting must act on the history already gathered.
            ref.bands = eq.bands();
            for (int b = 0; b < kBandCount; ++b) {
                ref.mixFactor[b] = eq.chain().mixFactor(b);
            }
            ref.coefficients = eq.coefficients();
            auto in = TestSignal(kEqualizerBlockBytes / 2, 2, 40 + block, 0.5);
            auto bytes = MakeBlock(in, 2);
            eq.EqualizeBlock(bytes.data(), 2 * c.channels, c.channels, {});
            EXPECT_EQ(ReadBlock(bytes, 2),
                      FromFloats(ref.Block(ToFloats(in, 2), c.channels, {}), 2))
                << "block " << block;
        }
        for (int b = 0; b < kBandCount; ++b) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const BiquadState& got = eq.chain().memory(b).parallelState[ch];
                const BiquadState& want = ref.memory[b].parallelState[ch];
                // Only the values that reach the next sample are compared. Step writes x0 and y0
                // before anything reads them, so they carry no history.
                EXPECT_EQ(got.x1, want.x1) << "band " << b;
                EXPECT_EQ(got.x2, want.x2) << "band " << b;
                EXPECT_EQ(got.y1, want.y1) << "band " << b;
                EXPECT_EQ(got.y2, want.y2) << "band " << b;
            }
        }
    }
}

TEST(EqualizerChain, ResetEqualizerStatesStartsAfresh) {
    auto in = TestSignal(kEqualizerBlockBytes / 2, 2, 2, 0.3);
    Equalizer eq;
    Configure(eq, kEveryType);
    auto first = MakeBlock(in, 2);
    eq.EqualizeBlock(first.data(), 4, 2, {});
    auto second = MakeBlock(in, 2);
    eq.EqualizeBlock(second.data(), 4, 2, {});
    // Shows that the states do affect the output. Without this, the last check could pass even if
    // the reset did nothing.
    EXPECT_NE(first, second);
    eq.ResetEqualizerStates();
    auto again = MakeBlock(in, 2);
    eq.EqualizeBlock(again.data(), 4, 2, {});
    EXPECT_EQ(again, first);
}

} // namespace
} // namespace korvel
