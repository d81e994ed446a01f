#pragma once
// The chain as the sections it runs, widened to double: what the headroom figure and the
// exports are computed from, so that both describe exactly the filter the samples pass.

#include "EqualizerChain.h"

#include <array>
#include <complex>
#include <vector>

namespace korvel {

// One section in recursion form: num = b0, b1, b2; den = 1, -a1, -a2.
struct Section {
    std::array<double, 3> num{1.0, 0.0, 0.0};
    std::array<double, 3> den{1.0, 0.0, 0.0};

    std::complex<double> At(double w) const; // w in radians per sample
};

// A band of the parallel stage: the signal (or (L+R)/2) through the section, times weight.
struct ParallelBranch {
    int band = 0;
    Section section;
    double weight = 0.0;
    bool midFed = false;
};

struct ChainSections {
    bool testFlow = false;
    // Normal mode: v + the branches, then the series sections in order.
    std::vector<ParallelBranch> parallel;
    std::vector<Section> series;
    // Test flow: three groups in series; after groups 2 and 3, t = mix * t + (t before the
    // group), unless mixSkipped.
    std::array<std::vector<Section>, 3> groups;
    std::array<double, 2> mix{0.0, 0.0};
    bool mixSkipped = false;
    // The test flow's absolute value, square or square root is switched on.
    bool nonLinear = false;
    double volume = 1.0;

    // The whole chain's complex response at w radians per sample, without the volume.
    std::complex<double> At(double w) const;
};

// The sections the chain runs with the given switches: bands that add nothing (a parallel band
// of level 0, a series band switched off, a bypassed band) are left out.
ChainSections SectionsOf(const EqualizerChain& chain, const TestFlowSwitches& switches);

} // namespace korvel
