// Set-ups made elsewhere over arbitrary bytes, as the import takes them: the bytes read as
// Equalizer APO text and as a Winamp .EQF file (so the corpus holds the files as those programs
// write them), each fitted onto the bands at a design rate picked by the input's length. A fit
// without problems must describe a finite response, and the equalizer must run every band of
// it: the import reports how close the bands come, which a bypassed band would belie.
#include "eq/CookbookFit.h"
#include "eq/Equalizer.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvel;
    // From the rates players meet to the ends of korvel-convert's --rate.
    static const int kRates[] = {44100, 48000, 8000, 96000, 22050, 1000, 192000, 768000};
    const int fs = kRates[size % std::size(kRates)];
    const std::vector<uint8_t> bytes(data, data + size);
    const CookbookSetUp reads[] = {ReadApoText(std::string(bytes.begin(), bytes.end()), fs),
                                   ReadEqf(bytes)};
    for (const CookbookSetUp& read : reads) {
        const FittedSetUp fit = FitOntoBands(read, fs);
        if (!fit.problems.empty()) {
            continue;
        }
        if (!std::isfinite(fit.worstDb)) {
            __builtin_trap();
        }
        // Copied from a new one: a new chain maps and zeroes its two block buffers.
        static const Equalizer fresh;
        static Equalizer equalizer;
        equalizer = fresh;
        // Every band is NON: the new rate designs nothing.
        equalizer.SetSampleRate(fs);
        for (int b = 0; b < kBandCount; ++b) {
            equalizer.SetBand(b, fit.bands[b]);
            if (DesignTypeOf(fit.bands[b].ftype) && equalizer.coefficients()[b].bypassed) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
