#include "M3u.h"

#include <algorithm>

namespace korvel {

namespace {

// Any of these marks a folder part.
constexpr const char* FOLDER_MARKS = "/\\:";

std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find_first_of(FOLDER_MARKS, dot) != std::string::npos) {
        return {};
    }
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

} // namespace

std::string EntryKind(const std::string& path) {
    const std::string ext = Extension(path);
    if (ext == ".wav" || ext == ".mp3" || ext == ".wma") {
        return ext.substr(1);
    }
    return {};
}

M3uEntries ReadM3u(const std::string& text, const std::string& m3uPath) {
    const size_t slash = m3uPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : m3uPath.substr(0, slash + 1);
    M3uEntries entries;
    auto add = [&entries](PlaylistItem item) {
        if (int(entries.items.size()) < PLAYLIST_MAX_ENTRIES) {
            entries.items.push_back(std::move(item));
        } else {
            ++entries.skipped;
        }
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::string kind = EntryKind(line);
        if (!kind.empty()) {
            const bool absolute = line[0] == '/' || line.find("://") != std::string::npos;
            add({absolute ? line : folder + line, kind});
        } else if (line.find("http://") != std::string::npos) {
            add({line, "url"});
        }
    }
    return entries;
}

std::string WriteM3u(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& p : paths) {
        text += p;
        text += "\r\n";
    }
    return text;
}

} // namespace korvel
