#pragma once
// What a file is. Its name says it for the files we name ourselves, but the desktop hands over
// files by their MIME type, whose names need not carry one of our extensions, and files get
// renamed: where the content tells the kind, the content decides.

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel {

enum class FileKind { Unknown, Wav, Mp3, Wma, M3u, Pls };

// A list of entries (an M3U list, a .pls station file), not audio.
inline bool IsListKind(FileKind kind) {
    return kind == FileKind::M3u || kind == FileKind::Pls;
}

// Whether an entry names a stream rather than a file: it begins with "http".
bool IsStreamAddress(const std::string& entry);

// By an extension in lower case, dot included: .wav; .mp3, .mpga, .mp2, .mpa (MPEG audio of any
// layer); .wma; .m3u, .m3u8, .vlc; .pls.
FileKind KindOfExtension(const std::string& extension);

// By the name's extension, without regard to case.
FileKind KindByName(const std::string& path);

// By a file's first bytes: RIFF (or RF64) WAVE, the ASF header object, an ID3v2 tag or MPEG
// audio frames each followed by the next, a text starting "#EXTM3U" or "[playlist]" (any case).
// Unknown otherwise.
FileKind KindByContent(const uint8_t* bytes, size_t count);

// By the content where it tells, else by the name; Unknown for a file that cannot be read and
// has no name of ours.
FileKind KindOfFile(const std::string& path);

// "wav", "mp3", "wma", "m3u", "pls"; empty for Unknown.
const char* FileKindName(FileKind kind);

} // namespace korvel
