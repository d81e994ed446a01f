// The handlers of the window that dispatch into the engine.
#include "Handler.h"
#include "Marlevo.h"
#include "StringGrid.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace korvel {

// Joins the window's controls to the player: ConnectHandlers ties buttons, timers and tick boxes
// to their methods, ConfigureFromSettings carries the settings file into player, stream socket and
// menu ticks, and PushSwitches sends the state of the tick boxes to the player. Reports from the
// output device arrive on the device's own thread and are passed to the window's loop before they
// touch the log box.
TForm1::~TForm1() = default;

void TForm1::ConnectHandlers() {
    // Assigned without looking for an earlier value, so a replacement has to be set after this
    // call.
    messageBox = [this](const QString& text, const QString& caption) {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
        box.exec();
    };
    ConnectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    ConnectHandler(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });
    ConnectHandler(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    ConnectHandler(fadeTimer, &QTimer::timeout, this, [this] { StepSleepFade(); });
    ConnectHandler(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    ConnectHandler(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    ConnectHandler(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
    ConnectHandler(Button5, &QPushButton::clicked, this, [this] { AppendSong(); });
    ConnectHandler(Button18, &QPushButton::clicked, this, [this] { AppendSong(); });
    ConnectHandler(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    ConnectHandler(Button32, &QPushButton::clicked, this, [this] { Button32Click(); });
    ConnectHandler(Button17, &QPushButton::clicked, this, [this] { Button17Click(); });
    ConnectHandler(Button30, &QPushButton::clicked, this, [this] { Button30Click(); });
    ConnectHandler(Button19, &QPushButton::clicked, this, [this] { Button19Click(); });
    ConnectHandler(Button20, &QPushButton::clicked, this, [this] { Button20Click(); });
    ConnectHandler(StringGrid2, &QTableWidget::cellClicked, this, [this] { StringGrid2Click(); });
    // One handler serves these boxes because PushSwitches reads the state of them all. A box
    // unticked by code, as Button43Click does, comes this way too.
    for (QCheckBox* box : {CheckBox2, CheckBox3, CheckBox6, CheckBox9, CheckBox10, CheckBox11}) {
        connect(box, &QCheckBox::toggled, this, [this] { PushSwitches(); });
    }
}

void TForm1::ConfigureFromSettings(const std::filesystem::path& settingsPath) {
    // An empty path selects the usual settings file.
    const IniFile ini(settingsPath.empty() ? SettingsFilePath() : settingsPath);
    // A default-constructed configuration supplies the fallback device and pacing for keys the
    // settings file lacks.
    const WaveOutConfig device;
    const StartSettings s = ReadStartSettings(ini, {device.device,
                                                    device.paced,
                                                    QDir::homePath().toStdString(),
                                                    sleepFadeOn_,
                                                    {},
                                                    false,
                                                    false,
                                                    false});
    // What the device's thread tells of its output (gone, back, given up) goes to standard error
    // at once and to the log box from the window's loop.
    const auto lost = [this](const std::string& line) {
        std::fprintf(stderr, "korvel: %s\n", line.c_str());
        // The text is copied into the call because line may be gone when the window's loop runs
        // it. Log works on widgets, which belong to the window's thread. With this as context, Qt
        // drops a pending call when the window is destroyed.
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(line)] { Log(text); }, Qt::QueuedConnection);
    };
    player.SetOutputDevice({s.device, s.paced, lost});
    player.SetSimultaneousWritePath((std::filesystem::path(s.folder) / "outtest.wav").string());
    sleepFadeOn_ = s.sleepFade;
    sOutTestMp3 = (std::filesystem::path(s.folder) / "outtest.mp3").string();
    streamSocket.SetCaFile(s.caFile);
    player.connection().SetAskTitles(s.streamTitles);
    // The menu ticks follow the values just given to the connection and the socket, so the menu
    // shows what is in force.
    StreamTitlesAction->setChecked(s.streamTitles);
    streamSocket.SetReconnect(s.reconnect);
    streamSocket.SetSaveRaw(s.saveRaw);
    ReconnectAction->setChecked(s.reconnect);
}

void TForm1::Button6Click() {
    player.Play();
}

void TForm1::Button7Click() {
    player.Stop();
}

void TForm1::Button11Click() {
    player.Pause();
}

void TForm1::SampleRateChanged(int rate) {
    // Filter coefficients depend on the sample rate, so the same bands give other numbers in the
    // grid. Filling it also refreshes the headroom.
    FillCoefficientGrid();
    Edit21->setText(QString::number(rate));
}

void TForm1::PushSwitches() {
    // The whole set is built anew from the boxes, so no switch keeps an outdated value.
    PlaybackSwitches switches;
    switches.chain.testFlow = CheckBox6->isChecked();
    switches.chain.absoluteInput = CheckBox9->isChecked();
    switches.chain.squareInput = CheckBox10->isChecked();
    switches.chain.squareRoot = CheckBox11->isChecked();
    switches.lowPass = CheckBox2->isChecked();
    switches.simultaneousWrite = CheckBox3->isChecked();
    // Must come before the headroom refresh, which reads the test-flow switches back from the
    // player.
    player.SetSwitches(switches);
    RefreshHeadroom();
}

} // namespace korvel
