/*
 * Turns the argument list into a result that holds the playlist items, the help and version flags
 * and the first error found. Each argument is tried first as one of Qt's options, then as one of
 * the player's own, and what is left becomes an item made absolute against the given working
 * directory. Parsing goes on after an error, so the caller has to look at the error text as well
 * as the items.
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

// Qt's own options (QGuiApplication's, QApplication's and the X11 plugin's), which QApplication
// takes out of the arguments, each also with "--". The command line is read before that, so that
// it needs no display: it steps over them the same way.
enum class QtValue { None, Next, NextOrJoined };
struct QtOption {
    const char* name;
    QtValue value;
};
// Names are spelled with one dash, the form QtArguments reduces an argument to before comparing.
constexpr QtOption kQtOptions[] = {
    {"-platform", QtValue::Next},
    {"-platformpluginpath", QtValue::Next},
    {"-platformtheme", QtValue::Next},
    {"-plugin", QtValue::Next},
    {"-qwindowgeometry", QtValue::Next},
    {"-qwindowtitle", QtValue::Next},
    {"-qwindowicon", QtValue::Next},
    {"-session", QtValue::Next},
    {"-display", QtValue::Next},
    {"-geometry", QtValue::Next},
    {"-title", QtValue::Next},
    {"-icon", QtValue::Next},
    {"-name", QtValue::Next},
    {"-visual", QtValue::Next},
    {"-style", QtValue::NextOrJoined},
    {"-stylesheet", QtValue::NextOrJoined},
    {"-qmljsdebugger", QtValue::NextOrJoined},
    {"-reverse", QtValue::None},
    {"-widgetcount", QtValue::None},
    {"-testability", QtValue::None},
    {"-nograb", QtValue::None},
    {"-dograb", QtValue::None},
};

// How many arguments from args[i] on are Qt's: 0 when args[i] is not one of its options, -1 when
// it is one whose value is missing.
int QtArguments(const QStringList& args, qsizetype i) {
    // Drops one dash of two, so "--style" compares as "-style"; a bare "--" becomes "-", matches
    // nothing and is left to ParseCommandLine.
    const QString arg = args[i].startsWith(QLatin1String("--")) ? args[i].mid(1) : args[i];
    for (const QtOption& option : kQtOptions) {
        const QLatin1String name(option.name);
        if (arg == name) {
            if (option.value == QtValue::None) {
                return 1;
            }
            // The next argument counts as the value whatever it looks like: in "-title --help"
            // both are stepped over and no help is asked for.
            return i + 1 < args.size() ? 2 : -1;
        }
        // "-style=fusion" is complete in itself, so only one argument is consumed.
        if (option.value == QtValue::NextOrJoined && arg.startsWith(name + u'=')) {
            return 1;
        }
    }
    return 0;
}

QString Item(const QString& arg, const QDir& base) {
    // A stream address stays one.
    if (arg.startsWith(QLatin1String("http://")) || arg.startsWith(QLatin1String("https://"))) {
        return arg;
    }
    // A file URL that yields no local path is kept as it was given.
    if (arg.startsWith(QLatin1String("file://"))) {
        const QString path = QUrl(arg).toLocalFile();
        return path.isEmpty() ? arg : path;
    }
    // With base /home/music, "../a.mp3" becomes "/home/a.mp3"; an absolute path is only cleaned.
    return QDir::cleanPath(base.absoluteFilePath(arg));
}

} // namespace

CommandLine ParseCommandLine(const QStringList& args, const QString& workingDir) {
    CommandLine line;
    const QDir base(workingDir);
    bool options = true;
    // Starts at index 0, so the program name must not be in the list, or it would become an item.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const int qt = options ? QtArguments(args, i) : 0;
        if (qt > 0) {
            // The loop's own increment takes the last step: for "-style fusion" qt is 2 and i
            // moves by 1 here.
            i += qt - 1;
        } else if (qt < 0) {
            if (line.error.isEmpty()) {
                line.error = QStringLiteral("option %1 needs a value").arg(arg);
            }
        } else if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
            line.help = true;
        } else if (options && arg == QLatin1String("--version")) {
            // A lone "-" fails the size test below and is taken as a file name.
            line.version = true;
        } else if (options && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            if (line.error.isEmpty()) {
                line.error = QStringLiteral("unknown option ") + arg;
            }
        } else if (!arg.isEmpty()) {
            line.items.append(Item(arg, base));
        }
    }
    return line;
}

} // namespace korvel
