#pragma once
// The five presets "preset1" ... "preset5" of korvel.INI: one equalizer set-up each, with a memo.

#include "eq/EqBand.h"
#include "settings/IniFile.h"
#include "settings/LevelBoxes.h"

#include <array>
#include <optional>
#include <string>

namespace korvel {

struct Preset {
    int gain_adj = 0;
    std::string memo;
    // "EQ1_..." ... "EQ9_..." ("EQn_dB" is the level).
    EqBands bands;
    // MIX1, MIX2
    std::array<double, 2> mix{0.0, 0.0};
    bool testFlow = false;  // CHECKED
    bool phaseDraw = false; // PHASEDRAW
};

// Writes a preset key by key in its fixed order; the levels and mix values come from `boxes`,
// not from `values`. Returns false when the file could not be written.
bool WritePreset(IniFile& ini, const std::string& section, const Preset& values,
                 const LevelBoxes& boxes);

// The preset of a section, with defaults for missing or malformed keys (a band's Q 0.77, not a
// new band's 0.707); nothing when the section does not exist.
std::optional<Preset> ReadPreset(const IniFile& ini, const std::string& section);

} // namespace korvel
