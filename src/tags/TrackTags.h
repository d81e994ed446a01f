#pragma once
// What a track's own tags say of it, read with TagLib: ID3v2 and ID3v1 of an MPEG file, the
// content description and extended content of an ASF (WMA) file, RIFF LIST/INFO (and an ID3v2
// chunk) of a WAV file. A field the tags do not hold stays empty.

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

enum class TagFormat { Mpeg, Asf, Wav };

// Embedded pictures past this are left out: a cover that large is not a cover.
inline constexpr size_t kMaxCoverBytes = 16u << 20;

struct TrackTags {
    std::string title; // UTF-8, one line each
    std::string artist;
    std::string album;
    int trackNumber = 0;        // 0: none
    std::vector<uint8_t> cover; // the front cover, else the first picture; as stored
    std::string coverMime;      // "image/jpeg", "image/png", ...

    bool operator==(const TrackTags&) const = default;
};

// Nothing read, and no message, when the file cannot be opened or holds no tags.
TrackTags ReadTrackTags(const std::string& path, TagFormat format);

} // namespace korvel
