#pragma once
// How far the whole chain lifts a sine above its input level: the peak of its magnitude from
// 20 Hz to half the sample rate, and the volume that brings that peak to 0 dB at most.

#include "ChainSections.h"

#include <optional>
#include <string>

namespace korvel {

struct Headroom {
    // The peak magnitude in dB, volume included, and where it lies.
    double peakDb = 0.0;
    double frequency = 0.0;
    // The peak without the volume.
    double chainPeakDb = 0.0;
};

// Nothing when the response is not finite (a section with a pole on the unit circle).
std::optional<Headroom> HeadroomOf(const ChainSections& sections, double fs);

// The largest whole-dB volume, never above 0, with which the peak stays at or below 0 dB; the
// volume factor computed as the chain does. Nothing when there is none within the limit.
std::optional<int> AutoVolume(const Headroom& headroom);

// "peak +X.X dB"
std::string PeakText(const Headroom& headroom);

} // namespace korvel
