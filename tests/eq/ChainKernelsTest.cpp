/*
 * Runs two equalizers built from the same seed side by side, one on the SSE2 kernels and one on
 * the AVX2 kernels, and compares them after each block by output bytes, clip counts and band
 * memories. RandomChain draws its set-up, its changes and its input from one generator, so two
 * copies stay comparable only while both get the same calls in the same order. The kernel path is
 * not part of an equalizer: it is switched just before each EqualizeBlock call. A separate test
 * ties the path in force to KORVEL_SIMD.
 */
#include "eq/ChainKernels.h"

#include "BlockSamples.h"
#include "eq/Equalizer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace korvel {
namespace {

using chain::KernelPath;

// The path KORVEL_SIMD names is the one the chain runs: otherwise the test runs forced onto
// each path would all test the same one.
TEST(ChainKernels, PathFollowsKorvelSimd) {
    const char* asked = std::getenv("KORVEL_SIMD");
    const bool avx2 = chain::KernelPathSupported(KernelPath::Avx2);
    // Only the exact value "sse2" changes this expectation. Unset or any other value means AVX2
    // where the processor has it, otherwise SSE2.
    KernelPath expected = avx2 ? KernelPath::Avx2 : KernelPath::Sse2;
    if (asked && std::strcmp(asked, "sse2") == 0) {
        expected = KernelPath::Sse2;
    }
    EXPECT_EQ(chain::ActiveKernelPath(), expected) << (asked ? asked : "(unset)");
    EXPECT_TRUE(chain::KernelPathSupported(KernelPath::Sse2));
}

// Random set-ups of every type, level, flow and format, changed between blocks.
class RandomChain {
public:
    explicit RandomChain(unsigned seed) : rng_(seed) {
        for (int b = 0; b < kBandCount; ++b) {
            Redesign(b);
            eq.SetLevel(b, Level());
        }
        bytes = Pick(2) ? 3 : 2;
        channels = Pick(4) == 0 ? 1 : 2;
        if (Pick(4) == 0) {
            sw = {true, Pick(3) == 0, Pick(3) == 0, Pick(3) == 0};
        }
        eq.SetMix({Uniform(-1.5, 1.5), Uniform(-1.5, 1.5)});
        eq.SetTestFlowPanel(Pick(4) == 0);
        // Pick(17) gives 0 to 16, so the volume runs from -10 to 6.
        eq.SetVolume(static_cast<int>(Pick(17)) - 10);
    }

    // One of the changes a user makes between blocks.
    void Change() {
        const int b = static_cast<int>(Pick(kBandCount));
        switch (Pick(4)) {
        case 0:
            // Half the draws force level 0, which Level() alone would give only once in 25.
            eq.SetLevel(b, Pick(2) ? 0 : Level());
            break;
        case 1:
            Redesign(b);
            break;
        case 2: {
            EqBand band = eq.bands()[b];
            band.ftype = FT_NON;
            eq.StoreBand(b, band);
            break;
        }
        default:
            // Flips the flow on an equalizer that has already run blocks, so the next block starts
            // from the memories the other flow left.
            sw.testFlow = !sw.testFlow;
            break;
        }
    }

    std::vector<uint8_t> Block(int index) {
        const double full = bytes == 3 ? 8388607.0 : 32767.0;
        // Every fourth block loud enough to clip.
        const double amplitude = index % 4 == 3 ? 1.5 : 0.4;
        std::vector<int32_t> s(kEqualizerBlockBytes / bytes);
        for (size_t i = 0; i < s.size(); ++i) {
            const double v = amplitude * (0.6 * std::sin(i * 0.011) + Uniform(-0.4, 0.4));
            // Limited before the cast because MakeBlock keeps only the low bytes: at 16 bits a
            // loud 1.5 * 32767 = 49150 would wrap to a negative sample instead of sitting at full
            // scale.
            s[i] = static_cast<int32_t>(std::fmax(-full - 1, std::fmin(full, v * full)));
        }
        return test::MakeBlock(s, bytes);
    }

    Equalizer eq;
    TestFlowSwitches sw;
    int bytes = 2;
    int channels = 2;

private:
    unsigned Pick(unsigned n) { return rng_() % n; }
    float Uniform(double lo, double hi) {
        return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng_));
    }
    int Level() { return static_cast<int>(Pick(25)) - 12; }

    void Redesign(int b) {
        EqBand band = eq.bands()[b];
        // Spread evenly over the logarithm, from 20 Hz to 20 kHz: a draw of 0.5 gives about 632
        // Hz.
        band.frequency = 20.0f * std::pow(1000.0f, Uniform(0.0, 1.0));
        band.gain = Uniform(-12.0, 12.0);
        band.q = Uniform(0.3, 4.0);
        band.order = Pick(2) ? 2 : 1;
        band.ftype = static_cast<int>(Pick(12));
        if (band.ftype == FT_USER) {
            eq.StoreBand(b, band);
            // Refused (and left as it was) when unstable.
            eq.SetUserCoefficients(b, Uniform(-1.9, 1.9), Uniform(-0.95, 0.95), Uniform(-1, 1),
                                   Uniform(-1, 1), Uniform(-1, 1));
        } else {
            // A type without a design keeps the coefficients the band had.
            eq.SetBand(b, band);
        }
    }

    std::mt19937 rng_;
};

// Compares bytes rather than values, so -0.0 and 0.0 count as different though == would call them
// equal.
bool SameBits(const BandMemory& a, const BandMemory& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Both paths over the same random set-ups and changes: the same output bytes, clip counts and
// memories, bit for bit.
TEST(ChainKernels, BothPathsGiveTheSameBits) {
    if (!chain::KernelPathSupported(KernelPath::Avx2)) {
        GTEST_SKIP() << "this processor has no AVX2: only the SSE2 path can run";
    }
    const KernelPath active = chain::ActiveKernelPath();
    for (unsigned seed = 1; seed <= 60; ++seed) {
        RandomChain sse2(seed), avx2(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + (sse2.sw.testFlow ? " test flow" : "") +
                     " bytes " + std::to_string(sse2.bytes) + " channels " +
                     std::to_string(sse2.channels));
        for (int block = 0; block < 6; ++block) {
            // Block 0 runs the set-up as drawn. Later blocks come after one change each, applied
            // to both copies so that their generators stay in step.
            if (block > 0) {
                sse2.Change();
                avx2.Change();
            }
            std::vector<uint8_t> a = sse2.Block(block), b = avx2.Block(block);
            ClipCount clipsA, clipsB;
            // Frames here are 2, 3, 4 or 6 bytes and 7 is a multiple of none of them, so the valid
            // length shifts against the frame boundaries from block to block.
            const int valid = kEqualizerBlockBytes - 7 * block;
            const int align = sse2.bytes * sse2.channels;
            chain::UseKernelPath(KernelPath::Sse2);
            sse2.eq.EqualizeBlock(a.data(), align, sse2.channels, sse2.sw, valid, &clipsA);
            chain::UseKernelPath(KernelPath::Avx2);
            avx2.eq.EqualizeBlock(b.data(), align, avx2.channels, avx2.sw, valid, &clipsB);
            ASSERT_EQ(a, b) << "block " << block;
            EXPECT_EQ(clipsA.clipped, clipsB.clipped) << "block " << block;
            EXPECT_EQ(std::memcmp(&clipsA.peak, &clipsB.peak, sizeof(float)), 0);
            for (int band = 0; band < kBandCount; ++band) {
                EXPECT_TRUE(SameBits(sse2.eq.chain().memory(band), avx2.eq.chain().memory(band)))
                    << "block " << block << " band " << band;
            }
        }
    }
    // PathFollowsKorvelSimd reads this same setting, so the path found on entry is put back.
    chain::UseKernelPath(active);
}

} // namespace
} // namespace korvel
