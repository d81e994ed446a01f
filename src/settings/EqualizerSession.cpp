/*
 * Carries stored equalizer values, from the settings or a preset, into the equalizer and the view.
 * Values pass through their displayed text on the way, so the equalizer works with what the boxes
 * show. Band parameters are applied first, then the selected band is shown, and after that the
 * bands are designed. Levels and mix values are also remembered as shown, for ApplyShownLevels()
 * to apply later.
 */
#include "EqualizerSession.h"

#include "eq/BandText.h"

#include <cstdlib>

namespace korvel {

namespace {

float TextToFloat(const std::string& text, double fallback) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod leaves end at the start when it finds no number, and only then does the fallback
    // apply; "3.5 dB" gives 3.5.
    return float(end != text.c_str() ? v : fallback);
}

// A band's design parameters as the settings file or a preset holds them, in single precision.
template <class Stored> void AssignBandParameters(EqBand& band, const Stored& from) {
    // A template because settings and presets are separate types that share these field names.
    band.gain = static_cast<float>(from.gain);
    band.frequency = static_cast<float>(from.frequency);
    band.q = static_cast<float>(from.q);
    band.ftype = from.ftype;
    band.order = from.order;
}

// A mix value shown in its box and taken back from it.
float MixThroughBox(double value) {
    return TextToFloat(FormatReal(value), 0.0);
}

} // namespace

EqualizerSession::EqualizerSession(Equalizer& eq, EqLog log)
    : equalizer(eq), log_(std::move(log)) {}

void EqualizerSession::ShowVolume(int gain_adj) {
    EqualizerChain& chain = equalizer.chain;
    chain.gain_adj = gain_adj;
    if (view.showVolume) {
        view.showVolume(gain_adj);
    }
    chain.SetVolume(gain_adj);
}

void EqualizerSession::ShowBand(int band) {
    EqBand& b = equalizer.bands()[band];
    const std::string gain = FormatGain(b.gain);
    const std::string frequency = FormatFrequency(b.frequency);
    const std::string q = FormatGain(b.q);
    // A value is taken back from its text only when that text differs from what the editor held.
    // If the text is unchanged, the band keeps its stored value, digits beyond the displayed ones
    // included.
    if (gain != editor.gain) {
        editor.gain = gain;
        b.gain = TextToFloat(gain, 0.0);
    }
    if (frequency != editor.frequency) {
        editor.frequency = frequency;
        b.frequency = TextToFloat(frequency, 1000.0);
    }
    if (q != editor.q) {
        editor.q = q;
        b.q = TextToFloat(q, 0.707);
    }
    if (view.showBand) {
        view.showBand(editor);
    }
}

// Does what settings and presets have in common. It stores the levels only as shown ones:
// bands[n].level and mixFactor stay as they were, and the caller decides when they change.
template <class Values> void EqualizerSession::ApplyCommon(const Values& v) {
    ShowVolume(v.gain_adj);
    EqBands& bands = equalizer.bands();
    for (int n = 0; n < kBandCount; ++n) {
        shownLevels_[n] = v.bands[n].dB;
    }
    shownMix_ = v.mix;
    equalizer.chain.f_keisuu2 = {MixThroughBox(v.mix[0]), MixThroughBox(v.mix[1])};
    testFlow = v.testFlow;
    for (int n = 0; n < kBandCount; ++n) {
        AssignBandParameters(bands[n], v.bands[n]);
    }
}

Settings EqualizerSession::ApplySettings(const IniFile& ini) {
    const Settings s = ReadSettings(ini);
    EqBands& bands = equalizer.bands();
    ApplyCommon(s);
    for (int n = 0; n < kBandCount; ++n) {
        // Settings put their levels into effect at once; a preset's wait for ApplyLevels().
        bands[n].level = s.bands[n].dB;
        bands[n].mixFactor = MixFactorFromLevel(bands[n].level);
    }
    equalizer.designer.xodrer = bands[0].order;
    if (view.showOrder) {
        view.showOrder(bands[0].order);
    }
    equalizer.chain.SetVolume(equalizer.chain.gain_adj);
    editor.selected = 0;
    // Runs before DesignBands() because it may replace band 0's gain, frequency and q with the
    // values read back from their text.
    ShowBand(0);
    DesignBands(ini);
    return s;
}

std::optional<Preset> EqualizerSession::ApplyPreset(const IniFile& ini,
                                                    const std::string& section) {
    std::optional<Preset> p = ReadPreset(ini, section);
    // When no preset is read, nothing is changed and the caller gets the empty result.
    if (p) {
        ApplySetUp(*p, ini);
    }
    return p;
}

void EqualizerSession::ApplySetUp(const Preset& values, const IniFile& ini) {
    ApplyCommon(values);
    // The selection is kept, so the order shown and given to the designer is that of the selected
    // band, not of band 0 as in ApplySettings().
    const int selected = editor.selected;
    ShowBand(selected);
    const int order = equalizer.bands()[selected].order;
    equalizer.designer.xodrer = order;
    if (view.showOrder) {
        view.showOrder(order);
    }
    DesignBands(ini);
}

void EqualizerSession::DesignBands(const IniFile& ini) {
    for (int n = 0; n < kBandCount; ++n) {
        if (log_) {
            log_("EQ no." + std::to_string(n + 1));
        }
        const int ftype = equalizer.bands()[n].ftype;
        // User-defined bands take their coefficients from the ini file instead of having them
        // computed.
        if (ftype == FT_USER) {
            Triple den;
            Triple num;
            ReadUserCoefficients(ini, n, den, num);
            // A type for which DesignTypeOf() gives 0 is neither designed nor set, so that band's
            // coefficients stay as they are.
            equalizer.SetBandCoefficients(n, den, num);
        } else if (const int designType = DesignTypeOf(ftype)) {
            equalizer.DesignBand(designType, n);
        }
    }
}

void EqualizerSession::ApplyLevels(const SettingsBoxes& boxes, bool on) {
    EqBands& bands = equalizer.bands();
    for (int n = 0; n < kBandCount; ++n) {
        bands[n].level = boxes.level(n);
    }
    for (EqBand& b : bands) {
        b.mixFactor = MixFactorFromLevel(b.level);
    }
    // When off, the mix values are not read from the boxes and f_keisuu2 keeps its contents; the
    // levels above are applied either way.
    if (on) {
        std::array<float, 2>& mix = equalizer.chain.f_keisuu2;
        mix[0] = static_cast<float>(boxes.mix(0));
        if (log_) {
            log_("f_keisuu2[0]= " + FormatReal(mix[0]));
        }
        mix[1] = static_cast<float>(boxes.mix(1));
        if (log_) {
            log_("f_keisuu2[1]= " + FormatReal(mix[1]));
        }
    }
    // Comes last, after the levels, mix factors and mix values have been updated.
    equalizer.ComputeChainResponse(on);
}

void EqualizerSession::ApplyShownLevels() {
    // The remembered values stand in for the boxes. The mix goes through its text again, giving
    // the same rounding as in ApplyCommon().
    ApplyLevels({[this](int band) { return shownLevels_[band]; },
                 [this](int mix) { return double(MixThroughBox(shownMix_[mix])); }},
                testFlow);
}

} // namespace korvel
