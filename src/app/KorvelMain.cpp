#include "KorvelMain.h"

#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "ExitSignals.h"
#include "Fonts.h"
#include "Handler.h"
#include "Marlevo.h"
#include "OutsideClose.h"
#include "SessionPresence.h"
#include "WindowLoss.h"
#include "platform/StreamIdentity.h"
#include "platform/power/PowerOffService.h"

#include <QApplication>
#include <QDir>
#include <QSessionManager>
#include <clocale>
#include <csignal>
#include <iostream>

namespace korvel {

int RunKorvel(int argc, char** argv, const KorvelStart& start) {
    // Read before the application object exists, which needs a display: --help, --version and a
    // usage error are answered without one.
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args.append(QString::fromLocal8Bit(argv[i]));
    }
    const CommandLine line = ParseCommandLine(args, QDir::currentPath());
    if (line.help) {
        std::cout << kKorvelUsage;
        return 0;
    }
    if (line.version) {
        std::cout << "korvel " KORVEL_VERSION "\n";
        return 0;
    }
    if (!line.error.isEmpty()) {
        std::cerr << "korvel: " << line.error.toStdString() << '\n' << kKorvelUsage;
        return 2;
    }
    // A peer that went away (the X server, a sound server, a pipe) is an EPIPE to handle, not
    // a kill that skips the close and its save. Before any thread, which inherits it.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread: the environment is read when a sound-server PCM opens.
    AnnounceStreamIdentity({"Korvel", kDesktopId, "Music"});
    QApplication app(argc, argv);
    // Numbers in the log, the boxes and the settings file use "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("korvel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopId));

    SessionPresence presence(QDBusConnection::sessionBus());
    if (presence.ClaimInstance() == SessionPresence::Claim::Taken) {
        QString error;
        if (presence.HandOver(line.items, &error)) {
            return 0;
        }
        std::cerr << "korvel: the running player did not take the files: " << error.toStdString()
                  << '\n';
        return 1;
    }

    UseJapaneseFontFallback();
    const std::unique_ptr<PowerOffService> powerOff = start.powerOff();

    TForm1 form;
    form.powerOff = powerOff.get();
    OutsideClose outside(form, [](int status) { QApplication::exit(status); });
    ExitSignals exitSignals([&outside] { outside.Request(); });
    WindowLoss windowLoss(
        form, [&outside] { outside.End(); }, [&outside] { outside.EndNow(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager& manager) {
                         if (!form.close()) {
                             manager.cancel();
                         }
                     });
    form.show();
    presence.Serve(form, [&outside] { outside.Request(); });
    if (start.shown) {
        start.shown(form);
    }
    if (!line.items.isEmpty()) {
        RunHandler(&form, [&form, &line] { form.OpenItems(line.items); });
    }
    return QApplication::exec();
}

} // namespace korvel
