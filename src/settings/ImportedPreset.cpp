#include "settings/ImportedPreset.h"

#include "common/RealText.h"
#include "eq/CookbookFit.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace korvel {

namespace {

bool IsEqf(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".eqf";
}

} // namespace

ImportedPreset ImportPreset(const std::filesystem::path& file, int fs) {
    ImportedPreset out;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out.problems.push_back("cannot read " + file.string());
        return out;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // A parametric text is short; anything this big is not one.
    if (bytes.size() > (1 << 20)) {
        out.problems.push_back(file.string() + " is too large for a set-up");
        return out;
    }
    const CookbookSetUp read =
        IsEqf(file) ? ReadEqf(bytes) : ReadApoText(std::string(bytes.begin(), bytes.end()), fs);
    const FittedSetUp fit = FitOntoBands(read, fs);
    out.problems = fit.problems;
    out.notes = fit.notes;
    if (!out.problems.empty()) {
        return out;
    }
    Preset p;
    p.gain_adj = fit.gain_adj;
    p.memo = file.filename().string();
    for (int n = 0; n < kBandCount; ++n) {
        const EqBand& b = fit.bands[n];
        p.bands[n] = {b.level, b.gain, b.frequency, b.q, b.ftype, b.order};
    }
    out.preset = p;
    out.notes.push_back(
        std::to_string(read.filters.size()) + " filters on " +
        std::to_string(std::count_if(fit.bands.begin(), fit.bands.end(),
                                     [](const EqBand& b) { return b.ftype != FT_NON; })) +
        " bands, within " + FormatSignedFixed(fit.worstDb, 3).substr(1) +
        " dB of the file's filters from 30 Hz to 16 kHz at " + std::to_string(fs) + " Hz");
    return out;
}

PresetBoxes BoxesOf(const Preset& preset) {
    return {[preset](int band) { return preset.bands[band].dB; },
            [preset](int mix) { return preset.mix[mix]; }};
}

} // namespace korvel
