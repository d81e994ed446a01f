/*
 * Designs filter bands and checks their coefficients, plotted response and log text against
 * reference numbers, against identities such as a cut undoing a boost, or against a second design
 * reached by another route. Most cases set a band on an equalizer whose log is captured, then read
 * the coefficients and the band's response column, which are ready as soon as the call returns.
 * Cases that need extreme rates or unrounded doubles call DesignSection or BandResponse directly.
 * The stored den[1] and den[2] have the opposite sign to the textbook form, which explains the
 * minus signs in the comparisons. A new equalizer runs at 44100 Hz.
 */
#include "eq/BandDesign.h"

#include "eq/Complex.h"
#include "eq/Equalizer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvel {
namespace {

// The log callback points back at this object, so it must not be copied or moved. lines is
// declared before eq so that it exists whenever eq logs.
struct LoggedEqualizer {
    std::vector<std::string> lines;
    Equalizer eq{[this](const std::string& s) { lines.push_back(s); }};

    // Type codes 1 to 6, 9 and 10 are also the design types.
    void Design(int band, int ftype, float gain, float frequency, float q, int order) {
        EqBand b;
        b.ftype = ftype;
        b.gain = gain;
        b.frequency = frequency;
        b.q = q;
        b.order = order;
        eq.SetBand(band, b);
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const auto& l : lines) {
            // Compares whole lines, so an expected count of 1 also rules out the same message
            // being logged twice.
            n += l == line;
        }
        return n;
    }
};

TEST(BandDesign, LowPassAt1000HzMatchesPublishedValues) {
    LoggedEqualizer t;
    t.Design(0, 1, 0.0f, 1000.0f, 0.707f, 2);
    const BandCoefficients& b = t.eq.coefficients()[0];
    // The numbers can be checked by hand: the numerator sums to 0.0184157, and so does 1 -
    // 1.7990717 + 0.8174874, which gives a gain of 1 at 0 Hz.
    EXPECT_NEAR(b.num[0], 0.0046039, 1e-7);
    EXPECT_NEAR(b.num[1], 0.0092079, 1e-7);
    EXPECT_NEAR(b.num[2], 0.0046039, 1e-7);
    EXPECT_EQ(b.den[0], 1.0f);
    EXPECT_NEAR(b.den[1], 1.7990717, 1e-6);
    EXPECT_NEAR(b.den[2], -0.8174874, 1e-6);

    // Row 66 is 2000 Hz, an octave above the corner, where a second-order low-pass is down by
    // about 12 dB. Rows 0 and 99 are the ends of the plot, 20 Hz and 20 kHz.
    struct Cell {
        int row;
        double dB, phase;
    } cells[] = {{0, 0.0, -1.6}, {66, -12.4, -136.9}, {99, -79.2, -179.1}};
    for (const Cell& c : cells) {
        const ResponsePoint& p = t.eq.Response().cell[c.row][0];
        EXPECT_NEAR(p.dB, c.dB, 0.05) << "row " << c.row;
        EXPECT_NEAR(p.phase, c.phase, 0.05) << "row " << c.row;
    }
    // The other columns stay cleared.
    EXPECT_EQ(t.eq.Response().cell[66][1].re, 1.0);

    std::vector<std::string> expected = {"gain= 1", "freq= 1000", "q   = 0.707000017166138",
                                         "eq0 = 0", "xodrer = 2"};
    // The whole log is compared, so an extra line or another order fails. The gain is logged as a
    // factor, 1 for 0 dB, and Q shows the digits of the float nearest to 0.707.
    EXPECT_EQ(t.lines, expected);
}

TEST(BandDesign, PlotFrequenciesAreLogSpacedFrom20HzTo20kHz) {
    Equalizer eq;
    // Three decades over 99 steps make 33 rows per decade: row j is 20 * 10^(j / 33) Hz.
    EXPECT_NEAR(eq.plotFreq()[0], 20.0f, 1e-4);
    EXPECT_NEAR(eq.plotFreq()[33], 200.0f, 1e-3);
    EXPECT_NEAR(eq.plotFreq()[66], 2000.0f, 1e-2);
    EXPECT_NEAR(eq.plotFreq()[99], 20000.0f, 0.1);
}

// Shelves and peaking at 0 dB: numerator equals denominator, so the band is transparent.
TEST(BandDesign, ZeroDbShelvesAndPeakingAreTransparentInBothOrders) {
    for (int type : {4, 5, 6}) {
        for (int order : {1, 2}) {
            LoggedEqualizer t;
            t.Design(3, type, 0.0f, 2500.0f, 0.9f, order);
            const BandCoefficients& b = t.eq.coefficients()[3];
            SCOPED_TRACE("type " + std::to_string(type) + " order " + std::to_string(order));
            EXPECT_EQ(b.num[0], 1.0f);
            // In textbook form this says that numerator and denominator are equal; the minus sign
            // comes from the way den is stored. The match is exact, so both must come from the
            // same arithmetic at 0 dB.
            EXPECT_EQ(b.num[1], -b.den[1]);
            EXPECT_EQ(b.num[2], -b.den[2]);
            // Without this, a section that was just 1, 0, 0 would pass as transparent although no
            // filter had been designed.
            EXPECT_NE(b.den[1], 0.0f);
            for (int j = 0; j < kPlotPoints; j += 11) {
                EXPECT_NEAR(t.eq.Response().cell[j][3].dB, 0.0, 1e-9);
                EXPECT_NEAR(t.eq.Response().cell[j][3].phase, 0.0, 1e-9);
            }
        }
    }
}

TEST(BandDesign, FirstOrderLowShelfCutIsInverseOfBoost) {
    LoggedEqualizer t;
    t.Design(0, 4, 6.0f, 300.0f, 0.707f, 1);
    t.Design(1, 4, -6.0f, 300.0f, 0.707f, 1);
    const BandCoefficients& boost = t.eq.coefficients()[0];
    const BandCoefficients& cut = t.eq.coefficients()[1];
    // Swapped: the cut's numerator has the boost's pole, its denominator the boost's zero.
    EXPECT_NEAR(cut.num[1] / cut.num[0], -boost.den[1], 1e-6);
    // The numerator is divided by its first coefficient because only the denominator is normalised
    // to start with 1.
    EXPECT_NEAR(-cut.den[1], boost.num[1] / boost.num[0], 1e-6);
    EXPECT_EQ(boost.num[2], 0.0f);
    EXPECT_EQ(cut.den[2], 0.0f);
    for (int j = 0; j < kPlotPoints; ++j) {
        const ResponsePoint& a = t.eq.Response().cell[j][0];
        const ResponsePoint& b = t.eq.Response().cell[j][1];
        // The two responses multiply to 1, so their decibels and their phases each add up to 0 in
        // every row.
        EXPECT_NEAR(a.dB + b.dB, 0.0, 1e-6) << j;
        EXPECT_NEAR(a.phase + b.phase, 0.0, 1e-6) << j;
    }
    EXPECT_NEAR(t.eq.Response().cell[0][0].dB, 6.0, 0.05);
    EXPECT_NEAR(t.eq.Response().cell[99][0].dB, 0.0, 0.05);
}

TEST(BandDesign, PeakingReachesItsGainAtTheCentre) {
    LoggedEqualizer t;
    // The centre is taken from the plot's own frequencies, about 995 Hz for row 56, so that the
    // peak falls exactly on a row. Between two rows the plotted maximum would stay below 9 dB.
    t.Design(0, 5, 9.0f, t.eq.plotFreq()[56], 1.0f, 2);
    EXPECT_NEAR(t.eq.Response().cell[56][0].dB, 9.0, 1e-4);
    EXPECT_NEAR(t.eq.Response().cell[0][0].dB, 0.0, 0.05);
}

// Designs whose type ignores the order give the same coefficients for any order.
TEST(BandDesign, BandPassPeakingAndInverseIgnoreTheOrder) {
    for (int type : {3, 5, 10}) {
        LoggedEqualizer t;
        // Orders 1, 2 and 5 cover the two usual values and one outside them; the remaining
        // parameters are the same, so the coefficients must match exactly.
        t.Design(0, type, 3.0f, 700.0f, 1.3f, 1);
        t.Design(1, type, 3.0f, 700.0f, 1.3f, 2);
        t.Design(2, type, 3.0f, 700.0f, 1.3f, 5);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.eq.coefficients()[0].num[i], t.eq.coefficients()[1].num[i]) << type;
            EXPECT_EQ(t.eq.coefficients()[2].num[i], t.eq.coefficients()[1].num[i]) << type;
            EXPECT_EQ(t.eq.coefficients()[0].den[i], t.eq.coefficients()[1].den[i]) << type;
        }
    }
    LoggedEqualizer t;
    t.Design(0, 10, 3.0f, 700.0f, 1.3f, 2);
    EXPECT_EQ(t.eq.coefficients()[0].num, (std::array<float, 3>{-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(t.eq.coefficients()[0].den, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(t.eq.Response().cell[40][0].phase, 180.0, 1e-9);
}

// An order other than 1 or 2 gives the second-order form, but the shelves do not shift.
TEST(BandDesign, OrderThreeIsSecondOrderWithoutShelfShift) {
    LoggedEqualizer t;
    t.Design(0, 1, 0.0f, 1000.0f, 0.707f, 2);
    t.Design(1, 1, 0.0f, 1000.0f, 0.707f, 3);
    EXPECT_EQ(t.eq.coefficients()[0].num, t.eq.coefficients()[1].num);
    EXPECT_EQ(t.eq.coefficients()[0].den, t.eq.coefficients()[1].den);

    // The order-2 shelf moves its frequency by g0^(1/4); order 3 does not.
    float g4 = static_cast<float>(std::sqrt(std::sqrt(std::pow(10.0, 0.05 * 6.0))));
    // For 6 dB g4 is about 1.1885, so this band is set to 841.4 Hz and its shift brings it back to
    // 1000 Hz, where the order-3 band is designed directly. The tolerance below allows for the
    // rounding of that division.
    t.Design(2, 4, 6.0f, 1000.0f / g4, 0.707f, 2);
    t.Design(3, 4, 6.0f, 1000.0f, 0.707f, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(t.eq.coefficients()[2].num[i], t.eq.coefficients()[3].num[i], 1e-6);
        EXPECT_NEAR(t.eq.coefficients()[2].den[i], t.eq.coefficients()[3].den[i], 1e-6);
    }
}

TEST(BandDesign, FailureLogLines) {
    // Q is 0 in each case. The first-order rows show that the check on Q does not depend on the
    // order, and the inverter, type 10, reports under the all-pass routine's name. The texts must
    // match letter for letter, spelling and line breaks included.
    struct Case {
        int type;
        int order;
        float q;
        std::string line;
    } cases[] = {
        {1, 2, 0.0f, "\n error:input will occure zero divide , In set_lpf_ana\n"},
        {1, 1, 0.0f, "\n error:input will occure zero divide , In set_lpf_ana\n"},
        {2, 2, 0.0f, "\n error:input will occure zero divide , In set_hpf_ana\n"},
        {3, 2, 0.0f, "\n error:input will occure zero divide , In set_bpf_ana\n"},
        {9, 1, 0.0f, "\n error:input will occure zero divide , In set_apf_ana\n"},
        {10, 2, 0.0f, "\n error:input will occure zero divide , In set_apf_ana\n"},
    };
    for (const Case& c : cases) {
        LoggedEqualizer t;
        t.Design(0, c.type, 0.0f, 1000.0f, c.q, c.order);
        EXPECT_EQ(t.Count(c.line), 1) << c.type << " order " << c.order;
        // The band still receives coefficients and its column is refilled.
        EXPECT_FALSE(std::isnan(t.eq.coefficients()[0].num[0]));
        // Nothing of an earlier design of the same routine carries over to it.
        LoggedEqualizer after;
        // Band 1 first runs the same routine with ordinary values. If the failing design kept
        // intermediate results from it, band 0 would differ from the one designed on a new
        // equalizer.
        after.Design(1, c.type, 3.0f, 200.0f, 1.5f, c.order);
        after.Design(0, c.type, 0.0f, 1000.0f, c.q, c.order);
        EXPECT_EQ(after.eq.coefficients()[0].num, t.eq.coefficients()[0].num) << c.type;
        EXPECT_EQ(after.eq.coefficients()[0].den, t.eq.coefficients()[0].den) << c.type;
    }
}

// The order is the band's: the order setting neither decides a design nor has to be set first,
// and a design leaves the band's order in it.
TEST(BandDesign, TheBandsOrderDesignsWhateverTheOrderSetting) {
    for (int order : {1, 2}) {
        LoggedEqualizer plain;
        plain.Design(0, FT_LPF, 0.0f, 1000.0f, 0.707f, order);
        LoggedEqualizer set;
        // 3 - order is the other of the two orders, so the setting disagrees with the band before
        // the design.
        set.eq.SetOrderSetting(3 - order);
        set.Design(0, FT_LPF, 0.0f, 1000.0f, 0.707f, order);
        EXPECT_EQ(set.eq.coefficients()[0].num, plain.eq.coefficients()[0].num) << order;
        EXPECT_EQ(set.eq.coefficients()[0].den, plain.eq.coefficients()[0].den) << order;
        EXPECT_EQ(set.eq.OrderSetting(), order);
        // Frequency and Q are passed as floats, as a band holds them: the double 0.707 is a
        // slightly different number. The result can be dereferenced because this type has a
        // design; FT_NON and FT_USER give an empty one, as checked below.
        const BandDesign d = *DesignSection(FT_LPF, 0.0, 1000.0f, 0.707f, order, 44100);
        EXPECT_EQ(d.coefficients.num, plain.eq.coefficients()[0].num) << order;
        EXPECT_EQ(d.coefficients.den, plain.eq.coefficients()[0].den) << order;
    }
    // Shows that the order does change a low-pass, without which the comparisons above would prove
    // nothing.
    EXPECT_NE(DesignSection(FT_LPF, 0.0, 1000.0, 0.707, 1, 44100)->num,
              DesignSection(FT_LPF, 0.0, 1000.0, 0.707, 2, 44100)->num);
    EXPECT_FALSE(DesignSection(FT_NON, 0.0, 1000.0, 0.707, 2, 44100));
    EXPECT_FALSE(DesignSection(FT_USER, 0.0, 1000.0, 0.707, 2, 44100));
}

TEST(BandDesign, UnderflowedGainLogsForShelvesAndZeroResponse) {
    for (int type : {4, 5, 6}) {
        LoggedEqualizer t;
        // -8000 dB is a factor of 10^-400, below the smallest double, so g0 becomes exactly 0.
        t.Design(0, type, -8000.0f, 1000.0f, 0.707f, 2);
        EXPECT_EQ(t.Count("Error: g0 is 0 or minus."), 1) << type;
        EXPECT_EQ(t.eq.coefficients()[0].num[0], 1.0f) << type; // designed as 0 dB
    }
    LoggedEqualizer t;
    t.Design(0, 1, -8000.0f, 1000.0f, 0.707f, 2);
    EXPECT_EQ(t.Count("#ERROR: gw <= 0 /gx 0  /wx0 20"), 1);
    // A low-pass accepts a zero gain, which leaves a response of 0 at each frequency. That adds
    // one error line per plot row to the five lines of an ordinary design, and -999 is plotted
    // since the logarithm of 0 has no finite value.
    EXPECT_EQ(t.lines.size(), 5u + kPlotPoints);
    EXPECT_EQ(t.eq.Response().cell[0][0].dB, -999.0f);
    EXPECT_EQ(t.eq.Response().cell[99][0].dB, -999.0f);
}

// A design rate so low that 4/T^2 underflows makes D0 exactly 0 at 0 Hz.
TEST(BandDesign, ZeroLeadingDenominatorIsLoggedAndLeftUnnormalised) {
    struct Case {
        int ftype;
        const char* name;
    } cases[] = {{FT_BPF, "set_bpf_dig"},
                 {FT_LPF, "set_lpf_dig"},
                 {FT_HPF, "set_hpf_dig"},
                 {FT_APF, "set_apf_dig"}};
    for (const Case& c : cases) {
        // With T = 1e200 the term 4/T^2 would be 4e-400 and underflows to 0, and at 0 Hz the terms
        // that contain the frequency are 0 as well. The leading coefficient is then not divided
        // by, and stays 0.
        const BandDesign d = *DesignSection(c.ftype, 0.0, 0.0, 1.0, 2, 1e-200);
        ASSERT_EQ(d.log.size(), 1u) << c.name;
        EXPECT_EQ(d.log[0], std::string("\nerror:0 divide will happen! In ") + c.name + "\n");
        EXPECT_EQ(d.den[0], 0.0) << c.name;
    }
    // Peaking: Q = -sin(K)/2 makes alpha = -1 and D0 = 1 + alpha = 0.
    double fs = 44100.0, w = 1000.0 * 2 * 3.141592, T = 1.0 / fs;
    double K = prewarp(T, w) * T;
    // alpha is sin(K) / (2 Q), and halving a double is exact here, so it comes to exactly -1. That
    // works only if K equals the design's own value to the last bit, which is why w above is
    // formed with the short pi 3.141592.
    const BandDesign peaking = *DesignSection(FT_PEAKING, 0.0, 1000.0, -std::sin(K) / 2, 2, fs);
    ASSERT_EQ(peaking.log.size(), 1u);
    EXPECT_EQ(peaking.log[0], "\nerror:0 divide will happen! In set_peaking_dig\n");
    EXPECT_EQ(peaking.den[0], 0.0);
    // An ordinary design for contrast: no log line, and a leading coefficient normalised to 1.
    const BandDesign shelf = *DesignSection(FT_LOWSHELF, 6.0, 1000.0, 0.707, 2, fs);
    EXPECT_TRUE(shelf.log.empty());
    EXPECT_EQ(shelf.den[0], 1.0);
}

TEST(BandDesign, ZeroDenominatorResponseKeepsPreviousValue) {
    std::vector<std::string> lines;
    EqLog log = [&](const std::string& s) { lines.push_back(s); };
    // h is set beforehand because the failing call has to leave it alone; the return value -1 is
    // what tells the caller that it is stale. The denominator is the first argument and the
    // numerator the second.
    Complex h{3.0, 4.0};
    EXPECT_EQ(BandResponse({0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, 100.0, 1e-4, h, log), -1);
    EXPECT_EQ(h.re, 3.0);
    EXPECT_EQ(h.im, 4.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "\nerror: zero divide happend!, Stop program! In comp_div\n");
    // A pure delay z^-1 (num 0, 1, 0) at a quarter of the rate is -j.
    EXPECT_EQ(BandResponse({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 2 * M_PI * 0.25, 1.0, h, log), 0);
    // w T is pi / 2 here, and exp(-j pi / 2) = -j.
    EXPECT_NEAR(h.re, 0.0, 1e-15);
    EXPECT_NEAR(h.im, -1.0, 1e-15);
}

TEST(BandDesign, TypeNames) {
    EXPECT_STREQ(FilterTypeName(FT_NON), "NON");
    EXPECT_STREQ(FilterTypeName(FT_LR2MIXBPF), "LR/2MIXBPF");
    EXPECT_STREQ(FilterTypeName(FT_USER), "USER");
    // A code outside the table gives a null pointer, so a caller has to check it before printing
    // the name.
    EXPECT_EQ(FilterTypeName(12), nullptr);
    EXPECT_EQ(FilterTypeName(-1), nullptr);
}

TEST(BandDesign, PhaseRule) {
    // The arguments are the real and the imaginary part. With both 0 the angle is undefined and
    // the rule gives 0; a negative real number gives 180, not -180.
    EXPECT_EQ(PhaseDegrees(0.0, 0.0), 0.0f);
    EXPECT_EQ(PhaseDegrees(0.0, 2.0), 90.0f);
    EXPECT_EQ(PhaseDegrees(0.0, -2.0), -90.0f);
    EXPECT_EQ(PhaseDegrees(-1.0, 0.0), 180.0f);
    EXPECT_NEAR(PhaseDegrees(1.0, -1.0), -45.0f, 1e-5);
}

TEST(BandDesign, RedesignAllBandsWithNoTypesOnlyLogs) {
    LoggedEqualizer t;
    t.eq.SetSampleRate(48000);
    // A new rate goes through the nine bands and logs a line for each even when none has a type,
    // while coefficients and plot columns stay as they were at the start.
    std::vector<std::string> expected = {"+re-call filter sekkei : fs= 48000"};
    for (int b = 1; b <= 9; ++b) {
        expected.push_back("EQ no." + std::to_string(b));
    }
    EXPECT_EQ(t.lines, expected);
    EXPECT_EQ(t.eq.coefficients()[0].num[0], 0.0f);
    EXPECT_EQ(t.eq.Response().cell[50][0].re, 1.0);
}

// Every type is redesigned with its design type at the new rate; USER bands keep their
// coefficients and only their magnitude is recomputed.
TEST(BandDesign, RedesignAllBandsFollowsTypesAndKeepsUserCoefficients) {
    struct Setup {
        int ftype, designType;
    } setups[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 2}, {8, 3}, {9, 9}};
    LoggedEqualizer t;
    for (int b = 0; b < 9; ++b) {
        // The frequencies run from 500 to 3700 Hz, different for each band, so a redesign that
        // mixed up two bands would not match.
        t.Design(b, setups[b].ftype, 4.0f, 500.0f + 400.0f * b, 0.8f, 2);
    }
    t.eq.SetUserCoefficients(4, -1.6, 0.7, 0.05, 0.1, 0.05);
    EXPECT_EQ(t.lines.back(), "フィルターの係数を設定しました");
    EXPECT_EQ(t.eq.bands()[4].ftype, FT_USER);
    // The peaking design's phase, which the USER entry leaves in place.
    const float userPhase = t.eq.Response().cell[30][4].phase;
    // If this phase were 0, the later check that it survives the rate change could not tell a kept
    // value from a cleared one.
    EXPECT_NE(userPhase, 0.0f);

    t.eq.SetSampleRate(22050);

    // Gets the new rate first and is then given the design types directly, so it has no history at
    // 44100 Hz. An exact match shows that a redesign depends only on the band's settings and the
    // new rate.
    LoggedEqualizer fresh;
    fresh.eq.SetSampleRate(22050);
    for (int b = 0; b < 9; ++b) {
        if (b == 4) {
            continue;
        }
        fresh.Design(b, setups[b].designType, 4.0f, 500.0f + 400.0f * b, 0.8f, 2);
        EXPECT_EQ(t.eq.coefficients()[b].num, fresh.eq.coefficients()[b].num) << b;
        EXPECT_EQ(t.eq.coefficients()[b].den, fresh.eq.coefficients()[b].den) << b;
        EXPECT_EQ(t.eq.Response().cell[70][b].dB, fresh.eq.Response().cell[70][b].dB) << b;
    }
    const BandCoefficients& user = t.eq.coefficients()[4];
    EXPECT_EQ(user.num, (std::array<float, 3>{0.05f, 0.1f, 0.05f}));
    EXPECT_EQ(user.den, (std::array<float, 3>{1.0f, 1.6f, -0.7f}));
    // Still the phase from the peaking design at 44100 Hz, bit for bit, although the magnitude in
    // the same cell has been recomputed for 22050 Hz.
    EXPECT_EQ(t.eq.Response().cell[30][4].phase, userPhase);
    Complex h;
    // Uses the coefficients as floats, the precision in which the band keeps them, and the same
    // short 2 pi, so that the expected decibels differ from the plotted ones only by rounding.
    BandResponse({1.0, 1.6f, -0.7f}, {0.05f, 0.1f, 0.05f}, 6.283184 * t.eq.plotFreq()[80],
                 1.0 / 22050, h, {});
    EXPECT_NEAR(t.eq.Response().cell[80][4].dB, 20 * std::log10(std::hypot(h.re, h.im)), 1e-4);
}

TEST(BandDesign, UserUnitCoefficientsGiveFlatColumn) {
    Equalizer eq;
    // With a1 = a2 = 0 and b0 = 1 the response is 1 at every frequency, so each row must be
    // exactly 0 dB.
    eq.SetUserCoefficients(2, 0, 0, 1, 0, 0);
    EXPECT_EQ(eq.bands()[2].ftype, FT_USER);
    for (int j = 0; j < kPlotPoints; ++j) {
        EXPECT_EQ(eq.Response().cell[j][2].dB, 0.0f);
    }
}

} // namespace
} // namespace korvel
