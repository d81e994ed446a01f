// The output device menu: ALSA's PCMs and the null device, the choice kept in [AUDIO].
#include "Marlevo.h"
#include "StatusMenu.h"
#include "platform/OutputDevices.h"
#include "settings/IniFile.h"
#include "settings/SettingsKeys.h"

#include <QActionGroup>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>

namespace korvel {

void TForm1::BuildDeviceMenu() {
    DeviceButton =
        AddStatusMenu(StatusBar1, QStringLiteral("Output device"), QStringLiteral("Device"));
    DeviceMenu = DeviceButton->menu();
    connect(DeviceMenu, &QMenu::aboutToShow, this, [this] { FillDeviceMenu(); });
}

void TForm1::FillDeviceMenu() {
    DeviceMenu->clear();
    auto* group = new QActionGroup(DeviceMenu);
    std::vector<OutputDeviceEntry> devices = ListOutputDevices();
    const std::string current = player.OutputDevice().device;
    // A device of the settings file that ALSA does not list (a capture file, a PCM gone since)
    // is still shown as the one in use.
    if (std::none_of(devices.begin(), devices.end(),
                     [&current](const OutputDeviceEntry& d) { return d.device == current; })) {
        devices.insert(devices.begin(), {current, {}});
    }
    for (const OutputDeviceEntry& entry : devices) {
        QString text = QString::fromStdString(entry.device);
        if (!entry.description.empty()) {
            text +=
                QStringLiteral(" (") + QString::fromStdString(entry.description) + QLatin1Char(')');
        }
        QAction* action = DeviceMenu->addAction(text);
        action->setData(QString::fromStdString(entry.device));
        action->setCheckable(true);
        action->setChecked(entry.device == current);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, device = entry.device] { ChooseOutputDevice(device); });
    }
}

void TForm1::ChooseOutputDevice(const std::string& device) {
    player.ChooseOutputDevice(device);
    IniFile ini(settingsFile);
    if (!ini.WriteString(keys::kAudioSection, keys::kDevice, device)) {
        Log(QStringLiteral("error: could not write ") + QString::fromStdString(settingsFile));
    }
}

} // namespace korvel
