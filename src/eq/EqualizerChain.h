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

// Where the chain runs a band; its type code decides.
enum class BandStage : uint8_t {
    Parallel,
    // The parallel stage, fed with (L+R)/2.
    MidFed,
    Series,
};

BandStage StageOf(int ftype);

// The per-sample chain over the nine bands, the volume and the clip, in single precision. Each
// band runs its section with its memory, in its stage, weighted by its mix factor.
class EqualizerChain {
public:
    EqualizerChain();

    void SetType(int band, int ftype) { stage_[band] = StageOf(ftype); }
    void SetCoefficients(int band, const BandCoefficients& c) { coefficients_[band] = c; }
    // The mix factor of a level in whole dB.
    void SetLevel(int band, int level) { mixFactor_[band] = MixFactorFromLevel(level); }
    // gain_adj and volumeFactor = 10^(gain_adj/20), gain_adj taken within ±kLevelLimitDb.
    void SetVolume(int gainAdj);
    // MIX1, MIX2 of the test flow.
    void SetMix(const std::array<float, 2>& mix) { f_keisuu2_ = mix; }
    // When true the two mix steps of the test flow are skipped.
    void SetTestFlowPanel(bool skipped) { testFlowPanel_ = skipped; }

    BandStage stage(int band) const { return stage_[band]; }
    float mixFactor(int band) const { return mixFactor_[band]; }
    // The section each band runs, as last designed or set.
    const EqCoefficients& coefficients() const { return coefficients_; }
    const BandMemory& memory(int band) const { return memory_[band]; }
    // The volume in dB as set, and its factor.
    int volume() const { return gain_adj_; }
    float volumeFactor() const { return volumeFactor_; }
    const std::array<float, 2>& mix() const { return f_keisuu2_; }
    bool testFlowPanel() const { return testFlowPanel_; }

    // Equalizes kEqualizerBlockBytes bytes of interleaved PCM in place. The sample width is
    // nBlockAlign / nChannels bytes (24 bits as such, anything else as 16); 2 channels is
    // stereo, any other count mono. With `clips`, the samples of the first `validBytes` bytes
    // that the clip changes are added to it.
    void EqualizeBlock(uint8_t* block, int nBlockAlign, int nChannels,
                       const TestFlowSwitches& switches, int validBytes = kEqualizerBlockBytes,
                       ClipCount* clips = nullptr);
    // Zeroes every filter memory of every band.
    void ResetEqualizerStates();

private:
    // Normal mode: a series-type band that is switched on and not bypassed.
    bool RunsInSeries(int band) const;
    template <int Bytes>
    void Run(uint8_t* block, int channels, const TestFlowSwitches& switches, int valid,
             ClipCount* clips);

    std::array<BandStage, kBandCount> stage_{};
    std::array<float, kBandCount> mixFactor_{};
    EqCoefficients coefficients_;
    std::array<BandMemory, kBandCount> memory_{};
    int gain_adj_ = 0;
    float volumeFactor_ = 1.0f;
    std::array<float, 2> f_keisuu2_{0.0f, 0.0f};
    bool testFlowPanel_ = false;
    // Samples of one block as floats, and the signal saved for a test-flow mix step.
    std::vector<float> work_;
    std::vector<float> mixInput_;
};

} // namespace korvel
