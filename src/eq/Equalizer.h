#pragma once

#include "BandDesign.h"
#include "EqLog.h"
#include "EqualizerChain.h"
#include "ResponseTable.h"

#include <array>
#include <functional>

namespace korvel {

// The nine bands' settings, the sections designed from them for the design rate, the response
// table and the chain that runs them. Its owner changes it only through these methods.
class Equalizer {
public:
    // `warn` takes the lines a user needs to see (bands that cannot be designed); without it
    // they are logged.
    explicit Equalizer(EqLog log = {}, EqLog warn = {});

    const EqBands& bands() const { return bands_; }
    const EqCoefficients& coefficients() const { return chain_.coefficients(); }
    // The levels' mix factors, the volume, the test-flow mix values and the filter memories.
    const EqualizerChain& chain() const { return chain_; }
    const ResponseTable& Response() const { return response_; }
    // The frequencies of the response table's rows.
    const std::array<float, kPlotPoints>& plotFreq() const { return plotFreq_; }
    // The rate the bands are designed for.
    int SampleRate() const { return nSamplesPerSec_; }

    // The order the order selector last set; a design leaves its band's order here.
    int OrderSetting() const { return xodrer_; }
    void SetOrderSetting(int order) { xodrer_ = order; }

    // Stores a band's settings. Its type takes effect at once, its design parameters when it
    // is designed, its level when the levels are applied.
    void StoreBand(int band, const EqBand& settings);
    // Stores a band's settings and designs it.
    void SetBand(int band, const EqBand& settings);
    // Designs band 0..8 by its type code and fills its column; NON and USER bands stay as they
    // are. A design that cannot run at the design rate (out of range, a pole on or outside
    // the unit circle, or an output that can overflow single precision) bypasses the band,
    // with a warning, and clears its column.
    void DesignBand(int band);
    // Redesigns every band for the design rate; USER bands keep their coefficients.
    void RedesignAllBands();
    // A new design rate: every band is redesigned for it.
    void SetSampleRate(int rate);
    // Coefficients typed for a band (a1, a2 with their ordinary sign): the band becomes USER.
    // Refused (false, nothing changes) when a pole is on or outside the unit circle or the
    // output can overflow single precision (a coefficient that is not finite among them).
    bool SetUserCoefficients(int band, double a1, double a2, double b0, double b1, double b2);
    // Coefficients in recursion form (as the settings file keeps them): the band's section and
    // its magnitude column. The type is the caller's. A pole on or outside the unit circle or
    // an output that can overflow single precision bypasses the band, with a warning.
    void SetBandCoefficients(int band, const Triple& den, const Triple& num);

    // A band's level and its mix factor.
    void SetLevel(int band, int level);
    // Every band's mix factor from its stored level.
    void ApplyLevels();
    // The volume in whole dB.
    void SetVolume(int gainAdj) {
        chain_.SetVolume(gainAdj);
        Changed();
    }
    // MIX1, MIX2 of the test flow.
    void SetMix(const std::array<float, 2>& mix) {
        chain_.SetMix(mix);
        Changed();
    }
    // When true the test flow skips its two mix steps.
    void SetTestFlowPanel(bool skipped) {
        chain_.SetTestFlowPanel(skipped);
        Changed();
    }
    // The reset command: levels, mix values and volume 0, every band NON at 0 dB, 1000 Hz,
    // Q 0.707 and order 2 with the unit section, and the response table cleared. The filter
    // memories and the order setting stay.
    void Reset();

    // Fills the whole-chain column from the band columns.
    void ComputeChainResponse(bool testFlow);
    void ClearResponseTable() { response_.Clear(); }

    // Equalizes one block (EqualizerChain::EqualizeBlock).
    void EqualizeBlock(uint8_t* block, int nBlockAlign, int nChannels,
                       const TestFlowSwitches& switches, int validBytes = kEqualizerBlockBytes,
                       ClipCount* clips = nullptr) {
        chain_.EqualizeBlock(block, nBlockAlign, nChannels, switches, validBytes, clips);
    }
    // Zeroes every filter memory.
    void ResetEqualizerStates() { chain_.ResetEqualizerStates(); }

    // Called after each change of what the chain runs by (chain().setUp()): the engine passes
    // it on to the chain that plays.
    void SetChangeListener(std::function<void()> listener) { changed_ = std::move(listener); }

private:
    void Log(const std::string& line);
    void Warn(const std::string& line);
    // The band's column from its section: the designed kind with the phase, or a USER band's
    // magnitude alone.
    void FillColumn(int band, const Triple& den, const Triple& num, bool designed);
    void ClearColumn(int band);
    void Changed() {
        if (changed_) {
            changed_();
        }
    }

    EqBands bands_;
    EqualizerChain chain_;
    ResponseTable response_;
    std::array<float, kPlotPoints> plotFreq_;
    int nSamplesPerSec_ = 44100;
    int xodrer_ = 2;
    EqLog log_;
    EqLog warn_;
    std::function<void()> changed_;
};

} // namespace korvel
