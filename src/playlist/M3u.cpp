#include "M3u.h"

#include "filekind/FileKind.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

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

// Windows-1252 code points of 0x80..0x9F; 0 marks the five bytes it leaves undefined, taken as
// Latin-1.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = text[i];
        int more = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i <= size_t(more)) {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            const unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past Unicode are no UTF-8 text.
        if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const unsigned char c : text) {
        char32_t cp = c;
        if (c >= 0x80 && c <= 0x9F && CP1252_HIGH[c - 0x80] != 0) {
            cp = CP1252_HIGH[c - 0x80];
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool EndsWithM3u8(const std::string& path) {
    constexpr std::string_view suffix = ".m3u8";
    if (path.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), path.end() - suffix.size(),
                      [](char a, char b) { return a == std::tolower((unsigned char)b); });
}

// The list's text as UTF-8, without a byte-order mark. Windows programs write .m3u in their
// ANSI code page, which is told apart from UTF-8 by not being valid UTF-8.
std::string TextAsUtf8(const std::string& text, const std::string& m3uPath) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) {
        return text.substr(bom.size());
    }
    if (EndsWithM3u8(m3uPath) || IsUtf8(text)) {
        return text;
    }
    return Cp1252ToUtf8(text);
}

// The non-empty folder parts and name of a line, split at either slash.
std::vector<std::string> Parts(const std::string& line) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = line.size();
        }
        if (end > start) {
            parts.push_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string Joined(const std::string& folder, const std::vector<std::string>& parts, size_t from) {
    std::string path = folder;
    for (size_t i = from; i < parts.size(); ++i) {
        path += parts[i];
        if (i + 1 < parts.size()) {
            path += '/';
        }
    }
    return path;
}

bool IsRegularFile(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// A line naming a Windows drive ("C:\...", "C:/...") or the drive's root ("\...").
bool IsWindowsRooted(const std::string& line) {
    const bool drive = line.size() >= 2 && std::isalpha((unsigned char)line[0]) && line[1] == ':';
    return drive || line[0] == '\\';
}

} // namespace

std::string EntryKind(const std::string& path) {
    return FileKindName(KindOfExtension(Extension(path)));
}

M3uEntries ReadM3u(const std::string& rawText, const std::string& m3uPath) {
    const std::string text = TextAsUtf8(rawText, m3uPath);
    const size_t slash = m3uPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : m3uPath.substr(0, slash + 1);
    M3uEntries entries;
    auto full = [&entries] { return int(entries.items.size()) >= PLAYLIST_MAX_ENTRIES; };
    auto add = [&entries, &full](PlaylistItem item) {
        if (!full()) {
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
        if (line.size() > M3U_MAX_LINE_BYTES) {
            ++entries.tooLong;
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.find("://") != std::string::npos || line[0] == '/') {
            // A stream address first: an Icecast mount is named like a file (/live.mp3).
            const std::string kind = line.find("http://") != std::string::npos ||
                                             line.find("https://") != std::string::npos
                                         ? "url"
                                         : EntryKind(line);
            if (!kind.empty()) {
                add({line, kind});
            }
            continue;
        }
        if (!IsWindowsRooted(line)) {
            std::replace(line.begin(), line.end(), '\\', '/'); // Windows' folder separator
            const std::string path = folder + line;
            const std::string kind = EntryKind(path);
            if (!kind.empty()) {
                add({path, kind});
            }
            continue;
        }
        // A drive or its root means nothing here; the music was most likely copied along with the
        // list, so the line's folders are looked for under the list's folder, longest first.
        const std::vector<std::string> parts = Parts(line.substr(line[0] == '\\' ? 0 : 2));
        std::string path = Joined(folder, parts, 0);
        const std::string kind = parts.empty() ? std::string() : EntryKind(path);
        if (kind.empty()) {
            continue;
        }
        // Every candidate has the same name, hence the same kind: only kept entries are looked up.
        for (size_t from = 0; from < parts.size() && !full(); ++from) {
            std::string candidate = Joined(folder, parts, from);
            if (IsRegularFile(candidate)) {
                path = std::move(candidate);
                break;
            }
        }
        add({path, kind});
    }
    return entries;
}

std::string WriteM3u(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& p : paths) {
        text += p;
        text += "\r\n";
    }
    // A name that is no UTF-8 would be read back as Windows-1252; the mark keeps it as it is.
    return IsUtf8(text) ? text : "\xEF\xBB\xBF" + text;
}

} // namespace korvel
