/*
 * Decides a file's kind from its leading bytes, with the extension as the fallback. KindOfFile
 * takes the name's kind first, then reads one block and passes it to KindByContent, whose answer
 * wins unless it is Unknown. The content tests run from fixed signatures to the search for MPEG
 * frames, and the first match returns.
 */
#include "filekind/FileKind.h"

#include "mp3/Mp3FrameHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace korvel {

namespace {

// Enough for an ID3v2 header or two MPEG frames after some junk.
constexpr size_t kSniffBytes = 16384;

constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/music.d/song" has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return {};
    }
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool StartsWith(const uint8_t* bytes, size_t count, const char* text) {
    const size_t n = std::strlen(text);
    return count >= n && std::memcmp(bytes, text, n) == 0;
}

} // namespace

bool IsStreamAddress(const std::string& entry) {
    // Searching backwards from position 0 can match only at the start; the comparison is
    // case-sensitive.
    return entry.rfind("http", 0) == 0;
}

FileKind KindOfExtension(const std::string& ext) {
    if (ext == ".wav") {
        return FileKind::Wav;
    }
    if (ext == ".mp3" || ext == ".mpga" || ext == ".mp2" || ext == ".mpa") {
        return FileKind::Mp3;
    }
    if (ext == ".wma") {
        return FileKind::Wma;
    }
    if (ext == ".m3u" || ext == ".m3u8" || ext == ".vlc") {
        return FileKind::M3u;
    }
    if (ext == ".pls") {
        return FileKind::Pls;
    }
    return FileKind::Unknown;
}

FileKind KindByName(const std::string& path) {
    return KindOfExtension(LowerExtension(path));
}

FileKind KindByContent(const uint8_t* bytes, size_t count) {
    // RIFF also holds other formats, so the type at bytes 8 to 11 must match too; the count test
    // comes first to keep that read in bounds.
    if (count >= 12 && (StartsWith(bytes, count, "RIFF") || StartsWith(bytes, count, "RF64")) &&
        std::memcmp(bytes + 8, "WAVE", 4) == 0) {
        return FileKind::Wav;
    }
    if (count >= sizeof kAsfHeaderGuid &&
        std::memcmp(bytes, kAsfHeaderGuid, sizeof kAsfHeaderGuid) == 0) {
        return FileKind::Wma;
    }
    // The two bytes after "ID3" are the tag's version, which is never 0xff in a valid header.
    if (StartsWith(bytes, count, "ID3") && count >= 5 && bytes[3] != 0xff && bytes[4] != 0xff) {
        return FileKind::Mp3;
    }
    // Skips a UTF-8 byte order mark before list text. It is 3 only when three bytes matched, so
    // count - bom cannot wrap.
    const size_t bom = StartsWith(bytes, count, "\xEF\xBB\xBF") ? 3 : 0;
    if (StartsWith(bytes + bom, count - bom, "#EXTM3U")) {
        return FileKind::M3u;
    }
    constexpr std::string_view kPls = "[playlist]";
    if (count - bom >= kPls.size() &&
        std::equal(kPls.begin(), kPls.end(), bytes + bom,
                   [](char a, uint8_t b) { return a == std::tolower(b); })) {
        return FileKind::Pls;
    }
    if (FindFirstFrame(bytes, int(std::min(count, kSniffBytes))).confirmed) {
        return FileKind::Mp3;
    }
    return FileKind::Unknown;
}

FileKind KindOfFile(const std::string& path) {
    const FileKind byName = KindByName(path);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file) {
        return byName;
    }
    // A shorter file just gives a smaller count, and only that many bytes are examined.
    std::vector<uint8_t> bytes(kSniffBytes);
    const size_t count = std::fread(bytes.data(), 1, bytes.size(), file.get());
    const FileKind byContent = KindByContent(bytes.data(), count);
    return byContent != FileKind::Unknown ? byContent : byName;
}

const char* FileKindName(FileKind kind) {
    // With no default case, compilers can warn when a new kind is not handled here.
    switch (kind) {
    case FileKind::Wav:
        return "wav";
    case FileKind::Mp3:
        return "mp3";
    case FileKind::Wma:
        return "wma";
    case FileKind::M3u:
        return "m3u";
    case FileKind::Pls:
        return "pls";
    case FileKind::Unknown:
        break;
    }
    return "";
}

} // namespace korvel
