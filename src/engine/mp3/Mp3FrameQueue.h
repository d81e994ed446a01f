#pragma once
// Compressed input cut into whole MPEG audio frames, the only form in which it reaches the
// decoder library.
//
// hip keeps whatever it is given and scans all of it for a header on every call, so bytes that
// are not a frame cost time for each call that follows, and after a frame it failed to decode it
// writes further past its buffer with every call. Here each piece taken begins with a header
// that IsMp3FrameHeader accepts and holds exactly one frame; the bytes between frames are
// dropped. The first frame counts only when a frame of its kind (layer, sampling rate, mono or
// not) follows it, and fixes the kind of every frame after it: hip takes up no other, and the
// source plays in the format it was opened with. Each byte is looked at a bounded number of
// times, whatever the input.

#include "engine/mp3/Mp3FrameHeader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel {

class Mp3FrameQueue {
public:
    struct Frame {
        const uint8_t* bytes = nullptr; // valid until the next Append or Clear
        int length = 0;
        size_t skipped = 0; // bytes dropped since the frame taken before
    };

    void Append(const uint8_t* bytes, size_t count);
    void Clear();

    // Takes the next whole frame; false when the queue does not hold one yet.
    bool Next(Frame& frame);

private:
    static constexpr int kStreamKinds = 3 * 9 * 2; // layer, rate index, mono
    static constexpr int kNeedMore = -1;
    static constexpr int kNoFrame = -2;

    // Length of the free-format frame at the head, up to the next header of the same kind:
    // kNoFrame when none lies in reach, kNeedMore when the queue ends first.
    int FreeFormatLength(const Mp3FrameHeader& header, int kind);
    void Skip(size_t count);

    // What is known of the headers of one kind ahead of a free-format frame: none starts in
    // [from, end), and when found one starts at end. Positions count from the first byte ever
    // appended, so the knowledge survives the queue's compaction and no byte is scanned twice.
    struct Scan {
        uint64_t from = 0;
        uint64_t end = 0;
        bool found = false;
    };

    std::vector<uint8_t> bytes_;
    size_t head_ = 0;      // first byte neither taken nor dropped
    uint64_t removed_ = 0; // bytes compacted away from the front of bytes_
    size_t skipped_ = 0;
    bool locked_ = false; // a frame was taken; kind_ holds its kind
    int kind_ = 0;
    int freeLength_ = 0; // without padding, when the frame taken before was free format
    std::array<Scan, kStreamKinds> scans_{};
};

} // namespace korvel
