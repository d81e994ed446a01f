/*
 * Parses the arguments, answers help and version, and otherwise hands over to RunConvert, whose
 * result is the exit status; usage errors exit with 2.
 */
#include "Convert.h"
#include "OutputFile.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

// An interrupted conversion leaves no temporary beside its output, then ends as the signal asks.
void Interrupted(int signal) {
    korvel::RemovePendingOutput();
    // With the default action restored, the raised signal ends the process, so the parent sees a
    // death by signal and not an ordinary exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

int main(int argc, char** argv) {
    korvel::ConvertOptions options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto error = korvel::ParseConvertArguments(args, options)) {
        std::cerr << ("korvel-convert: " + *error + '\n' + korvel::kConvertUsage);
        return 2;
    }
    if (options.help) {
        std::cout << korvel::kConvertUsage;
        return 0;
    }
    if (options.version) {
        std::cout << "korvel-convert " KORVEL_VERSION "\n";
        return 0;
    }
    // Installed before RunConvert, so the handler is in place before a temporary can exist.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, Interrupted);
    }
    return korvel::RunConvert(options, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
}
