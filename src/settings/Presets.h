#pragma once
// The five presets "preset1" ... "preset5" of korvel.INI: one equalizer set-up each, with a memo.

#include "settings/IniFile.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace korvel {

struct PresetBand {
    int dB = 0;
    double gain = 0.0;
    double frequency = 1000.0;
    double q = 0.77;
    int ftype = 0;
    int order = 2;
};

struct Preset {
    int gain_adj = 0;
    std::string memo;
    std::array<PresetBand, 9> bands;
    // MIX1, MIX2
    std::array<double, 2> mix{0.0, 0.0};
    bool testFlow = false;  // CHECKED
    bool phaseDraw = false; // PHASEDRAW
};

// The values of the level boxes and mix boxes, converted when their keys come up. A conversion
// that throws ends the store there; the keys written before it stay written.
struct PresetBoxes {
    std::function<int(int band)> level;
    std::function<double(int mix)> mix;
};

// Writes a preset key by key in its fixed order; the levels and mix values come from `boxes`,
// not from `values`. Returns false when the file could not be written.
bool WritePreset(IniFile& ini, const std::string& section, const Preset& values,
                 const PresetBoxes& boxes);

// The preset of a section, with defaults for missing or malformed keys; nothing when the section
// does not exist.
std::optional<Preset> ReadPreset(const IniFile& ini, const std::string& section);

} // namespace korvel
