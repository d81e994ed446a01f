/*
 * Turns command-line arguments into one of three jobs: equalizing an audio file into a WAV file,
 * storing an imported set-up as a preset, or printing the set-up for another program.
 * ParseConvertArguments fills ConvertOptions and returns an error text or nothing; RunConvert then
 * loads the settings, puts a preset or an import on top, does the job and returns the exit status.
 * Session and engine share one Equalizer, so what the session applies is what the engine exports
 * with. An import is fitted to a sample rate, so in a conversion it has to wait until the input is
 * loaded.
 */
#include "Convert.h"

#include "ConvertHost.h"
#include "OutputFile.h"
#include "common/SameFile.h"
#include "engine/ExportResult.h"
#include "engine/PlaybackEngine.h"
#include "eq/Headroom.h"
#include "eq/SetUpExport.h"
#include "filekind/FileKind.h"
#include "settings/EqualizerSession.h"
#include "settings/ImportedPreset.h"
#include "settings/IniFile.h"
#include "settings/SettingsKeys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace korvel {

// The option names, the limits and the exit statuses in this text are repeated by hand from the
// parser and the Exit values below, so a change to either belongs here too.
const char* const kConvertUsage =
    "usage: korvel-convert [OPTIONS] INPUT OUTPUT.wav\n"
    "       korvel-convert [--ini FILE] --import SETUP --preset N\n"
    "       korvel-convert [--ini FILE] [--preset N | --import SETUP] [--rate HZ]\n"
    "                      --export apo|sox|ffmpeg\n"
    "\n"
    "Converts INPUT (a WAV, MPEG audio or WMA file) to an equalized 16-bit WAV file, exactly as\n"
    "the player's conversion export does, and says how many samples the clip to 16 bits\n"
    "changed. Imports a set-up made elsewhere into a preset, and exports a set-up for other\n"
    "programs.\n"
    "\n"
    "  --ini FILE       equalizer set-up from FILE (default: the player's korvel.INI)\n"
    "  --preset N       apply preset N (1 to 5) of the settings file; with --import and no\n"
    "                   INPUT, store the imported set-up as preset N instead\n"
    "  --import SETUP   the set-up of an Equalizer APO / AutoEQ ParametricEQ.txt file or a\n"
    "                   Winamp .EQF preset, fitted onto the nine bands\n"
    "  --auto-volume    set the volume to the largest whole dB (at most 0) that keeps the\n"
    "                   chain's peak response at or below 0 dB\n"
    "  --fail-on-clip   exit with status 6 when the clip changed any sample\n"
    "  --export TARGET  print the set-up as Equalizer APO text (apo), a sox effect chain\n"
    "                   (sox: sox IN OUT $(korvel-convert --export sox)) or an ffmpeg filter\n"
    "                   graph (ffmpeg: ffmpeg -i IN -af \"$(korvel-convert --export ffmpeg)\")\n"
    "  --rate HZ        the design rate of --export and --import (default 44100)\n"
    "  --force          replace OUTPUT if it is an existing regular file\n"
    "  --lowpass        pass WAV input through the 0.9*Fs/2 low-pass first\n"
    "  -v, --verbose    print the player's log as well\n"
    "  -q, --quiet      print errors only (by default: one line per conversion, warnings\n"
    "                   and errors, each naming its file)\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "INPUT - reads standard input; OUTPUT - writes the WAV file to standard output (its sizes\n"
    "are patched when the output can seek, as for a file, and left at 0xFFFFFFFF for a pipe).\n"
    "Options that take a value take it as --name VALUE or --name=VALUE.\n"
    "\n"
    "Exit status: 0 done, 2 usage, 3 settings, preset or imported set-up, 4 input, 5 output,\n"
    "6 samples clipped (with --fail-on-clip; the output is written), 7 the export target\n"
    "cannot express the set-up.\n";

namespace {

// Statuses that RunConvert returns; scripts depend on the numbers, so they must stay as the usage
// text gives them. Status 2 is absent because usage errors leave ParseConvertArguments as text
// instead.
enum Exit {
    ExitOk = 0,
    ExitSettings = 3,
    ExitInput = 4,
    ExitOutput = 5,
    ExitClipped = 6,
    ExitNotExpressible = 7
};

// Hands the status back so that a caller can report and leave in one return statement; in the
// functions that return an optional status it becomes the refusal. The message is printed whatever
// the verbosity.
int Fail(std::ostream& err, int status, const std::string& message) {
    WriteLine(err, "korvel-convert: " + message);
    return status;
}

// Reads plain decimal digits, for --rate as well as --preset; signs and spaces are refused. Nine
// digits at most keep the value within an int, as 999999999 is below 2147483647. Ranges are left
// to the callers. On failure value may hold the digits read so far: "12x" leaves 12.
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
    // A missing file can set error too, so its type is tested alongside, which leaves that case to
    // the clearer message below.
    if (error && status.type() != std::filesystem::file_type::not_found) {
        why = ": " + error.message();
        return false;
    }
    if (status.type() == std::filesystem::file_type::not_found) {
        why = ": no such file";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        why = std::filesystem::is_directory(status) ? ": it is a directory" : ": it is not a file";
        return false;
    }
    // Looking up the status needs no read permission on the file itself, so only opening it shows
    // whether this process may read it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string(": ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// Standard input copied to an unnamed temporary file, so that the engine can open it by name
// and seek in it as in any file; the name reaches it through this process's open files.
std::optional<int> SpoolStandardInput(std::string& path, std::ostream& err) {
    // An empty TMPDIR counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    std::string name =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvel-convert-stdin-XXXXXX";
    // mkstemp replaces the six X characters in place, so it needs the writable buffer of name, and
    // name holds the real path afterwards.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return Fail(err, ExitInput,
                    "cannot keep standard input: " + name + ": " + std::strerror(errno));
    }
    ::unlink(name.c_str());
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n == 0) {
            break;
        }
        // A signal that interrupts the read loses no data, so the read is simply repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || ::write(fd, buffer.data(), size_t(n)) != n) {
            // The text is taken before close, which may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            return Fail(err, ExitInput, "cannot read standard input: " + why);
        }
    }
    // fd stays open on success: the file has no directory entry left, so it exists only as long as
    // the descriptor does, and this path leads through it. Descriptor 5 gives /proc/self/fd/5, a
    // form that needs Linux's proc file system.
    path = "/proc/self/fd/" + std::to_string(fd);
    return std::nullopt;
}

// Checks the input and output names before anything is written: the input is a readable file
// of a known kind, the output is not the input and may be created. Returns the exit status of
// a refusal, or nothing. Standard input and output ("-") are whatever they are; what the
// output's name holds is OutputFile's to judge.
std::optional<int> CheckPaths(const ConvertOptions& options, const std::string& inputPath,
                              std::ostream& err) {
    // Comes before the file tests, which would look the address up as a file name and report it as
    // not found.
    if (IsStreamAddress(options.input)) {
        return Fail(err, ExitInput,
                    "unsupported kind: streams cannot be converted: " + options.input);
    }
    std::error_code error;
    const std::filesystem::file_status input = std::filesystem::status(inputPath, error);
    if (error && input.type() != std::filesystem::file_type::not_found) {
        return Fail(err, ExitInput, "cannot read input " + options.input + ": " + error.message());
    }
    if (input.type() == std::filesystem::file_type::not_found) {
        return Fail(err, ExitInput, "input not found: " + options.input);
    }
    if (std::filesystem::is_directory(input)) {
        return Fail(err, ExitInput, "input " + options.input + " is a directory");
    }
    // Pipes and devices given by name are refused here. Spooled standard input passes, because
    // status follows the /proc link to the temporary file, which is a regular one.
    if (!std::filesystem::is_regular_file(input)) {
        return Fail(err, ExitInput, "input " + options.input + " is not a file");
    }
    const int readable = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0) {
        return Fail(err, ExitInput,
                    "cannot read input " + options.input + ": " + std::strerror(errno));
    }
    ::close(readable);
    // The kind is asked of inputPath, so standard input is judged by its spooled copy, while
    // messages keep the name the user typed. Lists are known kinds but hold no audio to convert,
    // so they are refused with the unknown ones.
    if (const FileKind kind = KindOfFile(inputPath);
        kind == FileKind::Unknown || IsListKind(kind)) {
        return Fail(err, ExitInput,
                    "unsupported kind: " + options.input + " (a WAV, MPEG audio or WMA file)");
    }
    if (options.output == "-") {
        if (::isatty(STDOUT_FILENO)) {
            return Fail(err, ExitOutput,
                        "standard output is a terminal: redirect it to a file or a pipe");
        }
        return std::nullopt;
    }
    // Refused even with --force, since writing the output over the input would destroy the source.
    // Standard input has no name to compare.
    if (options.input != "-" && SameFile(options.input, options.output)) {
        return Fail(err, ExitInput,
                    "output is the input file: " + options.output + " (choose another name)");
    }

    return std::nullopt;
}

} // namespace

// Returns the text of the first error, or nothing when the options can be used; after an error
// they may be partly filled. A repeated option overwrites its earlier value.
std::optional<std::string> ParseConvertArguments(const std::vector<std::string>& args,
                                                 ConvertOptions& options) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // A lone "-" is shorter than two characters and so counts as a name, meaning standard
        // input or output. After "--" names may begin with a dash.
        if (optionsEnded || args[i].size() < 2 || args[i][0] != '-') {
            positional.push_back(args[i]);
            continue;
        }
        // --name=value as well as --name value.
        std::string a = args[i];
        std::optional<std::string> attached;
        // The first equals sign splits, so --ini=a=b gives the value a=b. Short options are not
        // split: -v=1 stays whole and ends up as an unknown option.
        if (const size_t equals = a.find('=');
            a.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = a.substr(equals + 1);
            a.resize(equals);
        }
        const bool takesValue =
            a == "--import" || a == "--export" || a == "--rate" || a == "--ini" || a == "--preset";
        if (attached && !takesValue) {
            return a + " takes no value";
        }
        std::string value;
        if (takesValue) {
            if (!attached && i + 1 >= args.size()) {
                return a + " needs a value";
            }
            // The next argument is taken whatever it looks like, so "--ini --force" names a
            // settings file called --force. Advancing i keeps it from being read again as an
            // option.
            value = attached ? *attached : args[++i];
        }
        int n = 0;
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--verbose" || a == "-v") {
            options.verbosity = Verbosity::Verbose;
        } else if (a == "--quiet" || a == "-q") {
            options.verbosity = Verbosity::Quiet;
        } else if (a == "--version") {
            options.version = true;
        } else if (a == "--force") {
            options.force = true;
        } else if (a == "--lowpass") {
            options.lowpass = true;
        } else if (a == "--fail-on-clip") {
            options.failOnClip = true;
        } else if (a == "--auto-volume") {
            options.autoVolume = true;
        } else if (a == "--import") {
            options.import = value;
        } else if (a == "--export") {
            if (!ExportTargetNamed(value)) {
                return "--export needs apo, sox or ffmpeg, not '" + value + "'";
            }
            options.exportTarget = value;
        } else if (a == "--rate") {
            if (!ParsePreset(value, n) || n < 1000 || n > 768000) {
                return "--rate needs a sample rate in Hz, not '" + value + "'";
            }
            options.rate = n;
        } else if (a == "--ini") {
            options.ini = value;
        } else if (a == "--preset") {
            // Only the form is checked here. A number such as 7 passes and is refused by
            // RunConvert, with the settings status rather than as a usage error.
            if (!ParsePreset(value, n)) {
                return "--preset needs a number, not '" + value + "'";
            }
            options.preset = n;
        } else {
            return "unknown option " + a;
        }
    }
    // Tested after the loop, so a bad option is still reported next to --help, while missing file
    // names are not.
    if (options.help || options.version) {
        return std::nullopt;
    }
    // The same two options mean different jobs: "--import s.txt --preset 2" stores the set-up, but
    // with INPUT and OUTPUT added it is a conversion.
    const bool storesImport = !options.import.empty() && options.preset && positional.empty();
    if (!options.exportTarget.empty() || storesImport) {
        if (!positional.empty()) {
            return storesImport ? "--import with --preset stores a preset; it takes no INPUT"
                                : "--export prints the set-up; it takes no INPUT";
        }
        if (!options.exportTarget.empty() && (options.autoVolume || options.failOnClip)) {
            return "--export takes no --auto-volume or --fail-on-clip";
        }
        return std::nullopt;
    }
    if (positional.size() != 2) {
        return "expected INPUT and OUTPUT";
    }
    options.input = positional[0];
    options.output = positional[1];
    return std::nullopt;
}

// Expects options that ParseConvertArguments accepted; help and version are not looked at here.
// Only an exported set-up goes to out, and messages go to err, so --export can be used inside a
// shell substitution. terminal says whether progress may be drawn on err.
int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err, bool terminal) {
    const std::filesystem::path iniPath = options.ini.empty() ? SettingsFilePath() : options.ini;
    // Only the default settings file may be missing; one named with --ini has to exist.
    if (std::string why; !SettingsReadable(iniPath, options.ini.empty(), why)) {
        return Fail(err, ExitSettings, "cannot read settings file " + iniPath.string() + why);
    }
    const IniFile ini(iniPath);

    ConvertHost host(err, options.verbosity);
    host.subject = options.input.empty() ? iniPath.string() : options.input;
    // The callbacks here and in the session hold a reference to host, so host must be declared
    // first: locals are destroyed in reverse order, and it then outlives them.
    Equalizer equalizer([&host](const std::string& line) { host.Log(line); },
                        [&host](const std::string& line) { host.Warn(line); });
    PlaybackSwitches switches;
    switches.lowPass = options.lowpass;
    EqualizerSession session(equalizer, [&host](const std::string& line) { host.Log(line); });
    // As the window starts: the load, then the level command.
    session.ApplySettings(ini);
    session.ApplyShownLevels();
    if (options.preset && (*options.preset < 1 || *options.preset > 5)) {
        return Fail(err, ExitSettings,
                    "no such preset " + std::to_string(*options.preset) + " (presets are 1 to 5)");
    }
    const bool hasImport = !options.import.empty();
    // The imported set-up, fitted for the rate it will be designed at.
    auto importAt = [&](int fs) -> std::optional<Preset> {
        const ImportedPreset imported = ImportPreset(options.import, fs);
        for (const std::string& problem : imported.problems) {
            WriteLine(err, "korvel-convert: " + options.import.string() + ": " + problem);
        }
        for (const std::string& note : imported.notes) {
            host.Log("import: " + note);
        }
        return imported.preset;
    };
    // Leaves the session as it was when the import fails. On success it follows the same order as
    // the start above: the set-up first, then the levels.
    auto applyImport = [&](int fs) {
        const std::optional<Preset> p = importAt(fs);
        if (p) {
            session.ApplySetUp(*p, ini);
            session.ApplyShownLevels();
        }
        return p.has_value();
    };
    const std::string notApplied =
        "the set-up of " + options.import.string() + " cannot be taken whole; nothing was applied";

    // There is no source to give a rate, so the fit uses --rate, 44100 Hz by default. The set-up
    // is written without being applied to the session.
    if (hasImport && options.preset && options.input.empty()) {
        const std::optional<Preset> p = importAt(options.rate);
        if (!p) {
            return Fail(err, ExitSettings, notApplied);
        }
        // The ini above is const and serves for reading, so the preset is written through a second
        // IniFile on the same path.
        IniFile settings(iniPath);
        if (!WritePreset(settings, keys::PresetSection(*options.preset), *p, BoxesOf(*p))) {
            return Fail(err, ExitSettings, "cannot write settings file " + iniPath.string());
        }
        host.Note(options.import.string() + ": stored as preset " +
                  std::to_string(*options.preset) + " of " + iniPath.string());
        return ExitOk;
    }
    // An import takes the place of a preset, so --preset is not applied beside one. A number from
    // 1 to 5 can still fail here when ApplyPreset refuses that section of the file.
    if (options.preset && !hasImport) {
        if (!session.ApplyPreset(ini, keys::PresetSection(*options.preset))) {
            return Fail(err, ExitSettings,
                        "no such preset " + std::to_string(*options.preset) + " in " +
                            iniPath.string());
        }
        session.ApplyShownLevels();
    }

    if (!options.exportTarget.empty()) {
        // The rate is set before the import and before the sections are taken, so the fit, the
        // chain and the exported text all refer to the same rate.
        if (options.rate != equalizer.SampleRate()) {
            equalizer.SetSampleRate(options.rate);
        }
        if (hasImport && !applyImport(options.rate)) {
            return Fail(err, ExitSettings, notApplied);
        }
        // Read from the session only once the set-up is in place; the conversion path does the
        // same and repeats it after a late import.
        switches.chain.testFlow = session.testFlow;
        // The target is dereferenced without a test because the parser refuses names that
        // ExportTargetNamed does not know. A caller that fills the options itself has to keep to
        // that.
        const SetUpExport e = ExportSetUp(SectionsOf(equalizer.chain(), switches.chain),
                                          *ExportTargetNamed(options.exportTarget), options.rate);
        // An empty text means that the target cannot express the set-up. Nothing has gone to out
        // by then.
        if (e.text.empty()) {
            return Fail(err, ExitNotExpressible,
                        "cannot export to " + options.exportTarget + ": " + e.refusal);
        }
        out << e.text << std::flush;
        return ExitOk;
    }
    switches.chain.testFlow = session.testFlow;

    std::string inputPath = options.input;
    // Has to come before CheckPaths, which opens the file and asks its kind. The replaced
    // inputPath is for opening; messages go on using options.input.
    if (options.input == "-") {
        if (const std::optional<int> refused = SpoolStandardInput(inputPath, err)) {
            return *refused;
        }
    }
    if (const std::optional<int> refused = CheckPaths(options, inputPath, err)) {
        return *refused;
    }
    std::string refusal;
    const bool toFile = options.output != "-";
    // An empty output can mean standard output or a refusal, and toFile tells the two apart.
    // Prepare runs after CheckPaths, so a bad input is reported before the output is touched.
    std::optional<OutputFile> output =
        toFile ? OutputFile::Prepare(options.output, options.force, &refusal) : std::nullopt;
    if (toFile && !output) {
        return Fail(err, ExitOutput, refusal);
    }
    // The engine writes to the path OutputFile gives it, and the output is finished only by Commit
    // near the end. The error returns in between leave it uncommitted.
    const std::string outputPath = output ? output->WritePath() : "/dev/stdout";
    if (output) {
        host.ShowPathAs(outputPath, options.output);
    }

    PlaybackEngine engine(host, equalizer);
    engine.SetSwitches(switches);
    if (options.lowpass) {
        engine.CreateLowPassFilter();
    }
    if (!engine.Load(inputPath)) {
        // The last message is preferred as the cause, then the last logged line; if both are empty
        // the error ends after the input's name.
        const std::string& why = host.lastMessage.empty() ? host.lastLine : host.lastMessage;
        const std::string cause = why.empty() ? "" : ": " + why;
        return Fail(err, ExitInput, "cannot open input " + options.input + cause);
    }
    // The source's rate is the design rate now.
    if (hasImport) {
        // A 48000 Hz input gets a set-up fitted at 48000 Hz; --rate plays no part in a conversion.
        // The switches must be set again afterwards, because the engine was given them before the
        // import.
        if (!applyImport(equalizer.SampleRate())) {
            return Fail(err, ExitSettings, notApplied);
        }
        switches.chain.testFlow = session.testFlow;
        engine.SetSwitches(switches);
    }
    // Runs after the preset or import and after loading, because the peak depends on the finished
    // chain and on the rate. A volume computed earlier would belong to another response.
    if (options.autoVolume) {
        const auto headroom =
            HeadroomOf(SectionsOf(equalizer.chain(), switches.chain), equalizer.SampleRate());
        const std::optional<int> volume = headroom ? AutoVolume(*headroom) : std::nullopt;
        // Covers both a missing headroom and a headroom for which no volume works, so headroom can
        // be dereferenced below.
        if (!volume) {
            return Fail(err, ExitSettings, "no volume keeps this set-up below 0 dB");
        }
        equalizer.SetVolume(*volume);
        host.Log("auto volume: chain " + PeakText({headroom->chainPeakDb, 0, 0}) + " at " +
                 FormatReal(std::round(headroom->frequency)) + " Hz, volume " +
                 std::to_string(*volume) + " dB");
    }
    // Kept off when err is not a terminal, so a log file gets no carriage returns. The callback
    // refers to engine, so host must not call it after engine is gone.
    if (terminal && options.verbosity != Verbosity::Quiet) {
        host.progress = [&] {
            err << "\r" << engine.DecodedPercent() << "% " << std::flush;
            host.progressOnScreen = true;
        };
    }
    const int result = engine.Export(outputPath);
    // The escape sequence returns to the line start and erases the percentage, so the next message
    // does not run into it. It is sent only when a percentage was drawn.
    if (host.progressOnScreen) {
        err << "\r\033[K";
    }
    // The order of these checks decides the status: a decoding failure counts as an input error,
    // then come write errors and the size limit. Commit is reached only when none of them applies,
    // so an incomplete file is not put in place.
    if (result != ExportWritten) {
        return Fail(err, ExitInput,
                    std::string("decode failure: ") + ExportFailureText(result) + ": " +
                        options.input);
    }
    if (engine.Writer().Failed()) {
        return Fail(err, ExitOutput, "cannot write output " + options.output);
    }
    // The size fields of a WAV header have 32 bits, hence the limit.
    if (engine.Writer().LimitReached()) {
        return Fail(err, ExitOutput,
                    "the output passes the 4 GiB a WAV file can hold: " + options.output);
    }
    // Skipped for standard output, where there is no OutputFile to finish.
    if (std::string why; output && !output->Commit(&why)) {
        return Fail(err, ExitOutput, "cannot write output " + options.output + ": " + why);
    }
    host.Note(options.input + " -> " + options.output + ": " + engine.Clips().Text());
    // Tested after Commit, so the file is in place even when status 6 is returned: three clipped
    // samples give a complete output and a failing status.
    if (options.failOnClip && engine.Clips().clipped > 0) {
        return Fail(err, ExitClipped, engine.Clips().Text() + " (--fail-on-clip)");
    }
    return ExitOk;
}

} // namespace korvel
