/*
 * Sorts the argument list into a CommandLine in one pass: options set a flag or the error, and
 * whatever is left goes through Item, which gives an absolute path or keeps a web address. Nothing
 * is opened or looked up on disk here. Parsing carries on after --help or an error, so several
 * fields can be set at once and the caller decides which comes first.
 */
#include "CommandLine.h"

#include <QDir>
#include <QUrl>

namespace korvel {

const char* const kKorvelUsage =
    "usage: korvel [FILE | URL]...\n"
    "\n"
    "Plays WAV, MP3 and WMA files and MP3 internet radio through a nine-band equalizer.\n"
    "Each FILE (WAV, MP3 or other MPEG audio, WMA, told by its content or else its name) is\n"
    "appended to the playlist, an M3U list (.m3u, .m3u8) is read into it and an http:// URL\n"
    "becomes a stream entry; the first of them starts. A player already running for this\n"
    "session is given them instead.\n"
    "\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "  --           take every later argument as a file\n";

namespace {

QString Item(const QString& arg, const QDir& base) {
    // An https:// address stays one, to be refused by name.
    if (arg.startsWith(QLatin1String("http://")) || arg.startsWith(QLatin1String("https://"))) {
        return arg;
    }
    if (arg.startsWith(QLatin1String("file://"))) {
        const QString path = QUrl(arg).toLocalFile();
        // An address that yields no local path is kept as typed.
        return path.isEmpty() ? arg : path;
    }
    // Works on the text alone: with base /music, "../a.wav" gives "/a.wav", and symbolic links are
    // not resolved.
    return QDir::cleanPath(base.absoluteFilePath(arg));
}

} // namespace

CommandLine ParseCommandLine(const QStringList& args, const QString& workingDir) {
    CommandLine line;
    const QDir base(workingDir);
    bool options = true;
    for (const QString& arg : args) {
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
            line.help = true;
        } else if (options && arg == QLatin1String("--version")) {
            line.version = true;
        } else if (options && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            // The first unknown option is the one reported.
            if (line.error.isEmpty()) {
                line.error = QStringLiteral("unknown option ") + arg;
            }
        } else if (!arg.isEmpty()) {
            // A lone "-" also ends up here, as a file name; empty arguments are dropped.
            line.items.append(Item(arg, base));
        }
    }
    return line;
}

} // namespace korvel
