// Closing the main window, the sleep timer that closes it by itself, and the power-off request
// at the end of the sleep timer.
#include "Conversion.h"
#include "Handler.h"
#include "Marlevo.h"
#include "ValueLabel.h"
#include "platform/power/PowerOffService.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>

namespace korvel {

namespace {

const QString kTimerOff = QStringLiteral("タイマーはオフです");
const QString kTimerOn = QStringLiteral("分後にシャットダウン");
constexpr int kFadeStepMs = 250;

} // namespace

void TForm1::Button1Click() {
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Sent from inside close(): a failed save must end here, not travel through Qt, so that the
    // next close is delivered again.
    bool closed = false;
    const QScopedValueRollback underWay(closeUnderWay_, true);
    RunHandlerBoundary(this, [this, &closed] { closed = closed_ || FormClose(); });
    if (!closed) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TForm1::FormClose() {
    CloseSequence(true);
    return true;
}

QString TForm1::CloseEvenIfUnsaved() {
    QString unsaved;
    if (!closed_) {
        RunHandlerBoundary(this, [this, &unsaved] { unsaved = CloseSequence(false); });
    }
    close();
    return unsaved;
}

QString TForm1::CloseSequence(bool keepOpen) {
    player.StopForClose();
    QString unsaved;
    try {
        SaveSettings();
    } catch (const BoxConversionError& e) {
        unsaved = ErrorBoxText(e.Message()) + u'\n' + e.Box();
        // Nothing below happens and the window stays, for the box to be corrected.
        if (keepOpen) {
            throw ConversionError(
                e.Text(),
                unsaved + QStringLiteral(": the close is cancelled and the window stays open."));
        }
        unsaved += QStringLiteral(": this box and the settings after it are not saved.");
        Log(QStringLiteral("error: ") + unsaved);
    }

    player.Shutdown();
    Timer1->stop();
    Timer2->stop();
    fadeTimer->stop();
    closed_ = true;

    if (bShutdownRequested) {
        if (Give_Privilege() == 1) {
            const std::string refused = powerOff->PowerOff();
            Log(refused.empty() ? QStringLiteral("power-off requested")
                                : QStringLiteral("error: power-off refused: ") +
                                      QString::fromStdString(refused));
        } else {
            Log(QStringLiteral("error: power-off refused"));
        }
    }
    return unsaved;
}

int TForm1::Give_Privilege() {
    const PowerOffService::Permission permission =
        powerOff != nullptr ? powerOff->CanPowerOff() : PowerOffService::Permission::Unreachable;
    switch (permission) {
    case PowerOffService::Permission::Granted:
        Log(QStringLiteral("+Give_Privilege"));
        return 1;
    case PowerOffService::Permission::Unreachable:
        Log(QStringLiteral("Error: !OpenProcessToken #1"));
        return 0;
    case PowerOffService::Permission::Refused:
        break;
    }
    Log(QStringLiteral("Error: !OpenProcessToken #2"));
    return 0;
}

void TForm1::Button16Click() {
    if (bSleepArmed) {
        ShowValue(Label28, kTimerOff);
        bSleepArmed = false;
        Timer2->stop();
    } else {
        ShowValue(Label28, kTimerOn);
        bSleepArmed = true;
        Timer2->start();
    }
    UpdateSleepFade();
}

void TForm1::Timer2Timer() {
    const QString text = Edit15->text().trimmed();
    if (text.isEmpty()) {
        return;
    }
    bool isInteger = false;
    int m = text.toInt(&isInteger);
    if (!isInteger) {
        m = -1;
    }
    if (m > 1) {
        Edit15->setText(QString::number(m - 1));
        Log(QStringLiteral("-shudown timer is ") + QString::number(m - 1));
    } else if (m == 1 || m == 0) {
        bShutdownRequested = true;
        Log(QStringLiteral("-shudown timer starts..."));
        close();
    }
    UpdateSleepFade();
}

// The last minute is the one before a tick that closes: the box holds 1 or 0 while the timer
// runs. The fade is measured from the tick (or the switching on) that began it.
void TForm1::UpdateSleepFade() {
    const QString text = Edit15->text().trimmed();
    bool isInteger = false;
    const int m = text.toInt(&isInteger);
    const bool lastMinute = bSleepArmed && !closed_ && isInteger && (m == 0 || m == 1);
    if (lastMinute && sleepFadeOn_) {
        sleepFadeClock_.start();
        fadeTimer->start(kFadeStepMs);
    } else {
        fadeTimer->stop();
    }
    player.SetOutputFade(1.0f);
}

void TForm1::StepSleepFade() {
    const double left = 1.0 - double(sleepFadeClock_.elapsed()) / std::max(1, Timer2->interval());
    player.SetOutputFade(float(std::clamp(left, 0.0, 1.0)));
}

} // namespace korvel
