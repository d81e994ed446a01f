#pragma once

#include "BandDesigner.h"
#include "EqLog.h"
#include "EqualizerChain.h"
#include "ResponseTable.h"

#include <array>

namespace korvel {

// The nine bands with their designs, the response table and the chain that runs them.
class Equalizer {
public:
    // `warn` takes the lines a user needs to see (bands that cannot be designed); without it
    // they are logged.
    explicit Equalizer(EqLog log = {}, EqLog warn = {});

    // Holds the bands, levels, volume and test-flow mix values.
    EqualizerChain chain;
    // The design routines and xodrer.
    BandDesigner designer;
    ResponseTable response;
    std::array<float, kPlotPoints> plotFreq;
    // Design sample rate; SetSampleRate changes it.
    int nSamplesPerSec = 44100;

    EqBands& bands() { return chain.bands; }
    const EqBands& bands() const { return chain.bands; }
    EqCoefficients& coefficients() { return chain.coefficients; }
    const EqCoefficients& coefficients() const { return chain.coefficients; }

    // Designs band 0..8 with design type 1, 2, 3, 4, 5, 6, 9 or 10 and fills its column. A
    // design that cannot run at nSamplesPerSec (out of range, a pole on or outside the unit
    // circle, or an output that can overflow single precision) bypasses the band, with a log
    // line, and clears its column.
    void DesignBand(int designType, int band);
    // Redesigns every band for nSamplesPerSec; USER bands keep their coefficients.
    void RedesignAllBands();
    // A new design rate: every band is redesigned for it.
    void SetSampleRate(int rate) {
        nSamplesPerSec = rate;
        RedesignAllBands();
    }
    // Coefficients typed for a band (a1, a2 with their ordinary sign): the band becomes USER.
    // Refused (false, nothing changes) when a pole is on or outside the unit circle or the
    // output can overflow single precision (a coefficient that is not finite among them).
    bool SetUserCoefficients(int band, double a1, double a2, double b0, double b1, double b2);
    // Coefficients in recursion form (as the settings file keeps them): the band's section and
    // its magnitude column. The type is the caller's. A pole on or outside the unit circle or
    // an output that can overflow single precision bypasses the band, with a log line.
    void SetBandCoefficients(int band, const Triple& den, const Triple& num);
    // Fills the whole-chain column from the band columns.
    void ComputeChainResponse(bool testFlow);
    void ClearResponseTable() { response.Clear(); }

private:
    void Log(const std::string& line);
    void Warn(const std::string& line);
    void FillMagnitudeColumn(int band, const Triple& den, const Triple& num);
    void StoreCoefficients(int band, const Triple& den, const Triple& num);
    void ClearColumn(int band);

    EqLog log_;
    EqLog warn_;
};

} // namespace korvel
