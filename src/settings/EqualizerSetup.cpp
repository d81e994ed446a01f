/*
 * Brings an equalizer to the state that a settings file or one preset section describes. Values
 * are read first, then stored in the chain and the bands, passed through the editor's texts for
 * the selected band, designed, and at last turned into mix factors and the chain's response.
 * Passing through the texts can round a band's values, so it has to come before the designs. The
 * caller owns the equalizer, switches and editor, and the editor's texts carry over from one call
 * to the next.
 */
#include "EqualizerSetup.h"

#include "eq/BandText.h"
#include "eq/EqLog.h"
#include "settings/Presets.h"
#include "settings/Settings.h"

#include <cstdlib>

namespace korvel {

namespace {

// strtod leaves end at the start of the text when it finds no number, and only then does the
// fallback count; a result of zero alone could not tell "0" from unreadable text.
float TextToFloat(const std::string& text, double fallback) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return float(end != text.c_str() ? v : fallback);
}

// A box shown with a new text runs its change handler; the same text runs nothing.
void ShowBand(BandEditor& editor, EqBand& band) {
    // A value whose text equals the box's keeps its full precision, so the outcome depends on what
    // the editor showed before.
    const std::string gain = FormatGain(band.gain);
    const std::string frequency = FormatFrequency(band.frequency);
    const std::string q = FormatGain(band.q);
    if (gain != editor.gain) {
        editor.gain = gain;
        band.gain = TextToFloat(gain, 0.0);
    }
    if (frequency != editor.frequency) {
        editor.frequency = frequency;
        band.frequency = TextToFloat(frequency, 1000.0);
    }
    if (q != editor.q) {
        editor.q = q;
        band.q = TextToFloat(q, 0.707);
    }
}

// A mix value shown in its box and taken back from it.
float MixThroughBox(double value) {
    return TextToFloat(FormatReal(value), 0.0);
}

// The level command: levels into mix factors, and the mix values while test flow is on.
void ApplyLevels(Equalizer& equalizer, const TestFlowSwitches& switches,
                 const std::array<double, 2>& mix) {
    for (EqBand& b : equalizer.bands()) {
        b.mixFactor = MixFactorFromLevel(b.level);
    }
    if (switches.testFlow) {
        equalizer.chain.f_keisuu2 = {MixThroughBox(mix[0]), MixThroughBox(mix[1])};
    }
    equalizer.ComputeChainResponse(switches.testFlow);
}

} // namespace

void DesignBandsAtLoad(const IniFile& ini, Equalizer& equalizer, const EqLog& log) {
    for (int n = 0; n < kBandCount; ++n) {
        if (log) {
            log("EQ no." + std::to_string(n + 1));
        }
        const int ftype = equalizer.bands()[n].ftype;
        if (ftype == FT_USER) {
            Triple den;
            Triple num;
            ReadUserCoefficients(ini, n, den, num);
            equalizer.SetBandCoefficients(n, den, num);
        } else if (const int designType = DesignTypeOf(ftype)) {
            // A type code that maps to zero gets no design call, so this loop sets nothing for its
            // band.
            equalizer.DesignBand(designType, n);
        }
    }
}

void ApplyEqualizerSettings(const IniFile& ini, Equalizer& equalizer, TestFlowSwitches& switches,
                            BandEditor& editor, const EqLog& log) {
    const Settings s = ReadSettings(ini);
    EqBands& bands = equalizer.bands();
    equalizer.chain.SetVolume(s.gain_adj);
    for (int n = 0; n < kBandCount; ++n) {
        bands[n].level = s.bands[n].dB;
    }
    equalizer.chain.f_keisuu2 = {MixThroughBox(s.mix[0]), MixThroughBox(s.mix[1])};
    switches.testFlow = s.testFlow;
    for (int n = 0; n < kBandCount; ++n) {
        EqBand& b = bands[n];
        b.mixFactor = MixFactorFromLevel(b.level);
        AssignBandParameters(b, s.bands[n]);
    }
    equalizer.designer.xodrer = bands[0].order;
    // Only the selected band goes through the texts; the others are designed from the values as
    // read.
    editor.selected = 0;
    ShowBand(editor, bands[0]);
    DesignBandsAtLoad(ini, equalizer, log);
    ApplyLevels(equalizer, switches, s.mix);
}

bool ApplyEqualizerPreset(const IniFile& ini, int n, Equalizer& equalizer,
                          TestFlowSwitches& switches, BandEditor& editor, const EqLog& log) {
    const std::optional<Preset> p = ReadPreset(ini, "preset" + std::to_string(n));
    // Leaves before anything is changed, so a missing section keeps the current set-up.
    if (!p) {
        return false;
    }
    EqBands& bands = equalizer.bands();
    equalizer.chain.SetVolume(p->gain_adj);
    for (int b = 0; b < kBandCount; ++b) {
        bands[b].level = p->bands[b].dB;
    }
    equalizer.chain.f_keisuu2 = {MixThroughBox(p->mix[0]), MixThroughBox(p->mix[1])};
    switches.testFlow = p->testFlow;
    for (int b = 0; b < kBandCount; ++b) {
        AssignBandParameters(bands[b], p->bands[b]);
    }
    // The selection stays as the caller left it and serves as an index, so it must lie between 0
    // and kBandCount - 1.
    ShowBand(editor, bands[editor.selected]);
    equalizer.designer.xodrer = bands[editor.selected].order;
    DesignBandsAtLoad(ini, equalizer, log);
    ApplyLevels(equalizer, switches, p->mix);
    return true;
}

} // namespace korvel
