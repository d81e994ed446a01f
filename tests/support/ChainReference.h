#pragma once
// What the equalizer chain makes of a 16-bit stereo sound run through it block after block from
// reset states, by a copy of the chain of its own; and a band set-up that changes the sound.

#include "eq/Equalizer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvel::test {

inline std::vector<uint8_t> ChainReference(const EqualizerChain& setup, std::vector<uint8_t> pcm,
                                           const TestFlowSwitches& switches = {}) {
    EqualizerChain chain = setup;
    chain.ResetEqualizerStates();
    const size_t size = pcm.size();
    const size_t blocks = (size + kEqualizerBlockBytes - 1) / kEqualizerBlockBytes;
    pcm.resize(blocks * kEqualizerBlockBytes, 0);
    for (size_t b = 0; b < blocks; ++b) {
        chain.EqualizeBlock(pcm.data() + b * kEqualizerBlockBytes, 4, 2, switches);
    }
    pcm.resize(size);
    return pcm;
}

// A low-pass band at 2 kHz mixed in at +6 dB and the volume 3 dB down: every block's result
// depends on the filter memories the blocks before it left.
inline void AudibleBand(Equalizer& equalizer) {
    EqBand band;
    band.ftype = FT_LPF;
    band.frequency = 2000.0f;
    band.q = 0.707f;
    equalizer.SetBand(0, band);
    equalizer.SetLevel(0, 6);
    equalizer.SetVolume(-3);
}

} // namespace korvel::test
