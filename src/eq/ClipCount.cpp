#include "ClipCount.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace korvel {

double ClipCount::PeakDbfs() const {
    if (!(peak > 0.0f)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(double(peak) / 32768.0);
}

std::string ClipCount::Text() const {
    const double dbfs = PeakDbfs();
    char peakText[32];
    if (std::isinf(dbfs)) {
        std::snprintf(peakText, sizeof peakText, "-inf");
    } else {
        std::snprintf(peakText, sizeof peakText, "%+.1f", dbfs);
    }
    return "clipped " + std::to_string(clipped) + " samples, peak " + peakText + " dBFS";
}

} // namespace korvel
