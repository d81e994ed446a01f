/*
 * Narrows an open MP3 file to the bytes between its leading ID3v2 tags and a trailing ID3v1 tag.
 * FindMp3AudioRange reads ten header bytes at begin, lets Id3v2TagSize measure the tag there and
 * moves begin past it until no tag is found, then tests the last 128 bytes with IsId3v1Tag.
 */
#include "mp3/Id3Tags.h"

#include <cstring>

namespace korvel {

namespace {

constexpr size_t kId3v2HeaderSize = 10;
constexpr size_t kId3v1Size = 128;

bool ReadAt(std::FILE* file, int64_t offset, uint8_t* bytes, size_t count) {
    return fseeko(file, off_t(offset), SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
}

} // namespace

size_t Id3v2TagSize(const uint8_t* bytes, size_t count) {
    if (count < kId3v2HeaderSize || std::memcmp(bytes, "ID3", 3) != 0 || bytes[3] == 0xff ||
        bytes[4] == 0xff) {
        return 0;
    }
    // Each size byte carries seven bits, high byte first: 00 00 02 01 gives 2 * 128 + 1 = 257, so
    // the whole tag takes 267 bytes, or 277 with a footer.
    size_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (bytes[i] & 0x80) {
            return 0; // not a syncsafe size
        }
        size = size << 7 | bytes[i];
    }
    const bool footer = (bytes[5] & 0x10) != 0;
    return kId3v2HeaderSize + size + (footer ? kId3v2HeaderSize : 0);
}

bool IsId3v1Tag(const uint8_t* bytes, size_t count) {
    return count == kId3v1Size && std::memcmp(bytes, "TAG", 3) == 0;
}

Mp3AudioRange FindMp3AudioRange(std::FILE* file) {
    Mp3AudioRange range;
    if (fseeko(file, 0, SEEK_END) != 0) {
        return range;
    }
    const int64_t fileSize = ftello(file);
    // Covers an empty file as well as a failed ftello, which returns -1.
    if (fileSize <= 0) {
        fseeko(file, 0, SEEK_SET);
        return range;
    }
    // Some files carry more than one tag in front; skip them all.
    uint8_t header[kId3v2HeaderSize];
    while (range.begin + int64_t(kId3v2HeaderSize) <= fileSize &&
           ReadAt(file, range.begin, header, sizeof header)) {
        const size_t tag = Id3v2TagSize(header, sizeof header);
        if (tag == 0) {
            break;
        }
        // A tag is at least ten bytes, so every pass advances. One that claims more than the file
        // holds moves begin to the end, which leaves an empty range and ends the loop.
        range.begin = fileSize - range.begin < int64_t(tag) ? fileSize : range.begin + int64_t(tag);
    }
    range.end = fileSize;
    uint8_t tail[kId3v1Size];
    // Measured from begin, so bytes inside a leading tag are not taken for an ID3v1 tag and end
    // cannot fall below begin.
    if (fileSize - range.begin >= int64_t(kId3v1Size) &&
        ReadAt(file, fileSize - int64_t(kId3v1Size), tail, sizeof tail) &&
        IsId3v1Tag(tail, sizeof tail)) {
        range.end = fileSize - int64_t(kId3v1Size);
    }
    fseeko(file, off_t(range.begin), SEEK_SET);
    return range;
}

} // namespace korvel
