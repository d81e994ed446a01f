#pragma once
// The equalizer session: the settings file or a preset applied to the nine bands, the volume,
// the levels and the mix values, the band editor's rounding and the designs, in the order the
// window's load and preset call take them. The window and korvel-convert both go through it;
// the window mirrors the values into its boxes through the view, whose change handlers (the
// volume box, the order group) run at the moment the session shows a value, as they always did.

#include "eq/Equalizer.h"
#include "settings/IniFile.h"
#include "settings/Presets.h"
#include "settings/Settings.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// The band editor: the selected band and the texts of its gain, frequency and Q boxes. A text
// shown that differs from the box's runs the box's change handler, which stores the value into
// the selected band; the window keeps these texts equal to its boxes.
struct BandEditor {
    int selected = 0;
    std::string gain = "1.0";
    std::string frequency = "1000.0";
    std::string q = "0.77";
};

// The boxes a load or a preset call shows values in while it runs; empty without a window.
struct EqualizerSessionView {
    std::function<void(int gain_adj)> showVolume;           // Edit6
    std::function<void(int order)> showOrder;               // RadioGroup1
    std::function<void(const BandEditor& editor)> showBand; // Edit1, Edit2, Edit3
};

class EqualizerSession {
public:
    explicit EqualizerSession(Equalizer& equalizer, EqLog log = {});

    // The settings load; the values read are returned for what the owner keeps itself.
    Settings ApplySettings(const IniFile& ini);
    // The call of a preset section; nothing happens when it does not exist.
    std::optional<Preset> ApplyPreset(const IniFile& ini, const std::string& section);
    // A preset's values applied as its call applies them (an imported set-up); USER bands take
    // the coefficients of their main section of `ini`.
    void ApplySetUp(const Preset& values, const IniFile& ini);
    // The level command: the levels into mix factors and, while the test flow is on, the mix
    // values (logged); then the chain's response. A box that does not convert ends it there.
    void ApplyLevels(const LevelBoxes& boxes, bool testFlow);
    // The level command on the values the last load or preset call showed.
    void ApplyShownLevels();
    // Designs every band by its type code, USER bands taking the coefficients of their main
    // section; logs "EQ no." and the band number before each.
    void DesignBands(const IniFile& ini);

    Equalizer& equalizer;
    BandEditor editor;
    EqualizerSessionView view;
    // CheckBox6 as the last load or preset call set it.
    bool testFlow = false;

private:
    template <class Values> void ApplyCommon(const Values& values);
    void ShowVolume(int gain_adj);
    void ShowBand(int band);

    EqLog log_;
    std::array<int, kBandCount> shownLevels_{};
    std::array<double, 2> shownMix_{};
};

} // namespace korvel
