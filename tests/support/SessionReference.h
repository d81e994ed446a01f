#pragma once
// What the equalizer set up from a settings file and designed for a rate makes of 16-bit stereo
// samples, equalized block after block from fresh states, as the player does.

#include "engine/EngineTypes.h"
#include "settings/EqualizerSession.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace korvel::test {

inline std::vector<uint8_t> Equalized(const std::filesystem::path& settings, int rate,
                                      const std::vector<uint8_t>& samples) {
    Equalizer equalizer;
    EqualizerSession session(equalizer);
    session.ApplySettings(IniFile(settings));
    session.ApplyShownLevels();
    TestFlowSwitches switches;
    switches.testFlow = session.testFlow;
    equalizer.SetSampleRate(rate);
    std::vector<uint8_t> out = samples;
    out.resize((samples.size() / OUTPUT_BLOCK_SIZE + 1) * OUTPUT_BLOCK_SIZE);
    for (size_t at = 0; at < out.size(); at += OUTPUT_BLOCK_SIZE) {
        equalizer.EqualizeBlock(out.data() + at, 4, 2, switches);
    }
    out.resize(samples.size());
    return out;
}

} // namespace korvel::test
