#pragma once
// ID3 tags around MPEG audio. An ID3v2 tag at the start must not reach the decoder (it can lose
// sync on it for the rest of the file) nor hide the first frame from the header search, and an
// ID3v1 tag at the end is not audio.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace korvel {

// Size of the ID3v2 tag at the start of bytes, header and footer included; 0 when there is none.
size_t Id3v2TagSize(const uint8_t* bytes, size_t count);

// Whether the last 128 bytes of a file (given in bytes) are an ID3v1 tag.
bool IsId3v1Tag(const uint8_t* bytes, size_t count);

struct Mp3AudioRange {
    int64_t begin = 0; // first byte after the leading ID3v2 tags
    int64_t end = 0;   // one past the last audio byte, before an ID3v1 tag
    int64_t Length() const { return end - begin; }
};

// The audio bytes of an open file. Leaves the file positioned at begin; an unreadable or
// unseekable file gives an empty range at 0.
Mp3AudioRange FindMp3AudioRange(std::FILE* file);

} // namespace korvel
