#pragma once
// Playlist entries and the M3U text format: one entry per line, "#" lines are comments.

#include <string>
#include <vector>

namespace korvel {

constexpr int PLAYLIST_ROWS = 512; // row 0 is the header
constexpr int PLAYLIST_MAX_ENTRIES = PLAYLIST_ROWS - 1;

struct PlaylistItem {
    std::string path;
    // "wav", "mp3", "wma" or "url"; in a list just read also "m3u" or "pls", a station file whose
    // addresses its reader puts in its place.
    std::string kind;
};

// The accepted kind of a file by its extension ("wav", "mp3" for any MPEG audio, "wma", and
// "m3u" or "pls" for a list), or empty.
std::string EntryKind(const std::string& path);

// Longer than any path the system takes: such a line is no entry.
constexpr size_t M3U_MAX_LINE_BYTES = 4096;

struct M3uEntries {
    std::vector<PlaylistItem> items; // at most PLAYLIST_MAX_ENTRIES
    int skipped = 0;                 // accepted lines beyond that
    int tooLong = 0;                 // lines past M3U_MAX_LINE_BYTES, not read
};

// Entries of an M3U file's text (CR LF or LF). The text is UTF-8 when the name ends in ".m3u8",
// when it starts with a byte-order mark (dropped) or when it is valid UTF-8; else it was written on
// Windows and is converted from Windows-1252. Relative names are taken relative to the M3U file's
// folder, "\" separating folders too. A Windows drive or root ("C:\...", "\...") is dropped and
// the line's folders are looked for under the M3U file's folder, longest first, the longest kept
// when no such file exists. POSIX absolute paths and URLs stay as written.
M3uEntries ReadM3u(const std::string& text, const std::string& m3uPath);

// The M3U text of the given paths, CR LF after each; behind a UTF-8 byte-order mark when a path
// is not UTF-8, so that reading it gives the same bytes back.
std::string WriteM3u(const std::vector<std::string>& paths);

} // namespace korvel
