/*
 * Reads a set-up file from another program, has its filters fitted onto the bands and packs the
 * result as a Preset. ImportPreset runs through checks that each end the import with a line in
 * problems; a failed fit still hands over its notes, and preset is filled in only near the end.
 * BoxesOf offers a preset's levels and mix values through LevelBoxes.
 */
#include "settings/ImportedPreset.h"

#include "common/RealText.h"
#include "eq/CookbookFit.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace korvel {

namespace {

constexpr size_t kMaxSetUpBytes = 1 << 20;

bool IsEqf(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".eqf";
}

} // namespace

ImportedPreset ImportPreset(const std::filesystem::path& file, int fs) {
    ImportedPreset out;
    // Only a regular file: a folder cannot be read as text, a FIFO would wait for a writer and
    // a device would never end.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        out.problems.push_back("cannot read " + file.string() +
                               (error ? ": " + error.message() : ": not a regular file"));
        return out;
    }
    // A parametric text is short; anything this big is not one.
    const auto tooLarge = [&] {
        out.problems.push_back(file.string() + " is too large for a set-up");
    };
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // A size that cannot be had is no failure here: the bounded read below makes the same check on
    // the bytes it got.
    if (!error && size > kMaxSetUpBytes) {
        tooLarge();
        return out;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out.problems.push_back("cannot read " + file.string());
        return out;
    }
    // At most one byte past the bound, should the file have grown since.
    std::vector<uint8_t> bytes(kMaxSetUpBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file shorter than the buffer puts the stream into its fail state, so gcount, not the
    // stream, tells how much arrived.
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > kMaxSetUpBytes) {
        tooLarge();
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
    // The mix is not assigned, so p keeps Preset's own default for it.
    Preset p;
    p.gain_adj = fit.gain_adj;
    p.memo = file.filename().string();
    p.bands = fit.bands;
    out.preset = p;
    out.notes.push_back(
        std::to_string(read.filters.size()) + " filters on " +
        std::to_string(std::count_if(fit.bands.begin(), fit.bands.end(),
                                     [](const EqBand& b) { return b.ftype != FT_NON; })) +
        " bands, within " + FormatSignedFixed(fit.worstDb, 3).substr(1) +
        " dB of the file's filters from 30 Hz to 16 kHz at " + std::to_string(fs) + " Hz");
    return out;
}

// Each function holds its own copy of the preset, so the boxes may outlive the argument.
LevelBoxes BoxesOf(const Preset& preset) {
    return {[preset](int band) { return preset.bands[band].level; },
            [preset](int mix) { return preset.mix[mix]; }};
}

} // namespace korvel
