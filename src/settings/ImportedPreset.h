#pragma once
// A set-up made elsewhere (Equalizer APO / AutoEQ text, a Winamp .EQF file) as the values of a
// preset, ready for the set-up or one of the five presets.

#include "settings/Presets.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct ImportedPreset {
    // Nothing when the file cannot be taken whole; `problems` then says why, line by line.
    std::optional<Preset> preset;
    std::vector<std::string> problems;
    // What the import did and how close its bands come to the file's filters.
    std::vector<std::string> notes;
};

// Fitted for the design rate fs. A file whose name ends in ".eqf" is read as Winamp's.
ImportedPreset ImportPreset(const std::filesystem::path& file, int fs);

// The level and mix values of a preset for WritePreset.
LevelBoxes BoxesOf(const Preset& preset);

} // namespace korvel
