/*
 * The current row is a 1-based number, so row r is rows_[r - 1], and the steps that move it test
 * it against Count() first.
 */
#include "Playlist.h"

namespace korvel {

const PlaylistItem& Playlist::Row(int row) const {
    static const PlaylistItem none;
    return row >= 1 && row <= Count() ? rows_[size_t(row - 1)] : none;
}

void Playlist::Replace(std::vector<PlaylistItem> items) {
    rows_ = std::move(items);
    if (rows_.size() > size_t(PLAYLIST_MAX_ENTRIES)) {
        rows_.resize(size_t(PLAYLIST_MAX_ENTRIES));
    }
    // Set for an empty list too: HasCurrent() then says false, since 1 is past Count().
    nPlaylistCurrent = 1;
}

bool Playlist::Append(PlaylistItem item) {
    const bool room = Count() < PLAYLIST_MAX_ENTRIES;
    if (room) {
        rows_.push_back(std::move(item));
    }
    nPlaylistCurrent = Count();
    return room;
}

void Playlist::Previous() {
    if (Count() > 0 && nPlaylistCurrent > 1) {
        --nPlaylistCurrent;
    }
}

void Playlist::Next() {
    if (nPlaylistCurrent > 0 && nPlaylistCurrent < Count()) {
        ++nPlaylistCurrent;
    }
}

bool Playlist::Select(int row) {
    if (row > Count() || row <= 0) {
        return false;
    }
    nPlaylistCurrent = row;
    return true;
}

bool Playlist::Advance() {
    // Unlike Next(), this also steps from 0 to row 1 when the list has entries.
    if (nPlaylistCurrent < Count()) {
        ++nPlaylistCurrent;
        return true;
    }
    return false;
}

} // namespace korvel
