/*
 * Keeps the bands' settings, the sections the chain runs and a table of their responses over the
 * plotted frequencies in step. Storing settings moves a band to its stage in the chain at once;
 * designing it replaces its section and refills its column, or clears the column when the section
 * has to be bypassed. The whole-chain column is worked out from the band columns, so they must be
 * filled first and it has to be computed again after a change. Changes to what the chain runs by
 * end in the listener call; work on the response table alone does not.
 */
#include "Equalizer.h"

#include "Complex.h"

#include <cmath>
#include <string>
#include <utility>

namespace korvel {

Equalizer::Equalizer(EqLog log, EqLog warn)
    : plotFreq_(PlotFrequencies()), log_(std::move(log)), warn_(std::move(warn)) {}

void Equalizer::Warn(const std::string& line) {
    if (warn_) {
        warn_(line);
    } else {
        Log(line);
    }
}

void Equalizer::Log(const std::string& line) {
    if (log_) {
        log_(line);
    }
}

// Neither the section nor the mix factor moves here: until the band is designed and its level
// applied, the chain runs the old coefficients in the stage of the new type.
void Equalizer::StoreBand(int band, const EqBand& settings) {
    bands_[band] = settings;
    chain_.SetType(band, settings.ftype);
    Changed();
}

void Equalizer::SetBand(int band, const EqBand& settings) {
    StoreBand(band, settings);
    DesignBand(band);
}

void Equalizer::DesignBand(int band) {
    const EqBand& b = bands_[band];
    const int designType = DesignTypeOf(b.ftype);
    // NON and USER leave here, before the order setting, the section or the column is touched. The
    // unchecked dereference of the design result below relies on it.
    if (designType == 0) {
        return;
    }
    const double f = b.frequency;
    xodrer_ = b.order;
    // The gain is held in dB and logged as a factor: 6 gives about 1.995.
    Log("gain= " + FormatReal(std::pow(10.0, 0.05 * b.gain)));
    Log("freq= " + FormatReal(f));
    Log("q   = " + FormatReal(b.q));
    Log("eq0 = " + std::to_string(band));
    Log("xodrer = " + std::to_string(xodrer_));

    const BandDesign d = *DesignSection(b.ftype, b.gain, f, b.q, b.order, nSamplesPerSec_);
    for (const std::string& line : d.log) {
        Log(line);
    }
    // Handed over even when the design reports a fault, so that the previous section does not stay
    // in place.
    chain_.SetCoefficients(band, d.coefficients);
    Changed();
    if (d.fault != DesignFault::None) {
        const std::string type = FilterTypeName(designType);
        const std::string why = d.fault == DesignFault::OutOfRange
                                    ? "is above what " + type + " can do"
                                : d.fault == DesignFault::UnstablePole
                                    ? "as " + type + " has a pole on or outside the unit circle"
                                    : "as " + type + " can overflow single precision";
        Warn("warning: band " + std::to_string(band + 1) + " (" + FormatReal(f) + " Hz) " + why +
             " at " + std::to_string(nSamplesPerSec_) + " Hz; the band is bypassed");
        // Otherwise the curve of an earlier design would stay in the table for a band that is
        // bypassed.
        ClearColumn(band);
        return;
    }
    FillColumn(band, d.den, d.num, true);
}

// Evaluates the section at each plotted frequency, in radians per second, together with the sample
// period. The same coefficients therefore give another curve at another rate.
void Equalizer::FillColumn(int band, const Triple& den, const Triple& num, bool designed) {
    double T = 1.0 / nSamplesPerSec_;
    Complex H{1.0, 0.0};
    for (int j = 0; j < kPlotPoints; ++j) {
        BandResponse(den, num, 6.283184 * plotFreq_[j], T, H, log_);
        ResponsePoint& cell = response_.cell[j][band];
        cell.re = H.re;
        cell.im = H.im;
        double m = std::sqrt(H.re * H.re + H.im * H.im);
        if (!designed) {
            // A USER band's phase entries stay as they were.
            cell.dB = static_cast<float>(20.0 * std::log10(m));
            // The value is stored either way: a zero magnitude goes in as minus infinity dB and is
            // not logged.
            if (std::isnan(m)) {
                Log("#ERROR: gw < 0");
            }
            continue;
        }
        // NaN fails this comparison as well, so it ends up as -999 dB just like a zero magnitude,
        // whose logarithm would be minus infinity.
        if (m > 0.0) {
            cell.dB = static_cast<float>(20.0 * std::log10(m));
        } else {
            Log("#ERROR: gw <= 0 /gx " + FormatReal(m) + "  /wx0 " + FormatReal(plotFreq_[j]));
            cell.dB = -999.0f;
        }
        cell.phase = PhaseDegrees(H.re, H.im);
    }
}

void Equalizer::RedesignAllBands() {
    Log("+re-call filter sekkei : fs= " + std::to_string(nSamplesPerSec_));
    for (int band = 0; band < kBandCount; ++band) {
        Log("EQ no." + std::to_string(band + 1));
        // A USER band has no settings to design from, so only its curve is recomputed for the new
        // rate. A bypassed one keeps its cleared column.
        if (bands_[band].ftype == FT_USER) {
            const BandCoefficients& c = coefficients()[band];
            if (!c.bypassed) {
                FillColumn(band, {c.den[0], c.den[1], c.den[2]}, {c.num[0], c.num[1], c.num[2]},
                           false);
            }
        } else {
            DesignBand(band);
        }
    }
}

void Equalizer::SetSampleRate(int rate) {
    nSamplesPerSec_ = rate;
    RedesignAllBands();
}

void Equalizer::ClearColumn(int band) {
    for (auto& row : response_.cell) {
        row[band] = ResponsePoint{};
    }
}

void Equalizer::SetBandCoefficients(int band, const Triple& den, const Triple& num) {
    BandCoefficients c;
    for (int i = 0; i < 3; ++i) {
        c.den[i] = static_cast<float>(den[i]);
        c.num[i] = static_cast<float>(num[i]);
    }
    // Tested after rounding, since a pole inside the circle in double precision can land on it in
    // single: a2 = 0.99999999 becomes 1. The overflow bound holds only for poles inside the
    // circle, so it is tested second.
    const char* why = !PolesInsideUnitCircle(c.den) ? "has a pole on or outside the unit circle"
                      : !OutputStaysFinite(c.den, c.num) ? "can overflow single precision"
                                                         : nullptr;
    c.bypassed = why != nullptr;
    chain_.SetCoefficients(band, c);
    Changed();
    if (c.bypassed) {
        Warn("warning: band " + std::to_string(band + 1) + " (USER) " + why +
             "; the band is bypassed");
        ClearColumn(band);
        return;
    }
    // Drawn from the double values as given, whereas a later redesign draws from the rounded ones
    // the chain holds.
    FillColumn(band, den, num, false);
}

// The typed a1 and a2 change sign on the way to recursion form: a1 = -1.8 and a2 = 0.81 become den
// {1, 1.8, -0.81}.
bool Equalizer::SetUserCoefficients(int band, double a1, double a2, double b0, double b1,
                                    double b2) {
    // The chain runs the single-precision values.
    const std::array<float, 3> den{1.0f, static_cast<float>(-a1), static_cast<float>(-a2)};
    const std::array<float, 3> num{static_cast<float>(b0), static_cast<float>(b1),
                                   static_cast<float>(b2)};
    // Tested before anything is written, so a refusal leaves the band as it was.
    // SetBandCoefficients repeats the test on the same rounded values and so cannot bypass a band
    // accepted here.
    if (!PolesInsideUnitCircle(den) || !OutputStaysFinite(den, num)) {
        return false;
    }
    SetBandCoefficients(band, {1.0, -a1, -a2}, {b0, b1, b2});
    EqBand user = bands_[band];
    user.ftype = FT_USER;
    StoreBand(band, user);
    Log("フィルターの係数を設定しました");
    return true;
}

void Equalizer::SetLevel(int band, int level) {
    bands_[band].level = level;
    chain_.SetLevel(band, level);
    Changed();
}

// Needed after StoreBand, which keeps the level in the settings but leaves the chain's mix factor
// alone.
void Equalizer::ApplyLevels() {
    for (int band = 0; band < kBandCount; ++band) {
        chain_.SetLevel(band, bands_[band].level);
    }
    Changed();
}

void Equalizer::Reset() {
    for (int band = 0; band < kBandCount; ++band) {
        // StoreBand would not bring the mix factor to 0, so the level is set separately.
        SetLevel(band, 0);
        StoreBand(band, EqBand{});
        // A default section has a zero numerator and would output silence; the 1 makes it pass its
        // input.
        chain_.SetCoefficients(band, {.num = {1.0f, 0.0f, 0.0f}});
    }
    SetMix({0.0f, 0.0f});
    SetVolume(0);
    ClearResponseTable();
}

namespace {

// Bands in band order.
struct BandList {
    std::array<int, kBandCount> band{};
    int count = 0;

    void Add(int b) { band[count++] = b; }
};

} // namespace

void Equalizer::ComputeChainResponse(bool testFlow) {
    // The bands each step takes, chosen once for all rows.
    std::array<float, kBandCount> mixFactor;
    BandList parallel, series;
    std::array<BandList, 3> groups;
    for (int b = 0; b < kBandCount; ++b) {
        mixFactor[b] = chain_.mixFactor(b);
        if (coefficients()[b].bypassed) {
            continue;
        }
        if (testFlow) {
            if (mixFactor[b] != 0.0f) {
                // Bands 0-2, 3-5 and 6-8 form the groups by position: band 7 goes to group 2
                // whatever its type.
                groups[b / 3].Add(b);
            }
        } else if (!IsSeriesType(bands_[b].ftype)) {
            // A parallel band may enter at factor 0, as it is weighted and then adds nothing. A
            // series band is multiplied in unweighted, so factor 0 has to keep it out.
            parallel.Add(b);
        } else if (mixFactor[b] != 0.0f) {
            series.Add(b);
        }
    }
    const std::array<float, 2> mix = chain_.mix();
    for (int j = 0; j < kPlotPoints; ++j) {
        const auto& row = response_.cell[j];
        // Sections in series multiply as complex numbers; an empty list returns H as it came.
        auto through = [&](const BandList& list, Complex H) {
            for (int i = 0; i < list.count; ++i) {
                const ResponsePoint& p = row[list.band[i]];
                H = comp_mul(H, Complex{p.re, p.im});
            }
            return H;
        };
        Complex H{1.0, 0.0};
        if (!testFlow) {
            for (int i = 0; i < parallel.count; ++i) {
                const int b = parallel.band[i];
                // H starts at 1, the direct signal. A band at level 6 has the factor 0.995, so
                // where its response is 1 the sum is 1.995, or 6 dB.
                H.re = H.re + mixFactor[b] * row[b].re;
                H.im = H.im + mixFactor[b] * row[b].im;
            }
            H = through(series, H);
        } else {
            if (j == 0) {
                Log("テストフローの設定です。");
            }
            H = through(groups[0], H);
            // W keeps what enters the next group, to be added back after it. With a mix value of
            // 0.5 and a group response of 1, the result is 1.5 times W.
            Complex W = H;
            H = through(groups[1], H);
            H = {mix[0] * H.re + W.re, mix[0] * H.im + W.im};
            W = H;
            H = through(groups[2], H);
            H = {mix[1] * H.re + W.re, mix[1] * H.im + W.im};
        }
        ResponsePoint& cell = response_.cell[j][kChainColumn];
        cell.re = H.re;
        cell.im = H.im;
        double m = std::sqrt(H.re * H.re + H.im * H.im);
        if (std::isnan(m)) {
            Log("#ERROR: gw < 0");
        }
        // A NaN is stored as well as logged, and a zero magnitude becomes minus infinity dB.
        cell.dB = static_cast<float>(20.0 * std::log10(m));
        cell.phase = PhaseDegrees(H.re, H.im);
    }
}

} // namespace korvel
