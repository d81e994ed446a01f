// Set-ups made elsewhere over arbitrary bytes: the first byte picks Equalizer APO text or a
// Winamp .EQF file; what reads without problems is fitted onto the bands, and a fit without
// problems must describe a finite response.
#include "eq/CookbookFit.h"

#include <cmath>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const korvel::CookbookSetUp read =
        data[0] & 1 ? korvel::ReadEqf(std::vector<uint8_t>(data + 1, data + size))
                    : korvel::ReadApoText(
                          std::string(reinterpret_cast<const char*>(data + 1), size - 1), 44100);
    if (!read.problems.empty()) {
        return 0;
    }
    const korvel::FittedSetUp fit = korvel::FitOntoBands(read, 44100);
    if (fit.problems.empty() && !std::isfinite(fit.worstDb)) {
        __builtin_trap();
    }
    return 0;
}
