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

    bool operator==(const TestFlowSwitches&) const = default;
};

// Where the chain runs a band; its type code decides.
enum class BandStage : uint8_t {
    Parallel,
    // The parallel stage, fed with (L+R)/2.
    MidFed,
    Series,
};

BandStage StageOf(int ftype);

// Everything a chain runs by apart from its memories: what a player publishes to the chain that
// plays.
struct ChainSetUp {
    std::array<BandStage, kBandCount> stage{};
    std::array<float, kBandCount> mixFactor{};
    EqCoefficients coefficients;
    int gain_adj = 0;
    float volumeFactor = 1.0f;
    std::array<float, 2> f_keisuu2{0.0f, 0.0f};
    bool testFlowPanel = false;

    bool operator==(const ChainSetUp&) const = default;
};

// Bytes of 128 units of a format: a run the chain takes is a multiple of it.
int ChainQuantumBytes(int nBlockAlign, int nChannels);

// The per-sample chain over the nine bands, the volume and the clip, in single precision. Each
// band runs its section with its memory, in its stage, weighted by its mix factor.
class EqualizerChain {
public:
    EqualizerChain();

    void SetType(int band, int ftype) { setUp_.stage[band] = StageOf(ftype); }
    void SetCoefficients(int band, const BandCoefficients& c) { setUp_.coefficients[band] = c; }
    // The mix factor of a level in whole dB.
    void SetLevel(int band, int level) { setUp_.mixFactor[band] = MixFactorFromLevel(level); }
    // gain_adj and volumeFactor = 10^(gain_adj/20), gain_adj taken within ±kLevelLimitDb.
    void SetVolume(int gainAdj);
    // MIX1, MIX2 of the test flow.
    void SetMix(const std::array<float, 2>& mix) { setUp_.f_keisuu2 = mix; }
    // When true the two mix steps of the test flow are skipped.
    void SetTestFlowPanel(bool skipped) { setUp_.testFlowPanel = skipped; }
    void Adopt(const ChainSetUp& setUp) { setUp_ = setUp; }
    // Runs on with `setUp` from the memories `from` has reached, as if the set-up had been
    // changed there.
    void Continue(const EqualizerChain& from, const ChainSetUp& setUp);

    const ChainSetUp& setUp() const { return setUp_; }
    BandStage stage(int band) const { return setUp_.stage[band]; }
    float mixFactor(int band) const { return setUp_.mixFactor[band]; }
    // The section each band runs, as last designed or set.
    const EqCoefficients& coefficients() const { return setUp_.coefficients; }
    const BandMemory& memory(int band) const { return memory_[band]; }
    // The volume in dB as set, and its factor.
    int volume() const { return setUp_.gain_adj; }
    float volumeFactor() const { return setUp_.volumeFactor; }
    const std::array<float, 2>& mix() const { return setUp_.f_keisuu2; }
    bool testFlowPanel() const { return setUp_.testFlowPanel; }

    // Equalizes kEqualizerBlockBytes bytes of interleaved PCM in place. The sample width is
    // nBlockAlign / nChannels bytes (24 bits as such, anything else as 16); 2 channels is
    // stereo, any other count mono. With `clips`, the samples of the first `validBytes` bytes
    // that the clip changes are added to it.
    void EqualizeBlock(uint8_t* block, int nBlockAlign, int nChannels,
                       const TestFlowSwitches& switches, int validBytes = kEqualizerBlockBytes,
                       ClipCount* clips = nullptr) {
        EqualizeRun(block, kEqualizerBlockBytes, nBlockAlign, nChannels, switches, validBytes,
                    clips);
    }
    // The same over `runBytes`, a multiple of ChainQuantumBytes up to kEqualizerBlockBytes: runs
    // in a row give the bits one block of them would.
    void EqualizeRun(uint8_t* run, int runBytes, int nBlockAlign, int nChannels,
                     const TestFlowSwitches& switches, int validBytes, ClipCount* clips);
    // Zeroes every filter memory of every band.
    void ResetEqualizerStates();

private:
    // Normal mode: a series-type band that is switched on and not bypassed.
    bool RunsInSeries(int band) const;
    template <int Bytes>
    void Run(uint8_t* block, int count, int channels, const TestFlowSwitches& switches, int valid,
             ClipCount* clips);

    ChainSetUp setUp_;
    std::array<BandMemory, kBandCount> memory_{};
    // Samples of one block as floats, and the signal saved for a test-flow mix step.
    std::vector<float> work_;
    std::vector<float> mixInput_;
};

} // namespace korvel
