/*
 * Checks MP3 header parsing against values worked out in advance. A HeaderFields goes through Word
 * to become a 32-bit header and through Bytes to become stream bytes, which are then given to
 * GetWaveformat0 or, laid out by PutFrames, to FindFirstFrame. The same words also go straight to
 * DecodeMp3FrameHeader for frame lengths, sample counts and description text. Search buffers start
 * as zeros or as noise without 0xff bytes, so a sync can come only from what a test placed there.
 */
#include "mp3/Mp3FrameHeader.h"

#include <gtest/gtest.h>
#include <vector>

namespace korvel {
namespace {

enum Version { V1 = 3, V2 = 2, V25 = 0, VReserved = 1 };
enum LayerBits { L1 = 3, L2 = 2, L3 = 1 };

// Raw header codes, not decoded values: bitrate 9 is a table index that means 128 kbit/s for
// MPEG-1 Layer III. The tests fill this struct by position and leave the tail to the defaults, so
// reordering members would silently change the cases. The defaults alone make a valid 44.1 kHz
// joint-stereo header without CRC.
struct HeaderFields {
    int version = V1;
    int layer = L3;
    int noCrc = 1;
    int bitrate = 9;
    int sampling = 0;
    int padding = 0;
    int priv = 0;
    int mode = 1;
    int modeExt = 0;
    int copyright = 0;
    int original = 1;
    int emphasis = 0;
};

// Sets the eleven sync bits and shifts each field to its place without masking, so a value wider
// than its field would spill into the neighbour above. The defaults give 0xfffb9044: version and
// layer with noCrc make the fb, bit rate 9 the 90, mode 1 and the original bit the 44.
uint32_t Word(const HeaderFields& f) {
    return 0xffe00000u | uint32_t(f.version) << 19 | uint32_t(f.layer) << 17 |
           uint32_t(f.noCrc) << 16 | uint32_t(f.bitrate) << 12 | uint32_t(f.sampling) << 10 |
           uint32_t(f.padding) << 9 | uint32_t(f.priv) << 8 | uint32_t(f.mode) << 6 |
           uint32_t(f.modeExt) << 4 | uint32_t(f.copyright) << 3 | uint32_t(f.original) << 2 |
           uint32_t(f.emphasis);
}

// Most significant byte first, the order in which a header stands in a stream, whatever the byte
// order of the host.
std::vector<uint8_t> Bytes(uint32_t word) {
    return {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

struct FormatCase {
    const char* what;
    HeaderFields fields;
    unsigned rate;
    int channels;
    unsigned avgBytes;
    // Works out as 144 * bit rate / sample rate, rounded down, plus padding. It differs from
    // frameLength where the real frame is sized otherwise: 64 kbit/s at 24 kHz in MPEG-2 Layer III
    // gives 384 here, but 72 * 64000 / 24000 = 192 there.
    int nFrameSize;  // the Layer III MPEG-1 formula used for every header
    int frameLength; // the real length of the frame
    int samplesPerFrame;
};

TEST(GetWaveformat0, BuildsTheFormatFromEveryVersionAndLayer) {
    const FormatCase cases[] = {
        {"MPEG-1 L3 128k 44.1k", {V1, L3, 1, 9, 0, 0}, 44100, 2, 16000, 417, 417, 1152},
        {"MPEG-1 L3 padded", {V1, L3, 1, 9, 0, 1}, 44100, 2, 16000, 418, 418, 1152},
        {"MPEG-1 L3 mono 320k 48k", {V1, L3, 1, 14, 1, 0, 0, 3}, 48000, 1, 40000, 960, 960, 1152},
        {"MPEG-1 L2 192k 48k", {V1, L2, 1, 10, 1, 0}, 48000, 2, 24000, 576, 576, 1152},
        {"MPEG-1 L1 384k 32k", {V1, L1, 1, 12, 2, 0}, 32000, 2, 48000, 1728, 576, 384},
        {"MPEG-2 L3 mono 64k 24k", {V2, L3, 1, 8, 1, 0, 0, 3}, 24000, 1, 8000, 384, 192, 576},
        {"MPEG-2 L3 32k 22.05k", {V2, L3, 1, 4, 0, 1}, 22050, 2, 4000, 209, 105, 576},
        {"MPEG-2 L2 160k 16k", {V2, L2, 1, 14, 2, 0}, 16000, 2, 20000, 1440, 1440, 1152},
        {"MPEG-2 L1 256k 22.05k", {V2, L1, 1, 14, 0, 1}, 22050, 2, 32000, 1672, 560, 384},
        {"MPEG-2.5 L3 mono 8k 8k", {V25, L3, 1, 1, 2, 0, 0, 3}, 8000, 1, 1000, 144, 72, 576},
        {"MPEG-2.5 L3 32k 11.025k", {V25, L3, 0, 4, 0, 0}, 11025, 2, 4000, 417, 208, 576},
        {"MPEG-2.5 L2 48k 12k", {V25, L2, 1, 6, 1, 0}, 12000, 2, 6000, 576, 576, 1152},
        {"reserved version read as 2.5",
         {VReserved, L3, 1, 4, 0, 0},
         11025,
         2,
         4000,
         417,
         208,
         576},
        {"free format", {V1, L3, 1, 0, 0, 0}, 44100, 2, 0, 1, 0, 1152},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        WaveFormatEx wfx;
        wfx.wFormatTag = 0x55;
        wfx.cbSize = 12;
        const std::vector<uint8_t> bytes = Bytes(Word(c.fields));
        int nFrameSize = 0;
        ASSERT_TRUE(GetWaveformat0(wfx, bytes.data(), int(bytes.size()), nFrameSize));
        EXPECT_EQ(wfx.nSamplesPerSec, c.rate);
        EXPECT_EQ(wfx.nChannels, c.channels);
        EXPECT_EQ(wfx.nAvgBytesPerSec, c.avgBytes);
        EXPECT_EQ(wfx.nBlockAlign, c.channels * 2);
        EXPECT_EQ(wfx.wBitsPerSample, 16);
        EXPECT_EQ(wfx.wFormatTag, 0x55) << "format tag is left as it was";
        EXPECT_EQ(wfx.cbSize, 12) << "extra size is left as it was";
        EXPECT_EQ(nFrameSize, c.nFrameSize);
        const Mp3FrameHeader h = DecodeMp3FrameHeader(Word(c.fields));
        EXPECT_EQ(h.FrameLength(), c.frameLength);
        EXPECT_EQ(h.SamplesPerFrame(), c.samplesPerFrame);
    }
}

TEST(GetWaveformat0, FindsTheFirstHeaderAfterOtherBytes) {
    // Zeros cannot form a sync, so the four near misses at 10, 30, 50 and 70 and the real header
    // at 201 are the only candidates.
    std::vector<uint8_t> bytes(300, 0x00);
    // Near misses first: sync with layer 0, bit rate 15, rate index 3, emphasis 2.
    HeaderFields layer0;
    layer0.layer = 0;
    HeaderFields badRate;
    badRate.bitrate = 15;
    HeaderFields badFreq;
    badFreq.sampling = 3;
    HeaderFields badEmphasis;
    badEmphasis.emphasis = 2;
    int at = 10;
    for (const HeaderFields& f : {layer0, badRate, badFreq, badEmphasis}) {
        EXPECT_FALSE(IsMp3FrameHeader(Word(f)));
        const auto b = Bytes(Word(f));
        std::copy(b.begin(), b.end(), bytes.begin() + at);
        at += 20;
    }
    // Differs from the near misses in sample rate and channel count, so a format taken from one of
    // them would show in the checks below. Its odd offset, 201, also proves that the search goes
    // byte by byte and assumes no alignment.
    HeaderFields mono22k{V2, L3, 1, 4, 0, 0, 0, 3};
    const auto b = Bytes(Word(mono22k));
    std::copy(b.begin(), b.end(), bytes.begin() + 201);

    WaveFormatEx wfx;
    int nFrameSize = 0;
    int offset = -1;
    ASSERT_TRUE(GetWaveformat0(wfx, bytes.data(), int(bytes.size()), nFrameSize, &offset));
    EXPECT_EQ(offset, 201);
    EXPECT_EQ(wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(wfx.nChannels, 1);
}

TEST(GetWaveformat0, NoHeaderLeavesTheFormatAndGivesFrameSizeOne) {
    // Holds values that no header here would produce, so a format touched by a failed search is
    // noticed.
    WaveFormatEx before;
    before.nSamplesPerSec = 12345;
    before.nChannels = 7;
    const std::vector<uint8_t> header = Bytes(Word(HeaderFields{}));

    std::vector<uint8_t> garbage(5000);
    uint32_t x = 1;
    for (auto& v : garbage) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 24) & 0xef; // never 0xff, so never a sync
    }
    // A header whose last byte lies beyond the count, and counts too small for any header.
    std::vector<uint8_t> straddling(garbage.begin(), garbage.begin() + 100);
    // The header takes bytes 100 to 103. A count of 103 leaves out its last byte and must fail
    // although the memory is there, while 104 takes it in whole and must succeed.
    straddling.insert(straddling.end(), header.begin(), header.end());
    struct Case {
        const char* what;
        const uint8_t* bytes;
        int count;
    } cases[] = {
        {"garbage", garbage.data(), int(garbage.size())},
        {"header cut by the count", straddling.data(), 103},
        {"three bytes", header.data(), 3},
        {"empty", header.data(), 0},
        {"negative count", header.data(), -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveFormatEx wfx = before;
        // Starts at neither 0 nor 1, so the 1 expected afterwards must have been written by the
        // failing call.
        int nFrameSize = 99;
        EXPECT_FALSE(GetWaveformat0(wfx, c.bytes, c.count, nFrameSize));
        EXPECT_EQ(nFrameSize, 1);
        EXPECT_EQ(wfx.nSamplesPerSec, 12345u);
        EXPECT_EQ(wfx.nChannels, 7);
    }
    int nFrameSize = 0;
    WaveFormatEx wfx;
    EXPECT_TRUE(GetWaveformat0(wfx, straddling.data(), 104, nFrameSize)) << "whole header counts";
}

// Frames of `fields` from `at` on, each its header and zeros.
void PutFrames(std::vector<uint8_t>& bytes, size_t at, const HeaderFields& fields, int count) {
    const uint32_t word = Word(fields);
    // The spacing comes from the header itself: five 417-byte frames from 300 on start at 300,
    // 717, 1134, 1551 and 1968. A free-format header has length 0, so more than one would land on
    // the same spot; callers place those one at a time. The buffer must already reach past the
    // last header, since nothing here grows it.
    const int length = DecodeMp3FrameHeader(word).FrameLength();
    for (int i = 0; i < count; ++i) {
        const auto b = Bytes(word);
        std::copy(b.begin(), b.end(), bytes.begin() + std::ptrdiff_t(at + size_t(i * length)));
    }
}

// A header counts only when a header of its version, layer and rate follows at its length:
// headers in junk before the audio, or in a frame's middle where a stream is joined, do not
// set the format.
TEST(FindFirstFrame, TheNextHeaderConfirmsTheFirst) {
    const HeaderFields stereo44{V1, L3, 1, 9, 0, 0};     // 417 bytes
    const HeaderFields mono24{V2, L3, 1, 8, 1, 0, 0, 3}; // 192 bytes
    HeaderFields mono44 = stereo44;
    mono44.mode = 3;
    struct Frames {
        size_t at;
        HeaderFields fields;
        int count;
    };
    struct Case {
        const char* what;
        std::vector<Frames> frames;
        int bytes; // searched
        int offset;
        int length;
    } cases[] = {
        {"junk header before the audio", {{40, mono24, 1}, {300, stereo44, 5}}, 4000, 300, 417},
        {"a header mid-frame", {{1000, stereo44, 5}, {1100, mono24, 1}}, 4000, 1000, 417},
        {"the channel mode may change", {{7, mono44, 1}, {424, stereo44, 5}}, 4000, 7, 417},
        {"none confirmed: the first beyond the bytes",
         {{40, mono24, 1}, {3900, stereo44, 1}},
         4000,
         3900,
         417},
        {"none confirmable", {{40, mono24, 1}}, 4000, -1, 0},
    };
    // The 192-byte header at 40 needs a match at 232, finds zeros and is passed over. The one at
    // 3900 would be followed at 4317, past the 4000 bytes searched, so it can be neither confirmed
    // nor refuted and is taken as a fallback. In the channel mode case 7 + 417 = 424, where a
    // stereo header confirms a mono one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(6000, 0);
        for (const Frames& f : c.frames) {
            PutFrames(bytes, f.at, f.fields, f.count);
        }
        const Mp3FirstFrame first = FindFirstFrame(bytes.data(), c.bytes);
        EXPECT_EQ(first.offset, c.offset);
        EXPECT_EQ(first.length, c.length);
    }
    // Free format: the next header of the stream within a frame's reach gives the length.
    HeaderFields free44 = stereo44;
    free44.bitrate = 0;
    std::vector<uint8_t> bytes(6000, 0);
    PutFrames(bytes, 50, mono24, 1);
    // Headers land at 100, 1400, 2700 and 4000. As they state no bit rate, the distance of 1300
    // between them is the one source for the expected length.
    for (size_t at = 100; at < 5000; at += 1300) {
        PutFrames(bytes, at, free44, 1);
    }
    const Mp3FirstFrame first = FindFirstFrame(bytes.data(), int(bytes.size()));
    EXPECT_EQ(first.offset, 100);
    EXPECT_EQ(first.length, 1300);
    // A free-format frame's reach (2,881 bytes) that ends past the bytes, by one or by many:
    // its header is the unconfirmed first, whatever sync bytes lie in between.
    for (const int count : {1000 + 2881 + 3, 1000 + 2881 + 2, 2000}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> tail(size_t(count), 0);
        PutFrames(tail, 1000, free44, 1);
        // A lone 0xff followed by a zero is half a sync and must not pass for the next header.
        tail[1500] = 0xff;
        const Mp3FirstFrame beyond = FindFirstFrame(tail.data(), count);
        EXPECT_EQ(beyond.offset, 1000);
        EXPECT_FALSE(beyond.confirmed);
    }
}

TEST(Mp3FrameHeader, DescriptionLines) {
    // Nearly every field departs from its default, so a swapped pair would show in the text. The
    // CRC reads Yes because the header bit is inverted, 0 meaning protected, and the length of 418
    // includes the padding byte.
    HeaderFields f{V1, L3, 0, 9, 0, 1, 1, 1, 2, 1, 0, 1};
    auto lines = DescribeMp3FrameHeader(DecodeMp3FrameHeader(Word(f)));
    EXPECT_EQ(lines[0],
              "MPEG 1.0, Layer: III, Freq: 44100, mode: Joint-Stereo, modext: 2, BPF : 418\n");
    EXPECT_EQ(lines[1], "Channels: 2, copyright: Yes, original: No, CRC: Yes, emphasis: 1.\n");
    EXPECT_EQ(lines[2], "Bitrate: 128 Kbits/s, Extension value: 1\n");

    HeaderFields g{V25, L1, 1, 3, 1, 0, 0, 3, 0, 0, 1, 3};
    lines = DescribeMp3FrameHeader(DecodeMp3FrameHeader(Word(g)));
    EXPECT_EQ(lines[0],
              "MPEG 2.5, Layer: I, Freq: 12000, mode: Single-Channel, modext: 0, BPF : 224\n");
    EXPECT_EQ(lines[1], "Channels: 1, copyright: No, original: Yes, CRC: No, emphasis: 3.\n");
    EXPECT_EQ(lines[2], "Bitrate: 56 Kbits/s, Extension value: 0\n");

    HeaderFields h{V2, L2, 1, 1, 2, 0, 0, 2};
    lines = DescribeMp3FrameHeader(DecodeMp3FrameHeader(Word(h)));
    EXPECT_EQ(lines[0],
              "MPEG 2.0, Layer: II, Freq: 16000, mode: Dual-Channel, modext: 0, BPF : 72\n");
    EXPECT_EQ(lines[2], "Bitrate: 8 Kbits/s, Extension value: 0\n");
}

} // namespace
} // namespace korvel
