#pragma once
// Equalizer set-ups made elsewhere: the Equalizer APO / AutoEQ parametric text and Winamp's
// .EQF presets, read into the cookbook filters they describe. Problems are collected line by
// line; a caller applies nothing when there are any.

#include "ChainSections.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class CookbookType {
    Peaking,
    LowShelf,
    HighShelf,
    LowPass,
    HighPass,
    BandPass,
    Notch,
    AllPass
};

// One RBJ-cookbook biquad: the shelves by their mid-gain frequency and Q.
struct CookbookFilter {
    int line = 0;
    std::string name; // as the file writes the type ("PK", "LSC", ...)
    CookbookType type = CookbookType::Peaking;
    double frequency = 0.0;
    double gain = 0.0;
    double q = 0.0;

    // The filter's section at fs, in recursion form.
    Section At(double fs) const;
};

struct CookbookSetUp {
    double preamp = 0.0; // dB
    std::vector<CookbookFilter> filters;
    // "line N: ..." for every line that could not be taken.
    std::vector<std::string> problems;
    // Remarks on what was read (merged bands and the like).
    std::vector<std::string> notes;
};

// "Preamp: -6.2 dB", "Filter 1: ON PK Fc 105 Hz Gain 3.1 dB Q 0.70" and the other Filter
// types (LSC, HSC, LS, HS, LP, LPQ, HP, HPQ, BP, NO, AP); blank lines and "#" comments are
// skipped, OFF filters too, and a UTF-8 byte order mark. Frequencies must lie below fs/2.
CookbookSetUp ReadApoText(const std::string& text, double fs);

// A Winamp .EQF file (its first entry): ten peaking bands and the preamp.
CookbookSetUp ReadEqf(const std::vector<uint8_t>& bytes);

} // namespace korvel
