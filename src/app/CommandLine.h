#pragma once
// korvel's command line: the files, playlists and stream addresses to open, --help and --version.

#include <QString>
#include <QStringList>

namespace korvel {

struct CommandLine {
    bool help = false;
    bool version = false;
    // Absolute paths and http:// addresses, in the order given.
    QStringList items;
    // A usage error, empty when there is none.
    QString error;
};

// The arguments after the program name. Relative paths are taken relative to workingDir, so that
// a running player given them by a later start finds the same files; file:// addresses become
// paths. "--" makes every later argument a file. Qt's own options (-platform NAME, -style=NAME,
// -reverse, ...) are stepped over: they are its application object's.
CommandLine ParseCommandLine(const QStringList& args, const QString& workingDir);

extern const char* const kKorvelUsage;

} // namespace korvel
