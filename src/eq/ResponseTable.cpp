/*
 * Resets a response table to unity gain and computes the logarithmic frequency axis and the phase
 * angles that go with it.
 */
#include "ResponseTable.h"

#include <cmath>

namespace korvel {

void ResponseTable::Clear() {
    for (auto& row : cell) {
        row.fill(ResponsePoint{});
    }
}

float PlotFrequency(int j) {
    // One step is 60 / 99, about 0.606 dB of frequency, so j = 0 gives 20 Hz and j = 99 gives 20
    // kHz.
    double s = (20.0 * std::log10(20000.0) - 20.0 * std::log10(20.0)) * (1.0 / 99.0);
    return static_cast<float>(std::pow(10.0, 0.05 * j * s) * 20.0);
}

std::array<float, kPlotPoints> PlotFrequencies() {
    std::array<float, kPlotPoints> f{};
    for (int j = 0; j < kPlotPoints; ++j) {
        f[j] = PlotFrequency(j);
    }
    return f;
}

float PhaseDegrees(double re, double im) {
    if (re == 0.0) {
        if (im > 0.0) {
            return 90.0f;
        }
        if (im < 0.0) {
            return -90.0f;
        }
        return 0.0f;
    }
    return static_cast<float>(std::atan2(im, re) * 360.0 / (2.0 * 3.14159265358979323846));
}

} // namespace korvel
