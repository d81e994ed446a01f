#pragma once

#include <cstdint>
#include <string>

namespace korvel {

// The samples the clip to 16 bits changed, both channels alike, and the largest magnitude the
// chain gave before the clip (16-bit scale, 32768 is full scale).
struct ClipCount {
    int64_t clipped = 0;
    float peak = 0.0f;

    // The peak in dB relative to full scale; -inf for silence.
    double PeakDbfs() const;
    // "clipped N samples, peak X dBFS"
    std::string Text() const;
};

} // namespace korvel
