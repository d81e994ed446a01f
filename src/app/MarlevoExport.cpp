// The conversion export of the current playlist entry to an equalized WAV file.
#include "Marlevo.h"
#include "StringGrid.h"
#include "common/SameFile.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace korvel {

namespace {

// Exports the current playlist entry to a file the user names. Button32Click has the player load
// the entry, asks for a name through AskExportFile or a replacement set earlier, and hands the
// path to player.Export. In between it refuses the input file itself and removes an existing file
// after consent, so Export starts with a path where no file exists.
QString AskExportFile(QWidget* parent, const QString& proposed) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SaveDialog2"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setNameFilters({QStringLiteral("wav (*.wav)"), QStringLiteral("any (*)")});
    // The overwrite question is the export's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(proposed);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

} // namespace

void TForm1::Button32Click() {
    // Both questions are callables filled with the Qt dialogs just when empty, so ones set
    // beforehand stay in use.
    if (!saveExportDialog) {
        saveExportDialog = [this](const QString& proposed) {
            return AskExportFile(this, proposed);
        };
    }
    if (!askOkCancel) {
        askOkCancel = [this](const QString& text, const QString& caption) {
            return QMessageBox::question(this, caption, text,
                                         QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
        };
    }
    // Loading comes first, so no name is asked for when there is nothing to export.
    if (!player.LoadForExport()) {
        return;
    }
    const QString entry = QString::fromStdString(player.playlist().CurrentRow().path);

    // An entry /music/song.wav is proposed as transof_song.wav.
    const QString chosen =
        saveExportDialog(QStringLiteral("transof_") + QFileInfo(entry).fileName());
    if (chosen.isEmpty()) {
        return;
    }
    // Replacing the entry itself would delete the input before it is read.
    if (SameFile(entry.toStdString(), chosen.toStdString())) {
        Log(QStringLiteral("error: the output file is the input file"));
        return;
    }
    if (QFile::exists(chosen) &&
        askOkCancel(QStringLiteral("既にファイルが存在します。削除します。OKですか？"),
                    QStringLiteral("確認"))) {
        Log(QStringLiteral("delete the file of ") + chosen);
        QFile::remove(chosen);
    }
    // Catches a Cancel as well as a failed removal; either way the old file stays and the export
    // ends.
    if (QFile::exists(chosen)) {
        Log(QStringLiteral("error: the file is still exist"));
        return;
    }
    Log(chosen);
    Log(QStringLiteral("call transwrite"));
    player.Export(chosen.toStdString());
}

} // namespace korvel
