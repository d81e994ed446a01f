#pragma once

#include "ClipCount.h"
#include "EqBand.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvel {

// Bytes the chain processes per call (one output block).
constexpr int kEqualizerBlockBytes = 73728;

// The window's check boxes the chain reads: CheckBox6 (test flow), CheckBox9 (absolute value),
// CheckBox10 (square / 32768), CheckBox11 (square root).
struct TestFlowSwitches {
    bool testFlow = false;
    bool absoluteInput = false;
    bool squareInput = false;
    bool squareRoot = false;
};

// The per-sample chain over the nine bands, the volume and the clip, in single precision.
class EqualizerChain {
public:
    EqualizerChain();

    EqBands bands;
    // The section each band runs, as last designed or set.
    EqCoefficients coefficients;
    int gain_adj = 0;
    float volumeFactor = 1.0f;
    // MIX1, MIX2 of the test flow.
    std::array<float, 2> f_keisuu2{0.0f, 0.0f};
    // When true the two mix steps of the test flow are skipped.
    bool testFlowPanel = false;

    // gain_adj and volumeFactor = 10^(gain_adj/20), gain_adj taken within ±kLevelLimitDb.
    void SetVolume(int gainAdj);
    // A band's level and the mixFactor derived from it.
    void SetLevel(int band, int level);
    // Equalizes kEqualizerBlockBytes bytes of interleaved PCM in place. The sample width is
    // nBlockAlign / nChannels bytes (24 bits as such, anything else as 16); 2 channels is
    // stereo, any other count mono. With `clips`, the samples of the first `validBytes` bytes
    // that the clip changes are added to it.
    void EqualizeBlock(uint8_t* block, int nBlockAlign, int nChannels,
                       const TestFlowSwitches& switches, int validBytes = kEqualizerBlockBytes,
                       ClipCount* clips = nullptr);
    // Zeroes every filter memory of every band.
    void ResetEqualizerStates();
    const BandMemory& memory(int band) const { return memory_[band]; }

private:
    // Normal mode: a series-type band that is switched on and not bypassed.
    bool RunsInSeries(int band) const;
    template <int Bytes>
    void Run(uint8_t* block, int channels, const TestFlowSwitches& switches, int valid,
             ClipCount* clips);

    // Samples of one block as floats, and the signal saved for a test-flow mix step.
    std::vector<float> work_;
    std::vector<float> mixInput_;
    std::array<BandMemory, kBandCount> memory_{};
};

} // namespace korvel
