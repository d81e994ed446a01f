// The stream address from the URL dialog or the playlist, connect and disconnect. The socket and
// what its events mean are the stream socket's.
#include "Conversion.h"
#include "Handler.h"
#include "Marlevo.h"
#include "StatusMenu.h"
#include "StringGrid.h"
#include "radio/StreamUrl.h"
#include "settings/IniFile.h"
#include "settings/SettingsKeys.h"

#include <QAction>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

namespace korvel {

void TForm1::ConnectStreamHandlers() {
    inputQuery = [this](const QString& caption, const QString& prompt,
                        const QString& text) -> std::optional<QString> {
        bool ok = false;
        // The dialog is modal, so getText returns only once the user has closed it, and ok is then
        // true for OK and false for Cancel.
        const QString entered =
            QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
        // Cancel gives nullopt, so that an empty text confirmed with OK remains a different
        // answer.
        if (!ok) {
            return std::nullopt;
        }
        return entered;
    };
    ConnectHandler(Button15, &QPushButton::clicked, this,
                   [this] { PrepareStreamUrl(UrlSource::Dialog); });
    ConnectHandler(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
    ConnectHandler(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
}

void TForm1::BuildRadioMenu() {
    RadioButton = AddStatusMenu(StatusBar1, QStringLiteral("Radio"), QStringLiteral("Radio"));
    RadioMenu = RadioButton->menu();
    StreamTitlesAction = RadioMenu->addAction(QStringLiteral("Show stream titles"));
    StreamTitlesAction->setObjectName(QStringLiteral("StreamTitlesAction"));
    // The handlers hang on triggered, which Qt emits for the user's choice and not for setChecked.
    // Setting the mark from code therefore neither switches anything nor writes the file.
    StreamTitlesAction->setCheckable(true);
    // From the next connection on: a server sends titles only when the request asks.
    connect(StreamTitlesAction, &QAction::triggered, this, [this](bool on) {
        player.connection().SetAskTitles(on);
        SaveRadioSwitch(keys::kStreamTitles, on);
    });
    ReconnectAction = RadioMenu->addAction(QStringLiteral("Reconnect when the stream drops"));
    ReconnectAction->setObjectName(QStringLiteral("ReconnectAction"));
    ReconnectAction->setCheckable(true);
    connect(ReconnectAction, &QAction::triggered, this, [this](bool on) {
        streamSocket.SetReconnect(on);
        SaveRadioSwitch(keys::kReconnect, on);
    });
}

void TForm1::SaveRadioSwitch(const char* key, bool on) {
    IniFile ini(settingsFile);
    // The switch is already in effect when this runs; a failed write is only logged and the choice
    // holds for this session.
    if (!ini.WriteBool(keys::kRadioSection, key, on)) {
        Log(QStringLiteral("error: could not write ") + QString::fromStdString(settingsFile));
    }
}

void TForm1::ShowStreamTitle(const QString& title) {
    // Some servers repeat the title in every block: the desktop hears only a new one.
    if (title == StreamTitleLabel->text()) {
        return;
    }
    // The label doubles as the memory of the last title, so it is set before the signal goes out.
    StreamTitleLabel->setText(title);
    emit streamTitleChanged();
}

bool TForm1::ConnectionOpen() const {
    return streamSocket.IsOpen();
}

void TForm1::CloseConnection() {
    streamSocket.Close();
}

// Returns 1 when the address is split and the socket aimed at it, 0 when the address is not usable
// and -1 when the dialog is cancelled. A port that does not convert leaves by ConversionError
// instead.
int TForm1::PrepareStreamUrl(UrlSource source) {
    // The old connection ends before anything is asked, so it is gone even if the dialog is then
    // cancelled.
    CloseConnection();
    QString text = QString::fromStdString(adress1);
    player.streamReceiver().ForgetFrameSeen();
    if (source == UrlSource::Playlist) {
        text = QString::fromStdString(player.playlist().CurrentRow().path);
    } else {
        const auto entered = inputQuery(QStringLiteral("Computer to connect to"),
                                        QStringLiteral("Address Name:"), text);
        if (!entered) {
            return -1;
        }
        text = *entered;
    }
    const std::string address = text.toStdString();
    if (!address.empty()) {
        Log(text);
    }
    const auto url = SplitStreamUrl(address);
    if (url && HasControlCharacter(address)) {
        Log(QStringLiteral("error: the address holds control characters; it is not used"));
    } else if (url) {
        // Stored before the port is checked: after a bad port the dialog still offers this address
        // for correction.
        adress1 = address;
        Log(QString::fromStdString(url->host));
        Log(QString::fromStdString(url->portText));
        Log(QString::fromStdString(url->path));
        if (source == UrlSource::Dialog) {
            // An address from the dialog becomes the whole playlist, a single row of kind "url",
            // which is the kind Button13Click looks for. An address from the playlist leaves the
            // rows alone.
            player.playlist().Replace({{url->Row(), "url"}});
            ShowPlaylist();
            SelectCurrentRow();
        }
        // The throw skips the return of 1, so ConnectCurrentRow does not go on to connect.
        if (const std::optional<QString> bad = streamSocket.AimAt(*url)) {
            throw ConversionError(QString::fromStdString(url->portText), *bad);
        }
        bUrlReady = true;
        return 1;
    }
    bUrlReady = true;
    return 0;
}

void TForm1::Button13Click() {
    // A click while a connection is open is ignored, so it cannot start a second one.
    if (!bUrlReady || ConnectionOpen()) {
        return;
    }
    if (player.playlist().Row(1).kind != "url") {
        return;
    }
    ConnectStream();
}

void TForm1::ConnectCurrentRow() {
    // Only 1 means the socket has a new target; with 0 the row is passed over without connecting.
    if (PrepareStreamUrl(UrlSource::Playlist) == 1) {
        ConnectStream();
    }
}

void TForm1::ConnectStream() {
    // The box is read at each connect, so the button and the playlist both follow its present
    // state.
    streamSocket.Connect(CheckBox1->isChecked(), sOutTestMp3);
}

void TForm1::Button14Click() {
    streamSocket.Disconnect();
}

} // namespace korvel
