#pragma once
// Playlist entries and the M3U text format: one entry per line, "#" lines are comments.

#include <string>
#include <vector>

namespace korvel {

constexpr int PLAYLIST_ROWS = 512; // row 0 is the header
constexpr int PLAYLIST_MAX_ENTRIES = PLAYLIST_ROWS - 1;

struct PlaylistItem {
    std::string path;
    std::string kind; // "wav", "mp3", "wma" or "url"
};

// The accepted kind of a file by its extension ("wav", "mp3", "wma"), or empty.
std::string EntryKind(const std::string& path);

struct M3uEntries {
    std::vector<PlaylistItem> items; // at most PLAYLIST_MAX_ENTRIES
    int skipped = 0;                 // accepted lines beyond that
};

// Entries of an M3U file's text (UTF-8, CR LF or LF). Relative names are taken relative to the
// M3U file's folder; absolute paths and URLs stay as written.
M3uEntries ReadM3u(const std::string& text, const std::string& m3uPath);

// The M3U text of the given paths, CR LF after each.
std::string WriteM3u(const std::vector<std::string>& paths);

} // namespace korvel
