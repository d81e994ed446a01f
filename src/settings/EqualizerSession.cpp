/*
 * Applies stored settings and presets to the equalizer in a fixed order: common values first, then
 * the editor's rounding of the selected band, then the designs, which therefore see the rounded
 * parameters. A preset leaves the band levels alone; they wait in shownLevels_, with the mix in
 * shownMix_, until ApplyShownLevels sends them through the level command. View callbacks may be
 * empty and are checked before each call.
 */
#include "EqualizerSession.h"

#include "eq/BandText.h"

#include <cstdlib>

namespace korvel {

namespace {

// strtod takes the number at the start, so "2.5 dB" gives 2.5; when nothing converts, end stays at
// the start of the text and the fallback is used.
float TextToFloat(const std::string& text, double fallback) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return float(end != text.c_str() ? v : fallback);
}

// A mix value shown in its box and taken back from it.
float MixThroughBox(double value) {
    return TextToFloat(FormatReal(value), 0.0);
}

} // namespace

EqualizerSession::EqualizerSession(Equalizer& eq, EqLog log)
    : equalizer(eq), log_(std::move(log)) {}

void EqualizerSession::ShowVolume(int gain_adj) {
    // The box's change handler runs with the new volume in place.
    equalizer.SetVolume(gain_adj);
    if (view.showVolume) {
        view.showVolume(gain_adj);
    }
    // Set again because the handler called through the view may have stored another volume.
    equalizer.SetVolume(gain_adj);
}

// Works on a copy of the band and stores it back. A value is replaced by its rounded text only
// where that text differs from the editor's; where the two agree, the band keeps its full
// precision, so the result depends on what the editor showed before.
void EqualizerSession::ShowBand(int band) {
    EqBand b = equalizer.bands()[band];
    const std::string gain = FormatGain(b.gain);
    const std::string frequency = FormatFrequency(b.frequency);
    const std::string q = FormatGain(b.q);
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
    equalizer.StoreBand(band, b);
    if (view.showBand) {
        view.showBand(editor);
    }
}

template <class Values> void EqualizerSession::ApplyCommon(const Values& v) {
    ShowVolume(v.gain_adj);
    for (int n = 0; n < kBandCount; ++n) {
        shownLevels_[n] = v.bands[n].level;
    }
    shownMix_ = v.mix;
    equalizer.SetMix({MixThroughBox(v.mix[0]), MixThroughBox(v.mix[1])});
    testFlow = v.testFlow;
    // The levels wait for the level command.
    for (int n = 0; n < kBandCount; ++n) {
        EqBand b = v.bands[n];
        // The band goes in whole, so its current level is copied over first to survive the store.
        b.level = equalizer.bands()[n].level;
        equalizer.StoreBand(n, b);
    }
}

Settings EqualizerSession::ApplySettings(const IniFile& ini) {
    const Settings s = ReadSettings(ini);
    ApplyCommon(s);
    for (int n = 0; n < kBandCount; ++n) {
        equalizer.SetLevel(n, s.bands[n].level);
    }
    const int order = equalizer.bands()[0].order;
    equalizer.SetOrderSetting(order);
    if (view.showOrder) {
        view.showOrder(order);
    }
    equalizer.SetVolume(equalizer.chain().volume());
    // ShowBand hands the editor to the view, so the selection has to be right before it runs.
    editor.selected = 0;
    ShowBand(0);
    DesignBands(ini);
    return s;
}

std::optional<Preset> EqualizerSession::ApplyPreset(const IniFile& ini,
                                                    const std::string& section) {
    std::optional<Preset> p = ReadPreset(ini, section);
    if (p) {
        ApplySetUp(*p, ini);
    }
    return p;
}

void EqualizerSession::ApplySetUp(const Preset& values, const IniFile& ini) {
    ApplyCommon(values);
    const int selected = editor.selected;
    ShowBand(selected);
    // Unlike the settings load, which uses band 0, a preset takes the order from the band already
    // selected in the editor.
    const int order = equalizer.bands()[selected].order;
    equalizer.SetOrderSetting(order);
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
        if (equalizer.bands()[n].ftype == FT_USER) {
            const UserCoefficients c = ReadUserCoefficients(ini, n);
            equalizer.SetBandCoefficients(n, c.den, c.num);
        } else {
            equalizer.DesignBand(n);
        }
    }
}

void EqualizerSession::ApplyLevels(const LevelBoxes& boxes, bool on) {
    // A box that does not convert leaves the levels before it stored and every mix factor as
    // it was.
    for (int n = 0; n < kBandCount; ++n) {
        EqBand b = equalizer.bands()[n];
        b.level = boxes.level(n);
        equalizer.StoreBand(n, b);
    }
    equalizer.ApplyLevels();
    if (on) {
        std::array<float, 2> mix = equalizer.chain().mix();
        // The first factor is stored before the second box is read, so it stays in place when the
        // second does not convert.
        mix[0] = static_cast<float>(boxes.mix(0));
        equalizer.SetMix(mix);
        if (log_) {
            log_("f_keisuu2[0]= " + FormatReal(mix[0]));
        }
        mix[1] = static_cast<float>(boxes.mix(1));
        equalizer.SetMix(mix);
        if (log_) {
            log_("f_keisuu2[1]= " + FormatReal(mix[1]));
        }
    }
    equalizer.ComputeChainResponse(on);
}

void EqualizerSession::ApplyShownLevels() {
    ApplyLevels({[this](int band) { return shownLevels_[band]; },
                 [this](int mix) { return double(MixThroughBox(shownMix_[mix])); }},
                testFlow);
}

} // namespace korvel
