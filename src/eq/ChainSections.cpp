/*
 * Gathers the bands of a chain that take effect into double-precision sections and evaluates their
 * complex response at one frequency. SectionsOf fills either the parallel and series lists or the
 * three test-flow groups, and At reads just the side that testFlow selects.
 */
#include "ChainSections.h"

namespace korvel {

namespace {

Section Widened(const BandCoefficients& c) {
    Section s;
    for (int i = 0; i < 3; ++i) {
        s.num[i] = c.num[i];
        s.den[i] = c.den[i];
    }
    return s;
}

std::complex<double> Cascade(const std::vector<Section>& sections, double w) {
    std::complex<double> h = 1.0;
    for (const Section& s : sections) {
        h *= s.At(w);
    }
    return h;
}

} // namespace

std::complex<double> Section::At(double w) const {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    // den holds a1 and a2 already negated, hence the subtraction: num = 1, 0, 0 and den = 1, 0.5,
    // 0 give 1 / (1 - 0.5) = 2 at w = 0.
    return (num[0] + num[1] * z1 + num[2] * z2) / (den[0] - (den[1] * z1 + den[2] * z2));
}

std::complex<double> ChainSections::At(double w) const {
    if (!testFlow) {
        std::complex<double> h = 1.0;
        for (const ParallelBranch& b : parallel) {
            h += b.weight * b.section.At(w);
        }
        return h * Cascade(series, w);
    }
    std::complex<double> h = Cascade(groups[0], w);
    for (int g = 1; g < 3; ++g) {
        const std::complex<double> through = Cascade(groups[g], w);
        // What entered the group is added to its scaled output: mix 0.5 and a group response of 1
        // multiply h by 1.5.
        h *= mixSkipped ? through : mix[g - 1] * through + 1.0;
    }
    return h;
}

ChainSections SectionsOf(const EqualizerChain& chain, const TestFlowSwitches& switches) {
    ChainSections s;
    s.testFlow = switches.testFlow;
    s.volume = chain.volumeFactor();
    for (int i = 0; i < kBandCount; ++i) {
        const BandCoefficients& c = chain.coefficients()[i];
        const float mixFactor = chain.mixFactor(i);
        if (c.bypassed || mixFactor == 0.0f) {
            continue;
        }
        const Section section = Widened(c);
        if (s.testFlow) {
            // Grouping goes by band position, so a skipped band does not shift the later ones into
            // another group.
            s.groups[i / 3].push_back(section);
        } else if (chain.stage(i) != BandStage::Series) {
            s.parallel.push_back({i, section, mixFactor, chain.stage(i) == BandStage::MidFed});
        } else {
            s.series.push_back(section);
        }
    }
    s.mix = {chain.mix()[0], chain.mix()[1]};
    s.mixSkipped = chain.testFlowPanel();
    s.nonLinear =
        s.testFlow && (switches.absoluteInput || switches.squareInput || switches.squareRoot);
    return s;
}

} // namespace korvel
