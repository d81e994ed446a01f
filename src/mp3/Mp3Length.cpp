#include "mp3/Mp3Length.h"

#include "mp3/Mp3FrameHeader.h"

#include <cstring>

namespace korvel {

namespace {

struct StatedLength {
    int64_t frames = 0; // 0 when the frame states none
    int64_t bytes = 0;  // the stream's bytes it counts them in, 0 when not stated
};

// Layer III side information, after which a Xing or Info header starts.
int SideInfoSize(const Mp3FrameHeader& h) {
    if (h.lsf) {
        return h.mode == 3 ? 9 : 17;
    }
    return h.mode == 3 ? 17 : 32;
}

StatedLength XingAt(const uint8_t* p, int left) {
    if (left < 8 || (std::memcmp(p, "Xing", 4) != 0 && std::memcmp(p, "Info", 4) != 0)) {
        return {};
    }
    const uint32_t flags = Mp3HeaderWord(p + 4);
    StatedLength stated;
    int at = 8;
    if (flags & 1) {
        if (left < at + 4) {
            return {};
        }
        stated.frames = Mp3HeaderWord(p + at);
        at += 4;
    }
    if ((flags & 2) && left >= at + 4) {
        stated.bytes = Mp3HeaderWord(p + at);
    }
    return stated;
}

StatedLength VbriAt(const uint8_t* p, int left) {
    if (left < 18 || std::memcmp(p, "VBRI", 4) != 0) {
        return {};
    }
    return {Mp3HeaderWord(p + 14), Mp3HeaderWord(p + 10)};
}

// What the first frame states; the frame itself is no audio when it does.
StatedLength Stated(const uint8_t* frame, int length, const Mp3FrameHeader& h) {
    if (h.layer != 3) {
        return {};
    }
    const int crc = h.errorProtection ? 2 : 0;
    for (int at : {4 + SideInfoSize(h), 4 + crc + SideInfoSize(h)}) {
        if (const StatedLength xing = XingAt(frame + at, length - at); xing.frames > 0) {
            return xing;
        }
    }
    return VbriAt(frame + 36, length - 36);
}

} // namespace

int64_t Mp3PcmLength(const uint8_t* bytes, int count, int64_t audioBytes, int outputChannels) {
    const Mp3FirstFrame first = FindFirstFrame(bytes, count);
    if (first.offset < 0) {
        return -1;
    }
    const Mp3FrameHeader h = DecodeMp3FrameHeader(Mp3HeaderWord(bytes + first.offset));
    const int64_t frameBytes = int64_t(outputChannels) * 2 * h.SamplesPerFrame();
    const int64_t streamBytes = audioBytes - first.offset;
    const int available = count - first.offset;
    const StatedLength stated =
        Stated(bytes + first.offset, first.length < available ? first.length : available, h);
    if (stated.frames > 0) {
        int64_t frames = stated.frames;
        // Encodes joined after the first go beyond what its header counted: they are taken to
        // be of its average frame size.
        if (stated.bytes > 0 && streamBytes > stated.bytes + stated.bytes / 100) {
            frames += (streamBytes - stated.bytes) * stated.frames / stated.bytes;
        }
        return frames * frameBytes;
    }
    // Without a stated count, the frames in view give the bytes per frame: all of one size in
    // a CBR file, an average over the first ones in a VBR file that states nothing.
    int64_t walked = 0;
    int64_t frames = 0;
    for (int at = first.offset; at + 4 <= count;) {
        const uint32_t word = Mp3HeaderWord(bytes + at);
        const int length = IsMp3FrameHeader(word) ? DecodeMp3FrameHeader(word).FrameLength() : 0;
        if (length <= 0 || at + length > count) {
            break;
        }
        walked += length;
        ++frames;
        at += length;
    }
    if (frames == 0) {
        return first.length > 0 ? streamBytes / first.length * frameBytes : -1;
    }
    return streamBytes * frames / walked * frameBytes;
}

} // namespace korvel
