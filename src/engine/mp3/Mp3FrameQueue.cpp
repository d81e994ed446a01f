#include "engine/mp3/Mp3FrameQueue.h"

#include <algorithm>
#include <cstring>

namespace korvel {

namespace {

// The longest frame the bit-rate tables give (Layer II at 8 kHz, 160 kbit/s, padded). A
// free-format frame is taken to be no longer, nor shorter than its lowest table rate gives.
constexpr int kMaxFrameLength = 2881;

int StreamKind(const Mp3FrameHeader& h) {
    return ((h.layer - 1) * 9 + h.samplingIndex) * 2 + (h.mode == 3 ? 1 : 0);
}

int MinFreeFormatLength(Mp3FrameHeader h) {
    h.bitrateIndex = 1;
    h.padding = 0;
    return h.FrameLength();
}

} // namespace

void Mp3FrameQueue::Append(const uint8_t* bytes, size_t count) {
    // Compact only when the consumed front outweighs the rest: amortised constant per byte.
    if (head_ > 0 && head_ >= bytes_.size() - head_) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head_));
        removed_ += head_;
        head_ = 0;
    }
    const size_t old = bytes_.size();
    bytes_.resize(old + count);
    std::memcpy(bytes_.data() + old, bytes, count);
}

void Mp3FrameQueue::Clear() {
    *this = Mp3FrameQueue();
}

void Mp3FrameQueue::Skip(size_t count) {
    head_ += count;
    skipped_ += count;
}

int Mp3FrameQueue::FreeFormatLength(const Mp3FrameHeader& header, int kind) {
    const uint64_t start = removed_ + head_;
    const uint64_t from = start + uint64_t(MinFreeFormatLength(header));
    const uint64_t to = start + kMaxFrameLength;
    const uint64_t end = removed_ + bytes_.size();
    Scan& scan = scans_[size_t(kind)];
    uint64_t pos = from;
    if (scan.from <= from && from <= scan.end) {
        if (scan.found) {
            return scan.end <= to ? int(scan.end - start) : kNoFrame;
        }
        pos = scan.end;
    } else {
        scan.from = from;
    }
    for (; pos <= to; ++pos) {
        if (pos + 4 > end) {
            scan.end = pos;
            scan.found = false;
            return kNeedMore;
        }
        const uint8_t* p = bytes_.data() + (pos - removed_);
        if (p[0] != 0xff) {
            continue;
        }
        const uint32_t word = Mp3HeaderWord(p);
        if (IsMp3FrameHeader(word) && StreamKind(DecodeMp3FrameHeader(word)) == kind) {
            scan.end = pos;
            scan.found = true;
            return int(pos - start);
        }
    }
    scan.end = pos;
    scan.found = false;
    return kNoFrame;
}

bool Mp3FrameQueue::Next(Frame& frame) {
    for (;;) {
        const size_t avail = bytes_.size() - head_;
        if (avail < 4) {
            return false;
        }
        const uint8_t* p = bytes_.data() + head_;
        if (p[0] != 0xff) {
            // Straight to the next possible sync byte; the last three bytes wait for more.
            const void* sync = std::memchr(p + 1, 0xff, avail - 1);
            const size_t gap = sync ? size_t(static_cast<const uint8_t*>(sync) - p) : avail - 3;
            Skip(std::min(gap, avail - 3));
            continue;
        }
        const uint32_t word = Mp3HeaderWord(p);
        if (!IsMp3FrameHeader(word)) {
            Skip(1);
            continue;
        }
        const Mp3FrameHeader header = DecodeMp3FrameHeader(word);
        const int kind = StreamKind(header);
        if (locked_ && kind != kind_) {
            Skip(1);
            continue;
        }
        int length = header.FrameLength();
        if (length == 0) {
            length =
                freeLength_ > 0 ? freeLength_ + header.padding : FreeFormatLength(header, kind);
            if (length == kNeedMore) {
                return false;
            }
            if (length == kNoFrame) {
                Skip(1);
                continue;
            }
        } else if (!locked_) {
            // The first frame counts when a frame of its kind follows; a free-format length was
            // found at the next header already.
            if (avail < size_t(length) + 4) {
                return false;
            }
            const uint32_t next = Mp3HeaderWord(p + length);
            if (!IsMp3FrameHeader(next) || StreamKind(DecodeMp3FrameHeader(next)) != kind) {
                Skip(1);
                continue;
            }
        }
        if (avail < size_t(length)) {
            return false;
        }
        frame.bytes = p;
        frame.length = length;
        frame.skipped = skipped_;
        skipped_ = 0;
        locked_ = true;
        kind_ = kind;
        freeLength_ = header.bitrateIndex == 0 ? length - header.padding : 0;
        head_ += size_t(length);
        return true;
    }
}

} // namespace korvel
