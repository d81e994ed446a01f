#include "OutsideClose.h"

#include "Handler.h"
#include "Marlevo.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <iostream>

namespace korvel {

namespace {

constexpr int kCloseRetryMs = 50;

// Cancels the open dialogs, innermost first; their event loops end once control returns to them.
void DismissDialogs() {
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
}

} // namespace

OutsideClose::OutsideClose(TForm1& form, std::function<void(int)> ended)
    : form_(form), ended_(std::move(ended)) {}

void OutsideClose::Request() {
    evenIfUnsaved_ = evenIfUnsaved_ || ++requests_ > 1;
    if (!waiting_) {
        Attempt();
    }
}

void OutsideClose::End() {
    evenIfUnsaved_ = true;
    if (!waiting_) {
        Attempt();
    }
}

void OutsideClose::EndNow() {
    evenIfUnsaved_ = true;
    DismissDialogs();
    Finish();
}

// A handler that was waiting on a dialog finishes, and a close event whose box was open returns,
// before the close sequence releases what they use (Qt refuses a close inside a close).
void OutsideClose::Attempt() {
    DismissDialogs();
    waiting_ = HandlerRunning() || form_.CloseUnderWay();
    if (waiting_) {
        QTimer::singleShot(kCloseRetryMs, &form_, [this] { Attempt(); });
        return;
    }
    Finish();
}

void OutsideClose::Finish() {
    if (!evenIfUnsaved_) {
        if (form_.close()) {
            ended_(0);
        }
        return;
    }
    const QString unsaved = form_.CloseEvenIfUnsaved();
    if (!unsaved.isEmpty()) {
        std::cerr << "korvel: " << QString(unsaved).replace(u'\n', u' ').toStdString() << '\n';
    }
    ended_(unsaved.isEmpty() ? 0 : 1);
}

} // namespace korvel
