// The playlist grid: adding songs, the current row, and starting the next entry.
#include "Handler.h"
#include "Marlevo.h"
#include "StringGrid.h"
#include "filekind/FileKind.h"
#include "playlist/Playlist.h"
#include "radio/StationList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTimer>

namespace korvel {

namespace {

// Fills the playlist from dialogs, drops, list files and station files, shows it in StringGrid2
// and starts its current entry. New items pass through AppendSong or AppendItems, which sort them
// by file kind; ReadListFile and StationRows turn list files into rows first. ShowPlaylist then
// copies the player's list to the grid, where row r is entry r, counted from 1, and a current row
// of 0 means none. A start runs over Timer1: StartWhenIdle clears the wait count, and Timer1Timer
// asks the player again until it is ready or the count exceeds this limit.
constexpr int MAX_ADVANCE_WAITS = 1024;

// The dropped local files and http:// and https:// addresses, in order.
QStringList DroppedItems(const QMimeData* data) {
    QStringList items;
    for (const QUrl& url : data->urls()) {
        // Other schemes are left out without a message, so dragEnterEvent does not accept a drag
        // that holds nothing else.
        if (url.isLocalFile()) {
            items.append(url.toLocalFile());
        } else if (url.scheme() == QLatin1String("http") ||
                   url.scheme() == QLatin1String("https")) {
            items.append(url.toString());
        }
    }
    return items;
}

QString SongFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The system may name a music folder that does not exist; the home folder is used then.
    return QDir(music).exists() ? music : QDir::homePath();
}

} // namespace

void TForm1::InitPlaylistGrid() {
    static const int widths[4] = {30, 500, 30, 30};
    static const char* const headers[4] = {"No.", "file path", "kind", "state"};
    // What the narrow columns show besides their headers: the last row number, the kinds.
    const QStringList shown[4] = {{QString::number(PLAYLIST_MAX_ENTRIES)},
                                  {},
                                  {QStringLiteral("wav"), QStringLiteral("mp3"),
                                   QStringLiteral("wma"), QStringLiteral("url")},
                                  {}};
    for (int c = 0; c < 4; ++c) {
        StringGrid2->FitColWidth(c, widths[c], shown[c] + QStringList{QLatin1String(headers[c])});
        StringGrid2->SetCell(0, c, QLatin1String(headers[c]));
    }
    // Row numbers are written once here; ShowPlaylist leaves column 0 alone.
    for (int r = 1; r < StringGrid2->rowCount(); ++r) {
        StringGrid2->SetCell(r, 0, QString::number(r));
    }
    // The dialogs are set just where none was given before, so replacements set earlier stay in
    // use.
    if (!openSongDialog) {
        openSongDialog = [this] {
            // The order counts: openDialogFilterIndex numbers these from 1, so 2 preselects mp3.
            // An index outside the list falls back to the first filter.
            const QStringList filters = {
                QStringLiteral("*.wav (*.wav)"), QStringLiteral("*.mp3 (*.mp3)"),
                QStringLiteral("*.wma (*.wma)"), QStringLiteral("*.* (*)")};
            // The entry of the kind last opened (settings file).
            QString selected = filters.value(openDialogFilterIndex - 1, filters.first());
            return QFileDialog::getOpenFileName(this, QString(), SongFolder(),
                                                filters.join(QStringLiteral(";;")), &selected);
        };
    }
    if (!openPlaylistDialog) {
        openPlaylistDialog = [this] {
            return QFileDialog::getOpenFileName(this, QStringLiteral("Select PlayList"),
                                                SongFolder(),
                                                QStringLiteral("*.m3u (*.m3u);;*.* (*)"));
        };
    }
    if (!savePlaylistDialog) {
        savePlaylistDialog = [this] {
            QFileDialog dialog(this, QStringLiteral("Save PlayList"), SongFolder());
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // Completes a name typed without a suffix: playlist0 is saved as playlist0.m3u.
            dialog.setDefaultSuffix(QStringLiteral("m3u"));
            dialog.setNameFilters({QStringLiteral("m3u (*.m3u)"), QStringLiteral("any (*)")});
            dialog.selectFile(QStringLiteral("playlist0"));
            return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
        };
    }
}

void TForm1::ShowPlaylist() {
    // Runs over the whole grid rather than the used rows, so entries of a longer earlier list do
    // not stay on screen. The state column is cleared with them.
    for (int r = 1; r < StringGrid2->rowCount(); ++r) {
        const PlaylistItem& item = player.playlist().Row(r);
        StringGrid2->SetCell(r, 1, QString::fromStdString(item.path));
        StringGrid2->SetCell(r, 2, QString::fromStdString(item.kind));
        StringGrid2->SetCell(r, 3, QString());
    }
}

void TForm1::SelectCurrentRow() {
    if (player.playlist().nPlaylistCurrent >= 1) {
        StringGrid2->SelectCell(player.playlist().nPlaylistCurrent, 1);
    }
}

void TForm1::Button17Click() {
    // Playback ends and the list is emptied before the dialog opens, so a cancelled dialog or an
    // unusable file leaves an empty playlist.
    player.ForceStop();
    player.playlist().Replace({});
    ShowPlaylist();
    const QString chosen = openPlaylistDialog();
    if (!chosen.isEmpty()) {
        if (std::optional<M3uEntries> read = ReadListFile(chosen)) {
            player.playlist().Replace(std::move(read->items));
            ShowPlaylist();
            if (read->skipped > 0) {
                Log(QStringLiteral("warning: the play list holds %1 entries; %2 more skipped")
                        .arg(PLAYLIST_MAX_ENTRIES)
                        .arg(read->skipped));
            }
        }
    }
}

std::optional<M3uEntries> TForm1::ReadListFile(const QString& path) {
    QFile file(path);
    // The size is tested before anything is read, so an oversized file is neither loaded nor shown
    // in the memo. The empty result tells the caller that there is no list.
    if (file.size() > MAX_LIST_BYTES) {
        Log(QStringLiteral("error: the play list %1 is too large (%2 bytes; a list may hold %3)")
                .arg(path)
                .arg(file.size())
                .arg(MAX_LIST_BYTES));
        return std::nullopt;
    }
    // A file that cannot be opened counts as an empty list rather than as a missing result. The
    // read is bounded as well, in case the file has grown since the size test.
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(MAX_LIST_BYTES) : QByteArray();
    // The memo shows the list as it is, up to a length the text box lays out at once.
    QString shown = QString::fromUtf8(bytes.left(MAX_LIST_SHOWN));
    // Shortening concerns the memo alone; the parser below gets the full bytes.
    if (bytes.size() > MAX_LIST_SHOWN) {
        shown += QStringLiteral("\n… (%1 bytes in all)").arg(bytes.size());
    }
    Memo2->setPlainText(shown);
    M3uEntries read = ReadM3u(bytes.toStdString(), path.toStdString());
    // A line naming a station file stands for its stations.
    std::vector<PlaylistItem> items;
    // Stations take the place of the line that named them: three lines whose second names a file
    // with 4 stations give 1 + 4 + 1 = 6 rows. A station file that cannot be read adds none.
    for (PlaylistItem& item : read.items) {
        if (item.kind == "m3u" || item.kind == "pls") {
            for (PlaylistItem& station : StationRows(QString::fromStdString(item.path))) {
                items.push_back(std::move(station));
            }
        } else {
            items.push_back(std::move(item));
        }
    }
    // Expansion can push the list over the limit again. With 7 rows too many, skipped grows by 7
    // on top of what ReadM3u counted, and the last 7 rows are cut.
    if (items.size() > size_t(PLAYLIST_MAX_ENTRIES)) {
        read.skipped += int(items.size()) - PLAYLIST_MAX_ENTRIES;
        items.resize(size_t(PLAYLIST_MAX_ENTRIES));
    }
    read.items = std::move(items);
    if (read.tooLong > 0) {
        Log(QStringLiteral("warning: %1 lines of the play list are longer than %2 bytes; they are "
                           "not read")
                .arg(read.tooLong)
                .arg(M3U_MAX_LINE_BYTES));
    }
    return read;
}

std::vector<PlaylistItem> TForm1::StationRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log(QStringLiteral("error: cannot read the station file ") + path);
        return {};
    }
    // One byte past the bound, so that a larger file is told from one that just fits.
    const QByteArray bytes = file.read(qint64(kMaxStationListBytes) + 1);
    // Files not recognised as Pls are read by the M3u rules.
    const StationListKind kind = KindOfFile(path.toStdString()) == FileKind::Pls
                                     ? StationListKind::Pls
                                     : StationListKind::M3u;
    const StationList list =
        ReadStationList(std::string_view(bytes.data(), size_t(bytes.size())), kind);
    // A reported error gives up the file as a whole, even if some addresses were found.
    if (!list.error.empty()) {
        Log(QStringLiteral("error: %1: %2").arg(path, QString::fromStdString(list.error)));
        return {};
    }
    Log(QStringLiteral("station file %1: %2 stream addresses")
            .arg(path)
            .arg(list.addresses.size()));
    std::vector<PlaylistItem> rows;
    for (const std::string& address : list.addresses) {
        // A stream is kept as an ordinary entry whose path is the address, with the kind url.
        rows.push_back({address, "url"});
    }
    return rows;
}

void TForm1::Button30Click() {
    const QString chosen = savePlaylistDialog();
    if (chosen.isEmpty()) {
        return;
    }
    QFile file(chosen);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    std::vector<std::string> paths;
    // Playlist rows count from 1, so the last one is Count() itself. Just the paths are written,
    // not the kinds.
    for (int r = 1; r <= player.playlist().Count(); ++r) {
        paths.push_back(player.playlist().Row(r).path);
    }
    const std::string text = WriteM3u(paths);
    file.write(text.data(), qint64(text.size()));
}

void TForm1::StartWhenIdle() {
    // The count is cleared here and not in Timer1Timer, whose restarts must add up over one start.
    nAdvanceWait = 0;
    Timer1->start();
}

void TForm1::Button19Click() {
    player.Previous();
}

void TForm1::Button20Click() {
    player.Next();
}

void TForm1::StringGrid2Click() {
    const int r = StringGrid2->currentRow();
    // A click on the header or an unused row is undone: the selection returns to the current
    // entry, or to row 1 when there is none.
    if (r > player.playlist().Count() || r <= 0) {
        StringGrid2->SelectCell(
            player.playlist().nPlaylistCurrent > 0 ? player.playlist().nPlaylistCurrent : 1, 1);
        return;
    }
    // The old entry is stopped before the selection moves, so that the player is not still on it
    // when the current row changes.
    player.StopForNewEntry();
    player.playlist().Select(r);
    if (IsStreamAddress(player.playlist().CurrentRow().path)) {
        PrepareStreamUrl(UrlSource::Playlist);
    }
}

void TForm1::AppendSong() {
    // Playback stops before the dialog opens, so it stays stopped when the dialog is cancelled.
    player.ForceStop();
    const QString chosen = openSongDialog();
    if (chosen.isEmpty()) {
        return;
    }
    const FileKind fileKind = KindOfFile(chosen.toStdString());
    // List files are given an empty kind here, so they take the same branch as files without a
    // kind name: nothing is added, and the last entry becomes the current one.
    const std::string kind = IsListKind(fileKind) ? "" : FileKindName(fileKind);
    if (kind.empty()) {
        player.playlist().nPlaylistCurrent = player.playlist().Count();
    } else if (player.playlist().Append({chosen.toStdString(), kind})) {
        ShowPlaylist();
    } else {
        Log(QStringLiteral("warning: the play list is full"));
    }
    SelectCurrentRow();
}

int TForm1::AppendItems(const QStringList& items) {
    // Remembered before appending and put back at the end, so appending itself cannot move the
    // current row.
    const int current = player.playlist().nPlaylistCurrent;
    // The row the first new entry will get: with 4 entries present it is 5.
    const int first = player.playlist().Count() + 1;
    auto append = [this](const std::string& path, const std::string& kind) {
        if (!player.playlist().Append({path, kind})) {
            Log(QStringLiteral("warning: the play list is full"));
            return false;
        }
        return true;
    };
    for (const QString& item : items) {
        bool room = true;
        if (item.startsWith(QLatin1String("http://")) ||
            item.startsWith(QLatin1String("https://"))) {
            room = append(item.toStdString(), "url");
        } else if (!QFileInfo(item).isFile()) {
            Log(QStringLiteral("error: file not found: ") + item);
        } else if (const FileKind kind = KindOfFile(item.toStdString()); IsListKind(kind)) {
            // ReadListFile may return nothing for an oversized list, while StationRows returns
            // plain rows. Wrapping those in M3uEntries lets one loop serve both.
            const std::optional<M3uEntries> read =
                kind == FileKind::M3u ? ReadListFile(item) : M3uEntries{StationRows(item)};
            // The conditional yields a temporary vector, which the range loop keeps alive until it
            // ends. An absent result becomes an empty one.
            for (const PlaylistItem& entry : read ? read->items : std::vector<PlaylistItem>{}) {
                // The break leaves just the inner loop. The false left in room then ends the outer
                // one, so a full playlist is reported once.
                if (!(room = append(entry.path, entry.kind))) {
                    break;
                }
            }
        } else if (kind != FileKind::Unknown) {
            room = append(item.toStdString(), FileKindName(kind));
        } else {
            Log(QStringLiteral("error: not a WAV, MP3, WMA or M3U file: ") + item);
        }
        if (!room) {
            break;
        }
    }
    // With 4 entries, 3 added and row 2 current, first is 5 and row 2 stays current. With no
    // current row, row 5 becomes it. If nothing was added, the result is 0.
    const bool added = player.playlist().Count() >= first;
    // The row playing, or next to play, stays current, so the list advances from it.
    player.playlist().nPlaylistCurrent = current >= 1 || !added ? current : first;
    ShowPlaylist();
    return added ? first : 0;
}

void TForm1::OpenItems(const QStringList& items) {
    const int first = AppendItems(items);
    // When nothing could be added, whatever is playing goes on undisturbed.
    if (first == 0) {
        return;
    }
    player.StopForNewEntry();
    player.playlist().nPlaylistCurrent = first;
    SelectCurrentRow();
    // A running timer will start whichever row is current when it fires, so it needs no restart,
    // and its wait count is kept.
    if (!Timer1->isActive()) {
        StartWhenIdle();
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt delivers no drop event to the window.
    if (!DroppedItems(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList items = DroppedItems(event->mimeData());
    if (items.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Dropped items are appended without being started, unlike those given to OpenItems.
    RunHandler(this, [this, &items] { AppendItems(items); });
}

void TForm1::Timer1Timer() {
    // Stopped first, so that the timer cannot fire again while the player is being asked; just the
    // Wait case starts it anew.
    Timer1->stop();
    switch (player.StartCurrent()) {
    case Player::Start::Wait:
        ++nAdvanceWait;
        // The first 1024 waits start the timer again; the 1025th logs the error and leaves it
        // stopped until the next start.
        if (nAdvanceWait <= MAX_ADVANCE_WAITS) {
            Timer1->start();
        } else {
            Log(QStringLiteral("ERROR: loop out, when max counter"));
        }
        break;
    case Player::Start::Connect:
        // The player cannot start a stream entry by itself yet; the window makes the connection
        // for the current row.
        ConnectCurrentRow();
        break;
    case Player::Start::Played:
        break;
    }
}

} // namespace korvel
