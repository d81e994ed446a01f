#pragma once
// The player on the session bus: one instance per user session (a later `korvel FILE...` hands
// its files to the running player and ends instead of opening the same sound device and settings
// file a second time), and MPRIS for the media keys and the desktop's sound menu.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <functional>

namespace korvel {

class DesktopApplication;
class TForm1;

class SessionPresence {
public:
    explicit SessionPresence(QDBusConnection bus);
    ~SessionPresence();
    SessionPresence(const SessionPresence&) = delete;
    SessionPresence& operator=(const SessionPresence&) = delete;

    enum class Claim {
        Owner, // this process is the player of the session
        Taken, // another process is
        NoBus, // no session bus (or it refused the name): the player runs on its own
    };
    // Takes the player's name, before the window is made: what a later start sends from then on
    // waits for Serve.
    Claim ClaimInstance();
    // Gives the items to the player that owns the name (raises it when there are none). False,
    // with the reason, when it did not take them.
    bool HandOver(const QStringList& items, QString* error);
    // The window is ready: handed-over items reach it, and MPRIS is offered. `quit` is MPRIS's
    // Quit, the close the exit signals run.
    void Serve(TForm1& form, std::function<void()> quit);

private:
    QDBusConnection bus_;
    QObject instance_;
    QObject mpris_;
    DesktopApplication* application_;
};

} // namespace korvel
