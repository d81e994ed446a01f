// The playlist grid: adding songs, the current row, and starting the next entry.
#include "Marlevo.h"
#include "StringGrid.h"
#include "playlist/M3u.h"

#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

namespace korvel {

namespace {

constexpr int MAX_ADVANCE_WAITS = 1024;

QString SongFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return QDir(music).exists() ? music : QDir::homePath();
}

} // namespace

void TForm1::InitPlaylistGrid() {
    static const int widths[4] = {30, 500, 30, 30};
    static const char* const headers[4] = {"No.", "file path", "kind", "state"};
    for (int c = 0; c < 4; ++c) {
        StringGrid2->SetColWidth(c, widths[c]);
        StringGrid2->SetCell(0, c, QLatin1String(headers[c]));
    }
    for (int r = 1; r < StringGrid2->rowCount(); ++r) {
        StringGrid2->SetCell(r, 0, QString::number(r));
    }
    if (!openSongDialog) {
        openSongDialog = [this] {
            const QStringList filters = {
                QStringLiteral("*.wav (*.wav)"), QStringLiteral("*.mp3 (*.mp3)"),
                QStringLiteral("*.wma (*.wma)"), QStringLiteral("*.* (*)")};
            // The entry of the kind last opened (settings file).
            QString selected = filters.value(openDialogFilterIndex - 1, filters.first());
            return QFileDialog::getOpenFileName(this, QString(), SongFolder(),
                                                filters.join(QStringLiteral(";;")), &selected);
        };
    }
}

void TForm1::AppendSong() {
    if (engine.bPlaying || engine.bPaused) {
        Button7Click();
        Log(QStringLiteral("force to stop"));
    }
    const QString chosen = openSongDialog();
    if (chosen.isEmpty()) {
        return;
    }
    const std::string kind = EntryKind(chosen.toStdString());
    if (!kind.empty()) {
        if (nPlaylistCount < PLAYLIST_MAX_ENTRIES) {
            StringGrid2->SetCell(nPlaylistCount + 1, 2, QString::fromStdString(kind));
            StringGrid2->SetCell(nPlaylistCount + 1, 1, chosen);
            ++nPlaylistCount;
        } else {
            Log(QStringLiteral("warning: the play list is full"));
        }
    }
    nPlaylistCurrent = nPlaylistCount;
    if (nPlaylistCurrent >= 1) {
        StringGrid2->SelectCell(nPlaylistCurrent, 1);
    }
}

void TForm1::EndOfTrack() {
    engine.nRefillCount = 0;
    nAdvanceWait = 0;
    if (nPlaylistCurrent < nPlaylistCount && !Timer1->isActive()) {
        ++nPlaylistCurrent;
        Timer1->start();
    }
    StringGrid2->SelectCell(nPlaylistCurrent, 1);
}

void TForm1::Timer1Timer() {
    Timer1->stop();
    if (engine.nRefillCount != 0) {
        ++nAdvanceWait;
        if (nAdvanceWait <= MAX_ADVANCE_WAITS) {
            Timer1->start();
        } else {
            Log(QStringLiteral("ERROR: loop out, when max counter"));
        }
        return;
    }
    if (StringGrid2->Cell(nPlaylistCurrent, 1).startsWith(QLatin1String("http"))) {
        Log(QStringLiteral("error: internet radio is not available in this build"));
        return;
    }
    Button6Click();
}

} // namespace korvel
