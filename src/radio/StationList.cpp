/*
 * Recognises a station file by content type or by name, and turns its text into a list of stream
 * addresses. ReadStationList bounds the size and picks the reader for the kind; both readers walk
 * the text through ForEachLine and keep the entries IsStreamAddress accepts. Nothing is shared
 * between calls. A result without addresses carries an error, so a caller can test the error
 * alone.
 */
#include "radio/StationList.h"

#include "radio/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace korvel {

namespace {

bool IsStreamAddress(std::string_view entry) {
    const std::string lower = Lowered(entry.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Each line of the text, without its line end; a byte order mark at the start dropped.
template <typename F> void ForEachLine(std::string_view text, F&& f) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    while (!text.empty()) {
        const size_t end = text.find('\n');
        f(Trimmed(text.substr(0, end)));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

StationList ReadPls(std::string_view text) {
    // FileN=, in the order of N (directories do not always write them in order).
    std::map<long, std::string> files;
    ForEachLine(text, [&](std::string_view line) {
        if (Lowered(line.substr(0, 4)) != "file") {
            return;
        }
        const size_t equals = line.find('=');
        // The number has one to six characters, so n stays at 999999 or below and cannot overflow.
        // For "File12=" the equals sign is at 6, and the two characters from 4 on give 1 * 10 + 2
        // = 12.
        if (equals == std::string_view::npos || equals == 4 || equals > 10) {
            return;
        }
        long n = 0;
        for (const char c : line.substr(4, equals - 4)) {
            if (c < '0' || c > '9') {
                return;
            }
            n = n * 10 + (c - '0');
        }
        const std::string_view entry = Trimmed(line.substr(equals + 1));
        if (IsStreamAddress(entry)) {
            // When a number comes twice, emplace keeps the first entry.
            files.emplace(n, std::string(entry));
        }
    });
    StationList list;
    for (auto& [n, entry] : files) {
        list.addresses.push_back(std::move(entry));
    }
    return list;
}

StationList ReadM3u(std::string_view text) {
    StationList list;
    bool segments = false;
    ForEachLine(text, [&](std::string_view line) {
        if (line.empty()) {
            return;
        }
        if (line.front() == '#') {
            // Tags only an HLS playlist carries: its entries are pieces of one stream.
            const std::string tag = Lowered(line.substr(0, 22));
            segments = segments || tag.rfind("#ext-x-targetduration", 0) == 0 ||
                       tag.rfind("#ext-x-stream-inf", 0) == 0 ||
                       tag.rfind("#ext-x-media-sequence", 0) == 0;
            return;
        }
        if (IsStreamAddress(line)) {
            list.addresses.emplace_back(line);
        }
    });
    // Decided after the last line, since such a tag may follow addresses that were already
    // collected; those are dropped.
    if (segments) {
        return {{}, "an HLS playlist (pieces of one stream), not a list of stations"};
    }
    return list;
}

} // namespace

std::optional<StationListKind> StationListKindOfType(std::string_view contentType) {
    const std::string type = Lowered(Trimmed(contentType.substr(0, contentType.find(';'))));
    if (type == "audio/x-scpls") {
        return StationListKind::Pls;
    }
    if (type == "audio/x-mpegurl" || type == "audio/mpegurl" ||
        type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl") {
        return StationListKind::M3u;
    }
    return std::nullopt;
}

std::optional<StationListKind> StationListKindOfName(std::string_view name) {
    // The query goes first, so that "list.pls?x=a.mp3" is judged by ".pls" and not by the dot in
    // its query.
    name = name.substr(0, name.find_first_of("?#"));
    const size_t dot = name.rfind('.');
    // A slash after the last dot means that the dot belongs to an earlier part, such as the host,
    // and the last part has no extension.
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string extension = Lowered(name.substr(dot + 1));
    if (extension == "pls") {
        return StationListKind::Pls;
    }
    if (extension == "m3u" || extension == "m3u8") {
        return StationListKind::M3u;
    }
    return std::nullopt;
}

StationList ReadStationList(std::string_view text, StationListKind kind) {
    if (text.size() > kMaxStationListBytes) {
        return {{},
                "the station file is larger than " + std::to_string(kMaxStationListBytes / 1024) +
                    " KiB"};
    }
    StationList list = kind == StationListKind::Pls ? ReadPls(text) : ReadM3u(text);
    if (list.error.empty() && list.addresses.empty()) {
        list.error = "the station file lists no stream address";
    }
    return list;
}

} // namespace korvel
