#pragma once
// korvel-convert: one playlist entry to an equalized 16-bit WAV file, through the same engine
// and export as the window's "変換書き出し".

#include "ConvertHost.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace korvel {

struct ConvertOptions {
    std::filesystem::path ini; // empty: the player's own korvel.INI
    std::optional<int> preset;
    bool force = false;
    bool lowpass = false;
    bool failOnClip = false;
    bool autoVolume = false;
    std::filesystem::path import; // a set-up from Equalizer APO text or a Winamp .EQF file
    std::string exportTarget;     // apo, sox or ffmpeg
    int rate = 44100;             // the design rate without an input
    std::string input;
    std::string output;
    Verbosity verbosity = Verbosity::Normal;
    bool help = false;
    bool version = false;
};

// Parses the command line (without the program name); on a usage error returns the message.
std::optional<std::string> ParseConvertArguments(const std::vector<std::string>& args,
                                                 ConvertOptions& options);

extern const char* const kConvertUsage;

// Runs the conversion (or the import, or the export, whose text alone goes to out). Log lines
// (and, when `terminal`, a progress line) go to err. Returns the exit status; on failure err's
// last line names the cause.
int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err, bool terminal);

} // namespace korvel
