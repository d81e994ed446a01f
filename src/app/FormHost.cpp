/*
 * Forwards the calls of the playback engine and the player to the main window or one of its
 * members, converting between UTF-8 std::string and QString on the way. Its one piece of state is
 * the reference to the form. Post alone queues its work; the other methods call through directly.
 */
#include "FormHost.h"

#include "Handler.h"
#include "Marlevo.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QTimer>

namespace korvel {

void FormHost::Log(const std::string& line) {
    form_.Log(QString::fromStdString(line));
}

void FormHost::MessageBox(const std::string& text, const std::string& caption) {
    form_.messageBox(QString::fromStdString(text), QString::fromStdString(caption));
}

// A queued call: the window's loop runs it in order with user input, as a handler.
void FormHost::Post(std::function<void()> task) {
    // The form is the context object, so Qt discards a task still queued when the form is
    // destroyed. The lambda owns the task but holds just a pointer to the form.
    QMetaObject::invokeMethod(
        &form_, [form = &form_, task = std::move(task)] { RunHandler(form, task); },
        Qt::QueuedConnection);
}

void FormHost::EndOfTrack() {
    form_.player.EndOfTrack();
}

void FormHost::SetPositionText(const std::string& text) {
    form_.Edit4->setText(QString::fromStdString(text));
}

void FormHost::TransportChanged() {
    emit form_.transportChanged();
}

void FormHost::SampleRateChanged(int rate) {
    form_.SampleRateChanged(rate);
}

void FormHost::ClipCountChanged(const ClipCount& clips) {
    form_.ShowClipCount(clips);
}

// The connection belongs to the window: it closes when playback no longer reads it.
void FormHost::PlaybackStopped() {
    form_.CloseConnection();
}

void FormHost::ShowCurrentRow() {
    form_.SelectCurrentRow();
}

// Read from the timer itself, so the answer turns false as soon as Timer1 is stopped.
bool FormHost::StartPending() const {
    return form_.Timer1->isActive();
}

void FormHost::StartWhenIdle() {
    form_.StartWhenIdle();
}

void FormHost::CloseConnection() {
    form_.CloseConnection();
}

void FormHost::SetStatus(const std::string& text) {
    form_.SetStatus(QString::fromStdString(text));
}

std::string FormHost::StatusText() const {
    return form_.StatusText().toStdString();
}

// Selects the current row after showing the list, so a caller needs no separate ShowCurrentRow.
void FormHost::ShowPlaylist() {
    form_.ShowPlaylist();
    form_.SelectCurrentRow();
}

void FormHost::ShowTitle(const std::string& title) {
    form_.ShowStreamTitle(QString::fromStdString(title));
}

std::string FormHost::EnteredAddress() const {
    return form_.adress1;
}

} // namespace korvel
