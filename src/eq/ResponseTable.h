#pragma once

#include <array>

namespace korvel {

constexpr int kPlotPoints = 100;
constexpr int kResponseColumns = 10;
// Column of the whole chain; columns 0 to 8 are bands 1 to 9.
constexpr int kChainColumn = 9;

struct ResponsePoint {
    double re = 1.0;
    double im = 0.0;
    float dB = 0.0f;
    float phase = 0.0f; // degrees
};

struct ResponseTable {
    // cell[row][column]; row j belongs to plotFreq[j]
    std::array<std::array<ResponsePoint, kResponseColumns>, kPlotPoints> cell{};

    void Clear();
};

// 20 Hz to 20 kHz in 99 equal logarithmic steps.
float PlotFrequency(int j);
std::array<float, kPlotPoints> PlotFrequencies();

// atan2 in degrees, 0 for a zero value and +-90 on the imaginary axis.
float PhaseDegrees(double re, double im);

} // namespace korvel
