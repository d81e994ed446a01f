#pragma once
// The playlist: its entries (rows 1 to Count()), the current row and the steps that move it.
// The window's grid StringGrid2 shows it; the engine takes the current entry from it.

#include "playlist/M3u.h"

#include <string>
#include <vector>

namespace korvel {

class Playlist {
public:
    // nPlaylistCount: the entries in use.
    int Count() const { return int(rows_.size()); }
    // Row 1..Count(); an empty entry outside.
    const PlaylistItem& Row(int row) const;
    // nPlaylistCurrent lies in 1..Count().
    bool HasCurrent() const { return nPlaylistCurrent >= 1 && nPlaylistCurrent <= Count(); }
    const PlaylistItem& CurrentRow() const { return Row(nPlaylistCurrent); }

    // An M3U file read (or nothing, when its dialog was cancelled): the entries are replaced
    // and row 1 becomes current.
    void Replace(std::vector<PlaylistItem> items);
    // A song added at the end; false (and nothing added) when the list is full. The last entry
    // becomes current either way.
    bool Append(PlaylistItem item);
    // The previous and next buttons: one row up or down, staying at either end; nothing when
    // the list is empty or has no current row.
    void Previous();
    void Next();
    // A click on row r: false when r holds no entry (the current row stays).
    bool Select(int row);
    // The end of a track: the next row becomes current when there is one; returns whether.
    bool Advance();

    // The current row, 1-based; 0 means none.
    int nPlaylistCurrent = 0;

private:
    std::vector<PlaylistItem> rows_;
};

} // namespace korvel
