/*
 * Expresses the recorded peak in dB and words it together with the clip count.
 */
#include "ClipCount.h"

#include "common/RealText.h"

#include <cmath>
#include <limits>

namespace korvel {

double ClipCount::PeakDbfs() const {
    // The logarithm needs a value above 0; written as a negation, the test catches NaN too.
    if (!(peak > 0.0f)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(double(peak) / 32768.0);
}

std::string ClipCount::Text() const {
    const double dbfs = PeakDbfs();
    const std::string peakText = std::isinf(dbfs) ? "-inf" : FormatSignedFixed(dbfs, 1);
    return "clipped " + std::to_string(clipped) + " samples, peak " + peakText + " dBFS";
}

} // namespace korvel
