// The equalizer's own rules: when stored settings take effect, and what the reset leaves.
#include "eq/Equalizer.h"

#include "BlockSamples.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

EqBand Band(int ftype, float gain, float frequency, float q, int order = 2, int level = 0) {
    EqBand b;
    b.ftype = ftype;
    b.gain = gain;
    b.frequency = frequency;
    b.q = q;
    b.order = order;
    b.level = level;
    return b;
}

// A stored band's type takes effect at once; its design parameters wait for its design and its
// level for the levels to be applied.
TEST(Equalizer, StoredSettingsTakeEffectWhenDesignedOrApplied) {
    const EqBand peaking = Band(FT_PEAKING, 6.0f, 1000.0f, 1.0f, 2, 3);
    const BandDesign d = *DesignSection(FT_PEAKING, 6.0, 1000.0, 1.0, 2, 44100);
    Equalizer eq;
    eq.StoreBand(0, peaking);
    EXPECT_EQ(eq.chain().stage(0), BandStage::Series);
    EXPECT_EQ(eq.coefficients()[0].num, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(eq.chain().mixFactor(0), 0.0f);

    eq.DesignBand(0);
    EXPECT_EQ(eq.coefficients()[0].num, d.coefficients.num);
    EXPECT_EQ(eq.coefficients()[0].den, d.coefficients.den);
    EXPECT_EQ(eq.chain().mixFactor(0), 0.0f);
    eq.ApplyLevels();
    EXPECT_EQ(eq.chain().mixFactor(0), MixFactorFromLevel(3));

    Equalizer set;
    set.SetBand(0, peaking);
    EXPECT_EQ(set.coefficients()[0].num, d.coefficients.num);
    EXPECT_EQ(set.coefficients()[0].den, d.coefficients.den);
    EXPECT_NE(set.Response().cell[50][0].dB, 0.0f);
}

// The reset command: every band NON with a new band's settings and the unit section, levels,
// mix values and volume 0, the table cleared; the memories and the order setting stay.
TEST(Equalizer, ResetLeavesNeutralBandsAndKeepsTheMemories) {
    Equalizer eq;
    eq.SetBand(0, Band(FT_LPF, 3.0f, 2000.0f, 0.5f, 1));
    eq.SetLevel(0, 6);
    eq.SetBand(1, Band(FT_HIGHSHELF, 6.0f, 30000.0f, 0.707f)); // bypassed at 44.1 kHz
    eq.SetLevel(1, 2);
    eq.SetMix({0.5f, -0.25f});
    eq.SetVolume(-6);
    eq.SetOrderSetting(1);
    eq.ComputeChainResponse(false);
    auto block = test::FilledBlock(1000, 2);
    eq.EqualizeBlock(block.data(), 4, 2, {});
    const BiquadState memory = eq.chain().memory(0).parallelState[0];
    ASSERT_NE(memory.y1, 0.0f);
    ASSERT_TRUE(eq.coefficients()[1].bypassed);

    eq.Reset();

    for (int n = 0; n < kBandCount; ++n) {
        const EqBand& b = eq.bands()[n];
        EXPECT_EQ(b.ftype, FT_NON) << n;
        EXPECT_EQ(b.gain, 0.0f) << n;
        EXPECT_EQ(b.frequency, 1000.0f) << n;
        EXPECT_EQ(b.q, 0.707f) << n;
        EXPECT_EQ(b.order, 2) << n;
        EXPECT_EQ(b.level, 0) << n;
        EXPECT_EQ(eq.chain().mixFactor(n), 0.0f) << n;
        EXPECT_EQ(eq.chain().stage(n), BandStage::Parallel) << n;
        const BandCoefficients& c = eq.coefficients()[n];
        EXPECT_EQ(c.num, (std::array<float, 3>{1, 0, 0})) << n;
        EXPECT_EQ(c.den, (std::array<float, 3>{1, 0, 0})) << n;
        EXPECT_FALSE(c.bypassed) << n;
    }
    for (const auto& row : eq.Response().cell) {
        for (const ResponsePoint& p : row) {
            EXPECT_EQ(p.re, 1.0);
            EXPECT_EQ(p.im, 0.0);
            EXPECT_EQ(p.dB, 0.0f);
            EXPECT_EQ(p.phase, 0.0f);
        }
    }
    EXPECT_EQ(eq.chain().mix(), (std::array<float, 2>{0, 0}));
    EXPECT_EQ(eq.chain().volume(), 0);
    EXPECT_EQ(eq.chain().volumeFactor(), 1.0f);
    EXPECT_EQ(eq.chain().memory(0).parallelState[0].y1, memory.y1);
    EXPECT_EQ(eq.chain().memory(0).parallelState[0].x1, memory.x1);
    EXPECT_EQ(eq.OrderSetting(), 1);
}

} // namespace
} // namespace korvel
