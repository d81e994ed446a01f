// The headroom beside the volume box, the clip count in the status bar, and set-ups exchanged
// with other programs through the menu beside the memo box.
#include "Handler.h"
#include "Marlevo.h"
#include "eq/Headroom.h"
#include "settings/ImportedPreset.h"
#include "settings/SettingsKeys.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <cmath>

namespace korvel {

namespace {

// Measures how far the present set-up stays from clipping, picks a volume from that, and exchanges
// set-ups with other programs. HeadroomNow and ExportSetUpText both take their sections from the
// chain under the player's current test-flow switches, so the figure and the exported text
// describe the same signal path. An import goes either into the running equalizer or into a
// numbered preset of the settings file. ConnectSetUpExchange builds the menu that leads to these
// paths.
std::optional<Headroom> HeadroomNow(const Equalizer& equalizer, const TestFlowSwitches& sw) {
    return HeadroomOf(SectionsOf(equalizer.chain(), sw), equalizer.SampleRate());
}

} // namespace

void TForm1::RefreshHeadroom() {
    // Until the label exists there is nowhere to show a peak, so earlier calls do nothing.
    if (!peakLabel) {
        return;
    }
    auto h = HeadroomNow(player.equalizer(), player.Switches().chain);
    // What one decimal shows as 0.0 is +0.0, as 0 dB itself, not -0.0 (a peak just below 0 dB,
    // where auto volume leaves it).
    if (h && std::fabs(h->peakDb) < 0.05) {
        // A peak of -0.03 becomes 0.0, while -0.06 is kept and rounds to -0.1.
        h->peakDb = 0.0;
    }
    // An empty result means that no finite peak could be given for these sections.
    peakLabel->setText(h ? QString::fromStdString(PeakText(*h))
                         : QStringLiteral("peak not finite"));
}

void TForm1::AutoVolumeClick() {
    const auto h = HeadroomNow(player.equalizer(), player.Switches().chain);
    // A missing headroom and a headroom no volume can serve both end as an empty value, so one
    // message covers them and the volume box stays as it was.
    const std::optional<int> volume = h ? AutoVolume(*h) : std::nullopt;
    if (!volume) {
        Log(QStringLiteral("auto volume: no volume keeps this set-up below 0 dB"));
        return;
    }
    // As typed into the box: its change handler takes the volume over and logs it.
    Edit6->setText(QString::number(*volume));
}

void TForm1::ShowClipCount(const ClipCount& clips) {
    clipLabel->setText(QString::fromStdString(clips.Text()));
}

bool TForm1::ImportSetUpFrom(const std::string& file, int preset) {
    const ImportedPreset imported = ImportPreset(file, player.equalizer().SampleRate());
    // Problems are logged even when a preset came out of the file; a missing preset is what ends
    // the import.
    for (const std::string& problem : imported.problems) {
        Log(QString::fromStdString("import: " + problem));
    }
    if (!imported.preset) {
        Log(QString::fromStdString("import: nothing taken from " + file));
        return false;
    }
    for (const std::string& note : imported.notes) {
        Log(QString::fromStdString("import: " + note));
    }
    const Preset& p = *imported.preset;
    // A number above 0 writes the preset into that section of the settings file and leaves the
    // running equalizer alone. 0 applies it to the set-up in use.
    if (preset > 0) {
        IniFile ini(settingsFile);
        if (!WritePreset(ini, keys::PresetSection(preset), p, BoxesOf(p))) {
            Log(QStringLiteral("error: could not write ") + QString::fromStdString(settingsFile));
            return false;
        }
        return true;
    }
    const IniFile ini(settingsFile);
    // The session's selected band is brought in line with Edit13 before the set-up is applied, so
    // the editor stays on the band the window shows.
    player.session().editor.selected = SelectedBand();
    player.session().ApplySetUp(p, ini);
    ShowCalledSetUp(p);
    return true;
}

std::string TForm1::ExportSetUpText(ExportTarget target) {
    const SetUpExport e =
        ExportSetUp(SectionsOf(player.equalizer().chain(), player.Switches().chain), target,
                    player.equalizer().SampleRate());
    // Empty text is the sign of a refusal. The reason is logged here, so the caller can simply
    // stop.
    if (e.text.empty()) {
        Log(QString::fromStdString("export: " + e.refusal));
    }
    return e.text;
}

void TForm1::ConnectSetUpExchange() {
    ConnectHandler(autoVolumeButton, &QPushButton::clicked, this, [this] { AutoVolumeClick(); });
    openSetUpDialog = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("set-ups (*.txt *.eqf);;any (*)"));
    };
    saveSetUpDialog = [this] { return QFileDialog::getSaveFileName(this); };
    auto* menu = new QMenu(setUpMenuButton);
    // Each action is entered as every other handler of the window is.
    auto addAction = [this, menu](const QString& caption, std::function<void()> handler) {
        ConnectHandler(menu->addAction(caption), &QAction::triggered, this, std::move(handler));
    };
    // Handlers below hold their own copy of this lambda, since the local one is gone when they
    // run. A cancelled dialog gives an empty name and imports nothing.
    auto importInto = [this](int preset) {
        const QString name = openSetUpDialog();
        if (!name.isEmpty()) {
            ImportSetUpFrom(name.toStdString(), preset);
        }
    };
    addAction(QStringLiteral("import into the set-up..."), [importInto] { importInto(0); });
    // The number is captured by value, so each action keeps its own preset.
    for (int n = 1; n <= 5; ++n) {
        addAction(QStringLiteral("import into preset %1...").arg(n),
                  [importInto, n] { importInto(n); });
    }
    menu->addSeparator();
    const std::pair<const char*, ExportTarget> targets[] = {
        {"export as Equalizer APO text...", ExportTarget::Apo},
        {"export as sox effects...", ExportTarget::Sox},
        {"export as ffmpeg filter graph...", ExportTarget::Ffmpeg}};
    for (const auto& [caption, target] : targets) {
        // The init-capture makes a plain copy of target, as a structured binding cannot be
        // captured directly before C++20.
        addAction(QString::fromUtf8(caption), [this, target = target] {
            const std::string text = ExportSetUpText(target);
            // The text is made before the dialog, so a refused set-up asks for no file name.
            if (text.empty()) {
                return;
            }
            const QString name = saveSetUpDialog();
            // QSaveFile writes to a temporary file and puts it in place at commit, so a failed or
            // short write leaves an existing file as it was.
            QSaveFile out(name);
            // The tests run left to right: a cancelled dialog stops at the empty name before
            // anything is opened, and commit is reached just after a complete write.
            if (name.isEmpty() || !out.open(QIODevice::WriteOnly) ||
                out.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
                !out.commit()) {
                Log(QStringLiteral("export: nothing written"));
            }
        });
    }
    setUpMenuButton->setMenu(menu);
}

} // namespace korvel
