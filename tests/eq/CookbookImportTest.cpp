#include "eq/CookbookFit.h"
#include "eq/Equalizer.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>

namespace korvel {
namespace {

// A headphone correction as AutoEQ writes it (oratory1990 target for an over-ear headphone).
const char kAutoEq[] = "Preamp: -6.2 dB\n"
                       "Filter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70\n"
                       "Filter 2: ON PK Fc 24 Hz Gain -1.8 dB Q 1.45\n"
                       "Filter 3: ON PK Fc 190 Hz Gain -3.4 dB Q 0.55\n"
                       "Filter 4: ON PK Fc 1210 Hz Gain 2.1 dB Q 1.90\n"
                       "Filter 5: ON PK Fc 2880 Hz Gain -4.3 dB Q 3.10\n"
                       "Filter 6: ON PK Fc 5480 Hz Gain 5.9 dB Q 4.20\n"
                       "Filter 7: ON PK Fc 7820 Hz Gain -3.0 dB Q 5.60\n"
                       "Filter 8: ON PK Fc 11200 Hz Gain 2.4 dB Q 2.00\n"
                       "Filter 9: ON HSC Fc 10000 Hz Gain -2.6 dB Q 0.70\n";

// The cookbook's magnitude, written out here on its own from Bristow-Johnson's formulas (the
// shelves with their Q), |H| at f.
double CookbookMagnitude(const std::string& type, double fc, double gain, double q, double f,
                         double fs) {
    const double w0 = 2 * std::numbers::pi * fc / fs, A = std::pow(10, gain / 40);
    const double c = std::cos(w0), al = std::sin(w0) / (2 * q), sA = 2 * std::sqrt(A) * al;
    double b[3], a[3];
    auto set = [&](double b0, double b1, double b2, double a0, double a1, double a2) {
        b[0] = b0, b[1] = b1, b[2] = b2, a[0] = a0, a[1] = a1, a[2] = a2;
    };
    if (type == "PK") {
        set(1 + al * A, -2 * c, 1 - al * A, 1 + al / A, -2 * c, 1 - al / A);
    } else if (type == "LSC") {
        set(A * ((A + 1) - (A - 1) * c + sA), 2 * A * ((A - 1) - (A + 1) * c),
            A * ((A + 1) - (A - 1) * c - sA), (A + 1) + (A - 1) * c + sA,
            -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - sA);
    } else if (type == "HSC") {
        set(A * ((A + 1) + (A - 1) * c + sA), -2 * A * ((A - 1) + (A + 1) * c),
            A * ((A + 1) + (A - 1) * c - sA), (A + 1) - (A - 1) * c + sA,
            2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - sA);
    } else if (type == "LP") {
        set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al);
    } else if (type == "HP") {
        set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al);
    } else if (type == "BP") {
        set(al, 0, -al, 1 + al, -2 * c, 1 - al);
    } else if (type == "NO") {
        set(1, -2 * c, 1, 1 + al, -2 * c, 1 - al);
    } else {
        set(1 - al, -2 * c, 1 + al, 1 + al, -2 * c, 1 - al);
    }
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / fs);
    return std::abs((b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z));
}

// The fitted bands designed by the equalizer as a preset call would, and the chain's response.
Equalizer Designed(const FittedSetUp& fit, int fs) {
    Equalizer eq;
    eq.SetSampleRate(fs);
    for (int b = 0; b < kBandCount; ++b) {
        eq.SetBand(b, fit.bands[b]);
    }
    eq.ApplyLevels();
    return eq;
}

struct Filter {
    std::string type;
    double fc, gain, q;
};

// The worst difference in dB from 30 Hz to 16 kHz between our chain and the product of the
// filters; points where the reference lies 40 dB down (a notch's centre) are left out.
double WorstDifferenceDb(const Equalizer& eq, const std::vector<Filter>& filters, int fs) {
    const ChainSections s = SectionsOf(eq.chain(), {});
    double worst = 0;
    for (int j = 0; j <= 400; ++j) {
        const double f = 30 * std::pow(16000 / 30.0, j / 400.0);
        double reference = 1;
        for (const Filter& x : filters) {
            reference *= CookbookMagnitude(x.type, x.fc, x.gain, x.q, f, fs);
        }
        if (reference < 0.01) {
            continue;
        }
        const double ours = std::abs(s.At(2 * std::numbers::pi * f / fs));
        worst = std::max(worst, std::fabs(20 * std::log10(ours / reference)));
    }
    return worst;
}

TEST(CookbookImport, AutoEqCorrectionMatchesItsFiltersAtBothRates) {
    const std::vector<Filter> filters = {
        {"LSC", 105, 6.5, 0.70},  {"PK", 24, -1.8, 1.45},   {"PK", 190, -3.4, 0.55},
        {"PK", 1210, 2.1, 1.90},  {"PK", 2880, -4.3, 3.10}, {"PK", 5480, 5.9, 4.20},
        {"PK", 7820, -3.0, 5.60}, {"PK", 11200, 2.4, 2.00}, {"HSC", 10000, -2.6, 0.70},
    };
    for (const int fs : {44100, 48000}) {
        SCOPED_TRACE(fs);
        const FittedSetUp fit = FitOntoBands(ReadApoText(kAutoEq, fs), fs);
        ASSERT_TRUE(fit.problems.empty()) << fit.problems[0];
        EXPECT_EQ(fit.gain_adj, -7);
        const double worst = WorstDifferenceDb(Designed(fit, fs), filters, fs);
        EXPECT_LT(worst, 0.01);
        EXPECT_NEAR(fit.worstDb, worst, 0.005);
        // Copying the numbers across instead is off by far more than the goal of 0.5 dB.
        FittedSetUp copied = fit;
        for (int b = 0; b < kBandCount; ++b) {
            copied.bands[b].frequency = float(filters[b].fc);
            copied.bands[b].q = float(filters[b].q);
        }
        EXPECT_GT(WorstDifferenceDb(Designed(copied, fs), filters, fs), 0.5);
    }
}

// Every type, one file each: its bands' response is the cookbook filter's.
TEST(CookbookImport, EveryTypeMatchesTheCookbook) {
    struct Case {
        const char* line;
        Filter reference; // the cookbook filter the line means
        int bands;
    };
    // LS and HS give the corner frequency: the mid-gain frequency lies a slope-dependent
    // factor 10^(|gain| / 80 / S) inside it; with neither Q nor slope S is 0.9 at Fc.
    const double s12 = 1.0, A = std::pow(10, 6 / 40.0);
    const double q12 = 1 / std::sqrt((A + 1 / A) * (1 / s12 - 1) + 2);
    const double q09 = 1 / std::sqrt((A + 1 / A) * (1 / 0.9 - 1) + 2);
    const Case cases[] = {
        {"ON PK Fc 1000 Hz Gain 6 dB Q 2", {"PK", 1000, 6, 2}, 1},
        {"ON PK Fc 1000 Hz Gain -6 dB BW Oct 1",
         {"PK", 1000, -6,
          1 / (2 * std::sinh(std::numbers::ln2 / 2 * 2 * std::numbers::pi * 1000 / 44100 /
                             std::sin(2 * std::numbers::pi * 1000 / 44100)))},
         1},
        {"ON LSC Fc 300 Hz Gain 6 dB Q 0.9", {"LSC", 300, 6, 0.9}, 1},
        {"ON HSC Fc 6000 Hz Gain -6 dB Q 0.5", {"HSC", 6000, -6, 0.5}, 1},
        {"ON LS 12dB Fc 300 Hz Gain 6 dB", {"LSC", 300 * std::pow(10, 6 / 80.0), 6, q12}, 1},
        {"ON HS Fc 6000 Hz Gain 6 dB", {"HSC", 6000, 6, q09}, 1},
        {"ON LSC Fc 300 Hz Gain 6 dB", {"LSC", 300, 6, q09}, 1},
        {"ON HP Fc 80 Hz", {"HP", 80, 0, std::sqrt(0.5)}, 1},
        {"ON HPQ Fc 80 Hz Q 2.5", {"HP", 80, 0, 2.5}, 1},
        {"ON LP Fc 9000 Hz", {"LP", 9000, 0, std::sqrt(0.5)}, 2},
        {"ON LPQ Fc 9000 Hz Q 1.3", {"LP", 9000, 0, 1.3}, 2},
        {"ON BP Fc 1500 Hz Q 1.2", {"BP", 1500, 0, 1.2}, 2},
        {"ON NO Fc 3000 Hz Q 8", {"NO", 3000, 0, 8}, 1},
        {"ON NO Fc 3000 Hz", {"NO", 3000, 0, 30}, 1},
        {"ON AP Fc 700 Hz Q 0.8", {"AP", 700, 0, 0.8}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const FittedSetUp fit =
            FitOntoBands(ReadApoText(std::string("Filter 1: ") + c.line + "\n", 44100), 44100);
        ASSERT_TRUE(fit.problems.empty()) << fit.problems[0];
        int used = 0;
        for (const EqBand& b : fit.bands) {
            used += b.ftype != FT_NON;
        }
        EXPECT_EQ(used, c.bands);
        EXPECT_LT(WorstDifferenceDb(Designed(fit, 44100), {c.reference}, 44100), 0.01);
    }
}

// Problems are reported line by line, and a file with any gives no set-up to apply.
TEST(CookbookImport, BadLinesAreReportedLineByLine) {
    const char text[] = "# a comment, then a blank line\n"
                        "\n"
                        "Preamp: -3,5 dB\n"
                        "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1\n"
                        "Filter 2: ON XX Fc 100 Hz Gain 3 dB Q 1\n"
                        "Filter 3: ON PK Fc 1k Hz Gain 3 dB Q 1\n"
                        "Filter 4: ON PK Fc 100 Hz Gain 3 dB\n"
                        "Filter 5: OFF PK Fc 100 Hz Gain 3 dB Q 1\n"
                        "Filter 6: ON PK Fc 30000 Hz Gain 3 dB Q 1\n"
                        "Channel: L\n"
                        "Preamp: loud\n"
                        "Filter 7: ON LP Fc 5000 Hz\n"
                        "Filter 8: ON NO Fc 50 Hz Q -2\n"
                        "Filter 9: ON NO Fc 50 Hz\n"
                        "Filter 10: ON PK Fc 100 Hz Gain nan dB Q 1\n"
                        "Preamp: -197 dB\n";
    const CookbookSetUp read = ReadApoText(text, 44100);
    EXPECT_EQ(read.preamp, -3.5);
    const std::vector<std::string> expected = {
        "line 5: filter type XX is not supported",
        "line 6: Fc '1k' is not a number",
        "line 7: no Q (or BW Oct)",
        "line 9: Fc must lie between 0 and 22050 Hz",
        "line 10: 'Channel' is not supported",
        "line 11: the preamp is not a number of dB",
        "line 13: Q, bandwidth and slope must be above 0",
        "line 15: Gain 'nan' is not a number",
        "line 16: the preamp comes to -200.5 dB, beyond the volume's -200 to 200 dB",
    };
    EXPECT_EQ(read.problems, expected);
    const FittedSetUp fit = FitOntoBands(read, 44100);
    // LP takes two bands of the parallel stage; the notch after it could only be added to it.
    ASSERT_EQ(fit.problems.size(), expected.size() + 1);
    EXPECT_EQ(fit.problems.back().rfind("line 14: NO cannot follow the LP of line 12", 0), 0u)
        << fit.problems.back();
}

// A filter whose design no finite response comes from is a problem of its line, never a fit
// "within inf dB": a low-pass at 1 Hz at low rates.
TEST(CookbookImport, AFitThatIsNotFiniteIsAProblemOfItsLine) {
    const FittedSetUp fit = FitOntoBands(ReadApoText("Filter 1: ON LP Fc 1\n", 8000), 8000);
    EXPECT_EQ(fit.problems,
              std::vector<std::string>{"line 1: LP cannot be built at 8000 Hz: its response is not "
                                       "finite there"});
}

// What the equalizer would bypass is a problem of its line, never a fit it then does not run:
// a shelf gain beyond what a float holds, and shelves whose poles lie inside the circle but
// whose output could overflow single precision (taken before, then bypassed).
TEST(CookbookImport, ABandTheEqualizerWouldBypassIsAProblemOfItsLine) {
    const struct {
        const char* text;
        int fs;
        const char* line; // the problem's start
    } cases[] = {
        {"Filter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1\nFilter 2: ON LSC Fc 105 Gain 3251\n", 44100,
         "line 2: LSC needs a band at "},
        {"Filter 1: ON LS Fc 105 Gain 3251\n", 44100, "line 1: LS needs a band at "},
        {"Filter 1: ON LS Fc 1 Hz Gain 1625 dB\n", 22050, "line 1: LS needs a band at "},
        {"Filter 1: ON LS Fc 105 Hz Gain 1500 dB\n", 768000, "line 1: LS needs a band at "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FittedSetUp fit = FitOntoBands(ReadApoText(c.text, c.fs), c.fs);
        ASSERT_EQ(fit.problems.size(), 1u);
        EXPECT_TRUE(
            fit.problems[0].starts_with(c.line) &&
            fit.problems[0].ends_with("which cannot run at " + std::to_string(c.fs) + " Hz"))
            << fit.problems[0];
    }
    // The same shelf at a gain a level holds is taken, and the equalizer runs it.
    const FittedSetUp fit =
        FitOntoBands(ReadApoText("Filter 1: ON LS Fc 105 Hz Gain 12 dB\n", 768000), 768000);
    ASSERT_TRUE(fit.problems.empty()) << fit.problems[0];
    EXPECT_FALSE(Designed(fit, 768000).coefficients()[0].bypassed);
}

// Notepad on Windows saves UTF-8 with a byte order mark and CR LF line ends: the same set-up.
TEST(CookbookImport, AByteOrderMarkAndCrLfLineEndsReadAsTheSameSetUp) {
    std::string notepad = "\xEF\xBB\xBF";
    for (const char* at = kAutoEq; *at; ++at) {
        notepad += *at == '\n' ? std::string("\r\n") : std::string(1, *at);
    }
    const CookbookSetUp plain = ReadApoText(kAutoEq, 44100);
    const CookbookSetUp read = ReadApoText(notepad, 44100);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    EXPECT_EQ(read.preamp, plain.preamp);
    ASSERT_EQ(read.filters.size(), plain.filters.size());
    for (size_t i = 0; i < read.filters.size(); ++i) {
        EXPECT_EQ(read.filters[i].frequency, plain.filters[i].frequency);
        EXPECT_EQ(read.filters[i].gain, plain.filters[i].gain);
        EXPECT_EQ(read.filters[i].q, plain.filters[i].q);
    }
}

TEST(CookbookImport, MoreFiltersThanBandsAreReported) {
    std::string text;
    for (int i = 1; i <= 11; ++i) {
        text += "Filter " + std::to_string(i) + ": ON PK Fc " + std::to_string(100 * i) +
                " Hz Gain 2 dB Q 1\n";
    }
    const FittedSetUp fit = FitOntoBands(ReadApoText(text, 44100), 44100);
    const std::vector<std::string> expected = {
        "line 10: no band left for PK (nine bands; this filter needs 1)",
        "line 11: no band left for PK (nine bands; this filter needs 1)",
    };
    EXPECT_EQ(fit.problems, expected);
}

TEST(CookbookImport, WinampPresetsBecomePeakingBands) {
    std::vector<uint8_t> eqf(299, 0);
    const std::string header = "Winamp EQ library file v1.1\x1a!--Entry1";
    std::copy(header.begin(), header.end(), eqf.begin());
    // +12, 0 dB (skipped), -11.625 dB ... and a preamp of -3 dB.
    const uint8_t sliders[11] = {0, 32, 63, 24, 40, 32, 32, 16, 32, 32, 40};
    std::copy(sliders, sliders + 11, eqf.begin() + 288);
    const CookbookSetUp read = ReadEqf(eqf);
    ASSERT_TRUE(read.problems.empty());
    EXPECT_EQ(read.preamp, -3.0);
    ASSERT_EQ(read.filters.size(), 5u);
    EXPECT_EQ(read.filters[0].frequency, 60);
    EXPECT_EQ(read.filters[0].gain, 12);
    EXPECT_EQ(read.filters[1].frequency, 310);
    EXPECT_EQ(read.filters[1].gain, -11.625);
    EXPECT_EQ(read.filters[4].frequency, 12000);
    const FittedSetUp fit = FitOntoBands(read, 44100);
    EXPECT_TRUE(fit.problems.empty());
    EXPECT_EQ(fit.bands[0].ftype, FT_PEAKING);
    EXPECT_LT(fit.worstDb, 0.01);

    // All ten sliders off centre: the top two share a band.
    std::fill(eqf.begin() + 288, eqf.begin() + 298, 20);
    const CookbookSetUp ten = ReadEqf(eqf);
    EXPECT_EQ(ten.filters.size(), 9u);
    EXPECT_EQ(ten.notes.size(), 1u);

    eqf[290] = 64;
    EXPECT_EQ(ReadEqf(eqf).problems, std::vector<std::string>{"band 3 value 64 is beyond 63"});
    // A file cut off within its preset is told from one of another kind.
    EXPECT_EQ(ReadEqf(std::vector<uint8_t>(eqf.begin(), eqf.begin() + 294)).problems,
              std::vector<std::string>{
                  "the file ends within its first preset: 294 bytes of the 299 it needs"});
    for (const size_t size : {0, 10, 100}) {
        EXPECT_EQ(ReadEqf(std::vector<uint8_t>(size, 'W')).problems,
                  std::vector<std::string>{"not a Winamp EQ library file v1.1"});
    }
}

} // namespace
} // namespace korvel
