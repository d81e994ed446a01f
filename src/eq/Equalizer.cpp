#include "Equalizer.h"

#include "Complex.h"

#include <cmath>
#include <string>
#include <utility>

namespace korvel {

Equalizer::Equalizer(EqLog log, EqLog warn)
    : designer(log), plotFreq(PlotFrequencies()), log_(std::move(log)), warn_(std::move(warn)) {}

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

void Equalizer::DesignBand(int designType, int band) {
    const EqBand& b = bands()[band];
    double g0 = std::pow(10.0, 0.05 * b.gain);
    double f = b.frequency;
    double Q = b.q;
    designer.xodrer = b.order;
    Log("gain= " + FormatReal(g0));
    Log("freq= " + FormatReal(f));
    Log("q   = " + FormatReal(Q));
    Log("eq0 = " + std::to_string(band));
    Log("xodrer = " + std::to_string(designer.xodrer));

    double w = f * 2 * 3.141592;
    const std::optional<BandDesign> d = designer.Design(designType, Q, w, g0, nSamplesPerSec);
    if (!d) {
        return;
    }
    StoreCoefficients(band, d->den, d->num);
    BandCoefficients& c = coefficients()[band];
    const std::string type = FilterTypeName(designType);
    std::string why;
    if (d->outOfRange) {
        why = "is above what " + type + " can do";
    } else if (!PolesInsideUnitCircle(c.den)) {
        why = "as " + type + " has a pole on or outside the unit circle";
    } else if (!OutputStaysFinite(c.den, c.num)) {
        why = "as " + type + " can overflow single precision";
    }
    c.bypassed = !why.empty();
    if (c.bypassed) {
        Warn("warning: band " + std::to_string(band + 1) + " (" + FormatReal(f) + " Hz) " + why +
             " at " + std::to_string(nSamplesPerSec) + " Hz; the band is bypassed");
        ClearColumn(band);
        return;
    }

    double T = 1.0 / nSamplesPerSec;
    Complex H{1.0, 0.0};
    for (int j = 0; j < kPlotPoints; ++j) {
        BandResponse(d->den, d->num, 6.283184 * plotFreq[j], T, H, log_);
        ResponsePoint& cell = response.cell[j][band];
        cell.re = H.re;
        cell.im = H.im;
        double m = std::sqrt(H.re * H.re + H.im * H.im);
        if (m > 0.0) {
            cell.dB = static_cast<float>(20.0 * std::log10(m));
        } else {
            Log("#ERROR: gw <= 0 /gx " + FormatReal(m) + "  /wx0 " + FormatReal(plotFreq[j]));
            cell.dB = -999.0f;
        }
        cell.phase = PhaseDegrees(H.re, H.im);
    }
}

void Equalizer::FillMagnitudeColumn(int band, const Triple& den, const Triple& num) {
    double T = 1.0 / nSamplesPerSec;
    Complex H{1.0, 0.0};
    for (int j = 0; j < kPlotPoints; ++j) {
        BandResponse(den, num, 6.283184 * plotFreq[j], T, H, log_);
        ResponsePoint& cell = response.cell[j][band];
        cell.re = H.re;
        cell.im = H.im;
        double m = std::sqrt(H.re * H.re + H.im * H.im);
        cell.dB = static_cast<float>(20.0 * std::log10(m));
        if (std::isnan(m)) {
            Log("#ERROR: gw < 0");
        }
    }
}

void Equalizer::RedesignAllBands() {
    Log("+re-call filter sekkei : fs= " + std::to_string(nSamplesPerSec));
    for (int band = 0; band < kBandCount; ++band) {
        Log("EQ no." + std::to_string(band + 1));
        const int ftype = bands()[band].ftype;
        if (ftype == FT_USER) {
            const BandCoefficients& c = coefficients()[band];
            if (!c.bypassed) {
                FillMagnitudeColumn(band, {c.den[0], c.den[1], c.den[2]},
                                    {c.num[0], c.num[1], c.num[2]});
            }
        } else if (const int designType = DesignTypeOf(ftype)) {
            DesignBand(designType, band);
        }
    }
}

void Equalizer::StoreCoefficients(int band, const Triple& den, const Triple& num) {
    BandCoefficients& c = coefficients()[band];
    for (int i = 0; i < 3; ++i) {
        c.den[i] = static_cast<float>(den[i]);
        c.num[i] = static_cast<float>(num[i]);
    }
}

void Equalizer::ClearColumn(int band) {
    for (auto& row : response.cell) {
        row[band] = ResponsePoint{};
    }
}

void Equalizer::SetBandCoefficients(int band, const Triple& den, const Triple& num) {
    StoreCoefficients(band, den, num);
    BandCoefficients& c = coefficients()[band];
    const char* why = !PolesInsideUnitCircle(c.den) ? "has a pole on or outside the unit circle"
                      : !OutputStaysFinite(c.den, c.num) ? "can overflow single precision"
                                                         : nullptr;
    c.bypassed = why != nullptr;
    if (c.bypassed) {
        Warn("warning: band " + std::to_string(band + 1) + " (USER) " + why +
             "; the band is bypassed");
        ClearColumn(band);
        return;
    }
    FillMagnitudeColumn(band, den, num);
}

bool Equalizer::SetUserCoefficients(int band, double a1, double a2, double b0, double b1,
                                    double b2) {
    // The chain runs the single-precision values.
    const std::array<float, 3> den{1.0f, static_cast<float>(-a1), static_cast<float>(-a2)};
    const std::array<float, 3> num{static_cast<float>(b0), static_cast<float>(b1),
                                   static_cast<float>(b2)};
    if (!PolesInsideUnitCircle(den) || !OutputStaysFinite(den, num)) {
        return false;
    }
    SetBandCoefficients(band, {1.0, -a1, -a2}, {b0, b1, b2});
    bands()[band].ftype = FT_USER;
    Log("フィルターの係数を設定しました");
    return true;
}

void Equalizer::ComputeChainResponse(bool testFlow) {
    const EqBands& bs = bands();
    auto runs = [&](int b) { return !coefficients()[b].bypassed; };
    for (int j = 0; j < kPlotPoints; ++j) {
        const auto& row = response.cell[j];
        auto Hb = [&](int b) { return Complex{row[b].re, row[b].im}; };
        Complex H{1.0, 0.0};
        if (!testFlow) {
            for (int b = 0; b < kBandCount; ++b) {
                if (!IsSeriesType(bs[b].ftype) && runs(b)) {
                    H.re = H.re + bs[b].mixFactor * row[b].re;
                    H.im = H.im + bs[b].mixFactor * row[b].im;
                }
            }
            for (int b = 0; b < kBandCount; ++b) {
                if (IsSeriesType(bs[b].ftype) && bs[b].mixFactor != 0.0f && runs(b)) {
                    H = comp_mul(H, Hb(b));
                }
            }
        } else {
            if (j == 0) {
                Log("テストフローの設定です。");
            }
            auto group = [&](int first) {
                for (int b = first; b < first + 3; ++b) {
                    if (bs[b].mixFactor != 0.0f && runs(b)) {
                        H = comp_mul(H, Hb(b));
                    }
                }
            };
            group(0);
            Complex W = H;
            group(3);
            H = {chain.f_keisuu2[0] * H.re + W.re, chain.f_keisuu2[0] * H.im + W.im};
            W = H;
            group(6);
            H = {chain.f_keisuu2[1] * H.re + W.re, chain.f_keisuu2[1] * H.im + W.im};
        }
        ResponsePoint& cell = response.cell[j][kChainColumn];
        cell.re = H.re;
        cell.im = H.im;
        double m = std::sqrt(H.re * H.re + H.im * H.im);
        if (std::isnan(m)) {
            Log("#ERROR: gw < 0");
        }
        cell.dB = static_cast<float>(20.0 * std::log10(m));
        cell.phase = PhaseDegrees(H.re, H.im);
    }
}

} // namespace korvel
