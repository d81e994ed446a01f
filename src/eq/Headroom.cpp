/*
 * Finds the highest magnitude of the chain between 20 Hz and half the design rate, and from it the
 * whole-dB volume that keeps a sine at that peak within full scale. HeadroomOf scans a logarithmic
 * grid and refines its local maxima; AutoVolume uses the peak without the volume, so the present
 * setting does not affect its answer.
 */
#include "Headroom.h"

#include "EqBand.h"
#include "common/RealText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel {

namespace {

constexpr int kGridPoints = 4096;
constexpr double kLowest = 20.0;

double MagnitudeAt(const ChainSections& s, double f, double fs) {
    return std::abs(s.At(2.0 * std::numbers::pi * f / fs));
}

// Golden-section search for the maximum between two frequencies, on a logarithmic axis.
double RefinePeak(const ChainSections& s, double lo, double hi, double fs, double& best) {
    // r squared equals 1 - r, so one probe of each step serves the next and only one new
    // evaluation is needed. Sixty steps shrink the interval by about 3e-13. A single maximum
    // between lo and hi is assumed.
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = std::log(lo), b = std::log(hi);
    double c = b - r * (b - a), d = a + r * (b - a);
    double fc = MagnitudeAt(s, std::exp(c), fs), fd = MagnitudeAt(s, std::exp(d), fs);
    for (int i = 0; i < 60; ++i) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - r * (b - a);
            fc = MagnitudeAt(s, std::exp(c), fs);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + r * (b - a);
            fd = MagnitudeAt(s, std::exp(d), fs);
        }
    }
    const double f = std::exp((a + b) / 2.0);
    best = MagnitudeAt(s, f, fs);
    return f;
}

} // namespace

std::optional<Headroom> HeadroomOf(const ChainSections& s, double fs) {
    const double top = fs / 2.0;
    // Written negated so that a rate that is not a number is refused too.
    if (!(top > kLowest)) {
        return std::nullopt;
    }
    std::vector<double> f(kGridPoints), m(kGridPoints);
    for (int j = 0; j < kGridPoints; ++j) {
        f[j] = kLowest * std::pow(top / kLowest, double(j) / (kGridPoints - 1));
        m[j] = MagnitudeAt(s, f[j], fs);
        if (!std::isfinite(m[j])) {
            return std::nullopt;
        }
    }
    // Every local maximum of the grid is refined between its neighbours: a narrow peak can
    // lie between two grid points higher than either.
    double peak = 0.0;
    double at = kLowest;
    for (int j = 0; j < kGridPoints; ++j) {
        // The grid ends count as maxima with one neighbour. On a flat response every point
        // qualifies, and the strict comparison with peak below keeps the lowest frequency.
        const bool rising = j == 0 || m[j] >= m[j - 1];
        const bool falling = j == kGridPoints - 1 || m[j] >= m[j + 1];
        if (!rising || !falling) {
            continue;
        }
        double value = m[j];
        double where = f[j];
        if (j > 0 && j < kGridPoints - 1) {
            double refined = 0.0;
            const double fr = RefinePeak(s, f[j - 1], f[j + 1], fs, refined);
            if (refined > value) {
                value = refined;
                where = fr;
            }
        }
        if (value > peak) {
            peak = value;
            at = where;
        }
    }
    Headroom h;
    h.chainPeakDb = 20.0 * std::log10(peak);
    h.peakDb = 20.0 * std::log10(peak * s.volume);
    h.frequency = at;
    return h;
}

// Never boosts: a peak below 0 dB gives 0. A peak of 4.3 dB gives floor(-4.3) = -5, and 1.641 *
// 0.562 = 0.92 stays below 1. A silent chain, whose peak is minus infinity dB, gets no volume.
std::optional<int> AutoVolume(const Headroom& h) {
    if (!std::isfinite(h.chainPeakDb)) {
        return std::nullopt;
    }
    const double peak = std::pow(10.0, h.chainPeakDb / 20.0);
    int g = int(std::min(0.0, std::floor(-h.chainPeakDb)));
    // The factor in single precision, as the chain holds it, may round the product above 1.
    while (g >= -kLevelLimitDb &&
           peak * double(static_cast<float>(std::pow(10.0, 0.05 * g))) > 1.0) {
        --g;
    }
    if (g < -kLevelLimitDb) {
        return std::nullopt;
    }
    return g;
}

std::string PeakText(const Headroom& h) {
    return "peak " + FormatSignedFixed(h.peakDb, 1) + " dB";
}

} // namespace korvel
