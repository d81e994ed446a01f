#include "KorvelMain.h"

#include "ExitSignals.h"
#include "Fonts.h"
#include "Handler.h"
#include "Marlevo.h"
#include "platform/power/PowerOffService.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>
#include <QTimer>
#include <clocale>

namespace korvel {

namespace {

constexpr int kCloseRetryMs = 50;

// A signal's close runs at the top of the event loop: an open dialog is cancelled first, and a
// handler that was waiting on it finishes before the close sequence releases what it uses.
void CloseForSignal(TForm1& form) {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        if (QApplication::activeModalWidget() == modal) {
            break;
        }
    }
    if (HandlerRunning()) {
        QTimer::singleShot(kCloseRetryMs, &form, [&form] { CloseForSignal(form); });
        return;
    }
    if (form.close()) {
        QApplication::quit();
    }
}

} // namespace

int RunKorvel(int argc, char** argv, const KorvelStart& start) {
    QApplication app(argc, argv);
    // Numbers in the log, the boxes and the settings file use "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("korvel"));
    UseJapaneseFontFallback();
    const std::unique_ptr<PowerOffService> powerOff = start.powerOff();

    TForm1 form;
    form.powerOff = powerOff.get();
    ExitSignals exitSignals([&form] { CloseForSignal(form); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager& manager) {
                         if (!form.close()) {
                             manager.cancel();
                         }
                     });
    form.show();
    if (start.shown) {
        start.shown(form);
    }
    return QApplication::exec();
}

} // namespace korvel
