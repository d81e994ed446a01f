#include "CookbookFit.h"

#include "BandDesign.h"
#include "common/RealText.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace korvel {

namespace {

// The design routines use this value of pi.
constexpr double kDesignPi = 3.141592;
// Level of a parallel copy; its design gain makes up the weight (-0.9953 at -6 dB).
constexpr int kCopyLevel = -6;

// Our peaking and shelf designs take K = 2 tan(pi' f / fs) as the cookbook's w0.
double WarpedFrequency(double cookbookFrequency, double fs) {
    const double w0 = 2.0 * std::numbers::pi * cookbookFrequency / fs;
    return std::atan(w0 / 2.0) * fs / kDesignPi;
}

// Our HPF, LPF and BPF are the cookbook's bilinear designs with pi' for pi.
double BilinearFrequency(double cookbookFrequency) {
    return cookbookFrequency * std::numbers::pi / kDesignPi;
}

EqBand Designed(int ftype, double frequency, double gain, double q, int level) {
    EqBand b;
    b.ftype = ftype;
    b.frequency = float(frequency);
    b.gain = float(gain);
    b.q = float(q);
    b.order = 2;
    b.level = level;
    return b;
}

// A parallel copy of design type `ftype` that adds weight times its section to the input.
EqBand Copy(int ftype, const CookbookFilter& f, double weight) {
    const double gain = 20.0 * std::log10(weight / MixFactorFromLevel(kCopyLevel));
    return Designed(ftype, BilinearFrequency(f.frequency), gain, f.q, kCopyLevel);
}

std::vector<EqBand> BandsFor(const CookbookFilter& f, double fs) {
    const double fourthRootG0 = std::pow(10.0, f.gain / 80.0);
    switch (f.type) {
    case CookbookType::Peaking:
        return {Designed(FT_PEAKING, WarpedFrequency(f.frequency, fs), f.gain,
                         f.q * std::pow(10.0, f.gain / 40.0), 1)};
    case CookbookType::LowShelf:
        return {
            Designed(FT_LOWSHELF, WarpedFrequency(f.frequency, fs) / fourthRootG0, f.gain, f.q, 1)};
    case CookbookType::HighShelf:
        return {Designed(FT_HIGHSHELF, WarpedFrequency(f.frequency, fs) * fourthRootG0, f.gain, f.q,
                         1)};
    case CookbookType::HighPass:
        return {Designed(FT_HPFBOOST, BilinearFrequency(f.frequency), 0.0, f.q, 1)};
    case CookbookType::LowPass:
        return {Copy(FT_HPF, f, -1.0), Copy(FT_BPF, f, -1.0)};
    case CookbookType::BandPass:
        return {Copy(FT_HPF, f, -1.0), Copy(FT_LPF, f, -1.0)};
    case CookbookType::Notch:
        return {Copy(FT_BPF, f, -1.0)};
    case CookbookType::AllPass:
    default:
        return {Copy(FT_BPF, f, -2.0)};
    }
}

bool InParallelStage(CookbookType t) {
    return t == CookbookType::LowPass || t == CookbookType::BandPass || t == CookbookType::Notch ||
           t == CookbookType::AllPass;
}

// The section our design gives a band, as the chain runs it (single precision); nothing when
// the band would be bypassed at fs.
std::optional<Section> DesignedSection(const EqBand& b, int fs) {
    const auto d = DesignSection(b.ftype, b.gain, b.frequency, b.q, b.order, fs);
    if (d->fault != DesignFault::None) {
        return std::nullopt;
    }
    Section s;
    for (int i = 0; i < 3; ++i) {
        s.num[i] = d->coefficients.num[i];
        s.den[i] = d->coefficients.den[i];
    }
    return s;
}

// The largest difference in dB between two responses from 30 Hz to 16 kHz (or fs / 2); not
// finite when either response is not.
double WorstDb(const ChainSections& ours, const ChainSections& theirs, int fs) {
    double worst = 0.0;
    const double top = std::min(16000.0, fs / 2.0);
    for (int j = 0; j <= 600; ++j) {
        const double f = 30.0 * std::pow(top / 30.0, j / 600.0);
        const double w = 2.0 * std::numbers::pi * f / fs;
        const double d = 20.0 * std::log10(std::abs(ours.At(w)) / std::abs(theirs.At(w)));
        if (!std::isfinite(d)) {
            return std::numeric_limits<double>::infinity();
        }
        worst = std::max(worst, std::fabs(d));
    }
    return worst;
}

} // namespace

FittedSetUp FitOntoBands(const CookbookSetUp& setUp, int fs) {
    FittedSetUp out;
    out.problems = setUp.problems;
    out.notes = setUp.notes;
    std::vector<EqBand> used;
    const CookbookFilter* parallel = nullptr;
    ChainSections ours;
    // Each filter's own bands, to tell which line a fit that is not finite comes from.
    std::vector<std::pair<const CookbookFilter*, ChainSections>> each;
    for (const CookbookFilter& f : setUp.filters) {
        if (InParallelStage(f.type)) {
            if (parallel) {
                out.problems.push_back(
                    "line " + std::to_string(f.line) + ": " + f.name + " cannot follow the " +
                    parallel->name + " of line " + std::to_string(parallel->line) +
                    ": both are built in the parallel stage, which adds copies and does not "
                    "chain them");
                continue;
            }
            parallel = &f;
        }
        const std::vector<EqBand> bands = BandsFor(f, fs);
        if (used.size() + bands.size() > size_t(kBandCount)) {
            out.problems.push_back("line " + std::to_string(f.line) + ": no band left for " +
                                   f.name + " (nine bands; this filter needs " +
                                   std::to_string(bands.size()) + ")");
            continue;
        }
        ChainSections mine;
        for (const EqBand& b : bands) {
            const std::optional<Section> s = DesignedSection(b, fs);
            if (!s) {
                out.problems.push_back("line " + std::to_string(f.line) + ": " + f.name +
                                       " needs a band at " + FormatReal(b.frequency) +
                                       " Hz, which cannot run at " + std::to_string(fs) + " Hz");
                break;
            }
            if (IsSeriesType(b.ftype)) {
                ours.series.push_back(*s);
                mine.series.push_back(*s);
            } else {
                const double weight = MixFactorFromLevel(b.level);
                ours.parallel.push_back({0, *s, weight, false});
                mine.parallel.push_back({0, *s, weight, false});
            }
        }
        each.push_back({&f, mine});
        used.insert(used.end(), bands.begin(), bands.end());
    }
    for (size_t i = 0; i < used.size(); ++i) {
        out.bands[i] = used[i];
    }
    out.gain_adj = int(std::floor(setUp.preamp + 1e-9));
    if (!out.problems.empty()) {
        return out;
    }

    // How close our designs come to the file's filters. A filter whose gain or frequency only
    // a number beyond single precision holds fits to nothing finite: a problem of its line.
    ChainSections theirs;
    for (const CookbookFilter& f : setUp.filters) {
        theirs.series.push_back(f.At(fs));
    }
    for (const auto& [f, mine] : each) {
        ChainSections its;
        its.series.push_back(f->At(fs));
        if (!std::isfinite(WorstDb(mine, its, fs))) {
            out.problems.push_back("line " + std::to_string(f->line) + ": " + f->name +
                                   " cannot be built at " + std::to_string(fs) +
                                   " Hz: its response is not finite there");
        }
    }
    if (!out.problems.empty()) {
        return out;
    }
    out.worstDb = WorstDb(ours, theirs, fs);
    if (setUp.preamp != out.gain_adj) {
        out.notes.push_back("the preamp of " + FormatReal(setUp.preamp) +
                            " dB becomes the volume " + std::to_string(out.gain_adj) + " dB");
    }
    return out;
}

} // namespace korvel
