#pragma once
// The equalizer set-up that the settings file and its presets give, for users of the engine
// without a window (korvel-convert). It follows the window's load and preset call step by step,
// including the band editor boxes they pass through, so both end with the same bands.

#include "eq/Equalizer.h"
#include "settings/IniFile.h"

#include <string>

namespace korvel {

// The band editor: the selected band and the texts of its gain, frequency and Q boxes, whose
// change handlers store a changed text back into the selected band.
struct BandEditor {
    int selected = 0;
    std::string gain = "1.0";
    std::string frequency = "1000.0";
    std::string q = "0.77";
};

// A band's design parameters as the settings file or a preset holds them (BandSettings,
// PresetBand), in the band's single precision.
template <class Stored> void AssignBandParameters(EqBand& band, const Stored& from) {
    band.gain = static_cast<float>(from.gain);
    band.frequency = static_cast<float>(from.frequency);
    band.q = static_cast<float>(from.q);
    band.ftype = from.ftype;
    band.order = from.order;
}

// Designs every band by its type code, USER bands taking the coefficients of their main EQn
// section; logs "EQ no." and the band number before each.
void DesignBandsAtLoad(const IniFile& ini, Equalizer& equalizer, const EqLog& log);

// The settings load followed by the start-up's level command.
void ApplyEqualizerSettings(const IniFile& ini, Equalizer& equalizer, TestFlowSwitches& switches,
                            BandEditor& editor, const EqLog& log = {});

// The call of preset n (1..5); false when its section does not exist.
bool ApplyEqualizerPreset(const IniFile& ini, int n, Equalizer& equalizer,
                          TestFlowSwitches& switches, BandEditor& editor, const EqLog& log = {});

} // namespace korvel
