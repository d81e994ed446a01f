#include "Convert.h"

#include "ConvertHost.h"
#include "common/SameFile.h"
#include "engine/PlaybackEngine.h"
#include "playlist/Playlist.h"
#include "settings/EqualizerSession.h"
#include "settings/IniFile.h"
#include "settings/SettingsKeys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace korvel {

const char* const kConvertUsage =
    "usage: korvel-convert [--ini FILE] [--preset N] [--force] [--lowpass] INPUT OUTPUT.wav\n"
    "\n"
    "Converts INPUT (a .wav, .mp3 or .wma file) to an equalized 16-bit WAV file, exactly as\n"
    "the player's conversion export does.\n"
    "\n"
    "  --ini FILE   equalizer set-up from FILE (default: the player's korvel.INI)\n"
    "  --preset N   apply preset N (1 to 5) of the settings file\n"
    "  --force      replace OUTPUT if it exists\n"
    "  --lowpass    pass WAV input through the 0.9*Fs/2 low-pass first\n"
    "  --help       show this text\n"
    "\n"
    "Exit status: 0 done, 2 usage, 3 settings or preset, 4 input, 5 output.\n";

namespace {

enum Exit { ExitOk = 0, ExitSettings = 3, ExitInput = 4, ExitOutput = 5 };

int Fail(std::ostream& err, int status, const std::string& message) {
    err << "korvel-convert: " << message << '\n';
    return status;
}

bool ParsePreset(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// Whether the settings file can be read; `why` says why not. A missing file is fine when
// `optional`: the defaults apply.
bool SettingsReadable(const std::filesystem::path& path, bool optional, std::string& why) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (optional && status.type() == std::filesystem::file_type::not_found) {
        return true;
    }
    if (error && status.type() != std::filesystem::file_type::not_found) {
        why = ": " + error.message();
        return false;
    }
    return std::filesystem::is_regular_file(status) && std::ifstream(path).good();
}

// Checks the input and output names before anything is written: the input is a file of a
// known kind, the output is not the input and may be created. Returns the exit status of a
// refusal, or nothing. An existing output that --force replaces is removed here.
std::optional<int> CheckPaths(const ConvertOptions& options, std::ostream& err) {
    if (IsStreamAddress(options.input)) {
        return Fail(err, ExitInput,
                    "unsupported kind: streams cannot be converted: " + options.input);
    }
    std::error_code error;
    const std::filesystem::file_status input = std::filesystem::status(options.input, error);
    if (error && input.type() != std::filesystem::file_type::not_found) {
        return Fail(err, ExitInput, "cannot read input " + options.input + ": " + error.message());
    }
    if (!std::filesystem::is_regular_file(input)) {
        return Fail(err, ExitInput, "input not found: " + options.input);
    }
    if (EntryKind(options.input).empty()) {
        return Fail(err, ExitInput,
                    "unsupported kind: " + options.input + " (a .wav, .mp3 or .wma file)");
    }
    if (SameFile(options.input, options.output)) {
        return Fail(err, ExitInput,
                    "output is the input file: " + options.output + " (choose another name)");
    }

    const std::filesystem::file_status output =
        std::filesystem::symlink_status(options.output, error);
    if (error && output.type() != std::filesystem::file_type::not_found) {
        return Fail(err, ExitOutput,
                    "cannot create output " + options.output + ": " + error.message());
    }
    if (std::filesystem::exists(output)) {
        if (!options.force) {
            return Fail(err, ExitOutput,
                        "output exists: " + options.output + " (--force replaces it)");
        }
        // The name itself goes, not what a symlink points to.
        if (::unlink(options.output.c_str()) != 0) {
            return Fail(err, ExitOutput,
                        "cannot replace output " + options.output + ": " + std::strerror(errno));
        }
    }
    const int probe = ::open(options.output.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (probe < 0) {
        return Fail(err, ExitOutput,
                    "cannot create output " + options.output + ": " + std::strerror(errno));
    }
    ::close(probe);
    ::unlink(options.output.c_str());
    return std::nullopt;
}

} // namespace

std::optional<std::string> ParseConvertArguments(const std::vector<std::string>& args,
                                                 ConvertOptions& options) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--force") {
            options.force = true;
        } else if (a == "--lowpass") {
            options.lowpass = true;
        } else if (a == "--ini" || a == "--preset") {
            if (i + 1 >= args.size()) {
                return a + " needs a value";
            }
            const std::string& value = args[++i];
            if (a == "--ini") {
                options.ini = value;
            } else {
                int n = 0;
                if (!ParsePreset(value, n)) {
                    return "--preset needs a number, not '" + value + "'";
                }
                options.preset = n;
            }
        } else {
            return "unknown option " + a;
        }
    }
    if (options.help) {
        return std::nullopt;
    }
    if (positional.size() != 2) {
        return "expected INPUT and OUTPUT";
    }
    options.input = positional[0];
    options.output = positional[1];
    return std::nullopt;
}

int RunConvert(const ConvertOptions& options, std::ostream& err, bool terminal) {
    const std::filesystem::path iniPath = options.ini.empty() ? SettingsFilePath() : options.ini;
    if (std::string why; !SettingsReadable(iniPath, options.ini.empty(), why)) {
        return Fail(err, ExitSettings, "cannot read settings file " + iniPath.string() + why);
    }
    const IniFile ini(iniPath);

    Equalizer equalizer([&err](const std::string& line) { err << line << '\n'; });
    ConvertHost host(err);
    PlaybackSwitches switches;
    switches.lowPass = options.lowpass;
    EqualizerSession session(equalizer, [&host](const std::string& line) { host.Log(line); });
    // As the window starts: the load, then the level command.
    session.ApplySettings(ini);
    session.ApplyShownLevels();
    if (options.preset) {
        const int n = *options.preset;
        if (n < 1 || n > 5) {
            return Fail(err, ExitSettings,
                        "no such preset " + std::to_string(n) + " (presets are 1 to 5)");
        }
        if (!session.ApplyPreset(ini, keys::PresetSection(n))) {
            return Fail(err, ExitSettings,
                        "no such preset " + std::to_string(n) + " in " + iniPath.string());
        }
        session.ApplyShownLevels();
    }
    switches.chain.testFlow = session.testFlow;

    if (const std::optional<int> refused = CheckPaths(options, err)) {
        return *refused;
    }

    PlaybackEngine engine(host, equalizer);
    engine.SetSwitches(switches);
    if (options.lowpass) {
        engine.CreateLowPassFilter();
    }
    if (!engine.OpenSource(options.input)) {
        const std::string& why = host.lastMessage.empty() ? host.lastLine : host.lastMessage;
        const std::string cause = why.empty() ? "" : ": " + why;
        return Fail(err, ExitInput, "cannot open input " + options.input + cause);
    }
    if (terminal) {
        host.progress = [&] {
            const int64_t expected = std::max<int64_t>(engine.nPlaybackFileLen, 1);
            const int64_t percent =
                std::min<int64_t>(100, int64_t(engine.nPlaybackPos) * 100 / expected);
            err << "\r" << percent << "% " << std::flush;
            host.progressOnScreen = true;
        };
    }
    const int result = engine.Export(options.output);
    if (host.progressOnScreen) {
        err << "\r\033[K";
    }
    if (result != 0) {
        ::unlink(options.output.c_str());
        const char* why = result == -1   ? "the MP3 decoder did not start"
                          : result == -2 ? "a decode error in the first frames"
                                         : "the input holds no sound";
        return Fail(err, ExitInput, std::string("decode failure: ") + why + ": " + options.input);
    }
    if (engine.wavWriter.Failed()) {
        ::unlink(options.output.c_str());
        return Fail(err, ExitOutput, "cannot write output " + options.output);
    }
    return ExitOk;
}

} // namespace korvel
