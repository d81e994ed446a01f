#pragma once
// Cookbook filters onto the nine bands. Our designs are not the cookbook's (the shelves and the
// peaking band warp the frequency differently, the shelves shift it, the peaking Q is the pole
// Q, and there is no series low-pass), so each filter gets the band parameters whose design
// has its response: peaking and shelves invert our warp and Q, a high-pass is an HPF boost,
// and the low-pass, band-pass, notch and all-pass are built in the parallel stage as the input
// plus weighted high-, low- and band-pass copies (LP = 1 - HP - BP, BP = 1 - HP - LP,
// NO = 1 - BP, AP = 1 - 2 BP).

#include "CookbookFilters.h"
#include "EqBand.h"

#include <array>
#include <string>
#include <vector>

namespace korvel {

struct FittedSetUp {
    EqBands bands; // type, design parameters and level of each band
    int gain_adj = 0;
    // Problems that prevent the set-up ("line N: ..."); nothing is applied when there are any.
    std::vector<std::string> problems;
    // The largest difference between the bands' designed response and the file's filters,
    // from 30 Hz to 16 kHz (dB).
    double worstDb = 0.0;
    std::vector<std::string> notes;
};

// The bands for the filters at design rate fs; the preamp becomes the whole-dB volume at or
// below it (the volume box takes whole dB; rounding down keeps the headroom the file gives).
FittedSetUp FitOntoBands(const CookbookSetUp& setUp, int fs);

} // namespace korvel
