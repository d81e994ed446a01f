/*
 * Feeds byte streams to an Mp3FrameQueue and compares the frames that come out, and the bytes
 * dropped before them, with frames known beforehand. The streams are encoded with lame, and some
 * are cut up by FramesOf() and rejoined with junk or foreign frames between; the last test uses
 * made-up patterns instead. TakeAll() plays the reader: it takes frames until none is whole, then
 * appends more. Repeating a test with other read sizes shows that the result depends on the bytes
 * and not on how they were split.
 */
#include "engine/mp3/Mp3FrameQueue.h"

#include "Mp3TestFiles.h"

#include <gtest/gtest.h>
#include <random>

namespace korvel {
namespace {

using test::Tone;

// skipped[i] goes with frames[i] and counts the bytes dropped just before it. The frames are
// copies, so they outlive the queue they came from.
struct Taken {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<size_t> skipped; // per frame
};

// Appends readSize bytes whenever the queue holds no whole frame, taking every frame.
Taken TakeAll(const std::vector<uint8_t>& bytes, size_t readSize) {
    Taken taken;
    Mp3FrameQueue queue;
    Mp3FrameQueue::Frame frame;
    for (size_t pos = 0;;) {
        // One read can complete many frames, 39 of 417 bytes in 16384, so the queue is drained
        // before each append and once more after the last.
        while (queue.Next(frame)) {
            taken.frames.emplace_back(frame.bytes, frame.bytes + frame.length);
            taken.skipped.push_back(frame.skipped);
        }
        // Whatever the queue still holds here is not reported, so junk after the last frame would
        // not show in skipped.
        if (pos >= bytes.size()) {
            return taken;
        }
        // readSize must be at least 1, or pos would never move and the loop would not end.
        const size_t n = std::min(readSize, bytes.size() - pos);
        queue.Append(bytes.data() + pos, n);
        pos += n;
    }
}

// The frames of a file, cut at its own headers.
std::vector<std::vector<uint8_t>> FramesOf(const std::vector<uint8_t>& audio) {
    const std::vector<size_t> offsets = test::FrameOffsets(audio);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < offsets.size(); ++i) {
        // The last frame takes all that is left, so a cut or overlong tail ends up in it. A
        // free-format file comes back as a single piece, because FrameOffsets() stops at a header
        // that gives no length.
        const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : audio.size();
        frames.emplace_back(audio.begin() + std::ptrdiff_t(offsets[i]),
                            audio.begin() + std::ptrdiff_t(end));
    }
    return frames;
}

std::vector<uint8_t> Encoded(const char* name, const Tone& tone, const char* lameArgs) {
    const std::string path = test::EncodeTone(name, tone, lameArgs);
    // ASSERT needs a void function, so a failure is noted here and the empty result trips the size
    // checks in the callers.
    EXPECT_FALSE(path.empty()) << "lame failed";
    return path.empty() ? std::vector<uint8_t>() : test::AudioBytes(path);
}

TEST(Mp3FrameQueue, TakesEveryFrameWholeHoweverTheBytesArrive) {
    const std::vector<uint8_t> audio = Encoded("queue_cbr", {44100, 2, 1.0, 1000, 0.5}, "-b 128");
    const auto frames = FramesOf(audio);
    ASSERT_GT(frames.size(), 30u);
    // The padding bit is bit 9 of the header word, so bit 1 of the third byte.
    ASSERT_EQ(frames.back().size(), 417u + (frames.back()[2] >> 1 & 1)) << "ends on a whole frame";
    // One byte at a time splits every header; 417 drifts against the frames as soon as one is
    // padded; the last size hands over everything at once.
    for (size_t readSize : {size_t(1), size_t(417), size_t(16384), audio.size()}) {
        SCOPED_TRACE(readSize);
        const Taken taken = TakeAll(audio, readSize);
        EXPECT_TRUE(taken.frames == frames);
        EXPECT_EQ(std::count(taken.skipped.begin(), taken.skipped.end(), 0u),
                  std::ptrdiff_t(frames.size()));
    }
}

TEST(Mp3FrameQueue, DropsWhatLiesBetweenFrames) {
    const std::vector<uint8_t> audio = Encoded("queue_gaps", {44100, 2, 1.0, 1000, 0.5}, "-b 128");
    const auto frames = FramesOf(audio);
    ASSERT_GT(frames.size(), 30u);
    std::mt19937 random(5);
    std::vector<uint8_t> noSync(700);
    for (auto& b : noSync) {
        b = uint8_t(random() % 255); // never 0xff
    }
    // A header of another layer and rate (a UTF-16 byte-order mark in a text tag reads as
    // one) that no frame of its kind follows.
    std::vector<uint8_t> strayHeader = {0xff, 0xfe, 0x54, 0x00, 0x69, 0x00};
    strayHeader.resize(600, 0x20);
    const struct Case {
        const char* what;
        std::vector<uint8_t> gap;
    } cases[] = {
        {"zeros", std::vector<uint8_t>(700, 0)},
        {"bytes without a sync byte", noSync},
        {"sync bytes only", std::vector<uint8_t>(50, 0xff)},
        {"a stray header of another kind", strayHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Together with the gap put in front below, this tests junk at the start, between
            // frames, and before a last frame that has no follower to confirm it.
            if (i == 10 || i == frames.size() - 1) {
                bytes.insert(bytes.end(), c.gap.begin(), c.gap.end());
            }
            bytes.insert(bytes.end(), frames[i].begin(), frames[i].end());
        }
        bytes.insert(bytes.begin(), c.gap.begin(), c.gap.end());
        for (size_t readSize : {size_t(1), size_t(16384)}) {
            SCOPED_TRACE(readSize);
            const Taken taken = TakeAll(bytes, readSize);
            EXPECT_TRUE(taken.frames == frames);
            ASSERT_EQ(taken.skipped.size(), frames.size());
            // The count must be exact even for sync bytes that run into the next header: read from
            // the last gap byte, ff ff fb has a bit-rate index of 15, so the frame can only start
            // one byte later.
            EXPECT_EQ(taken.skipped[0], c.gap.size());
            EXPECT_EQ(taken.skipped[10], c.gap.size());
            EXPECT_EQ(taken.skipped.back(), c.gap.size());
        }
    }
}

TEST(Mp3FrameQueue, TheFirstFrameFollowedByOneOfItsKindFixesTheKind) {
    const auto a = FramesOf(Encoded("queue_a", {44100, 2, 0.5, 1000, 0.5}, "-b 128"));
    const auto b = FramesOf(Encoded("queue_b", {22050, 1, 0.5, 700, 0.5}, "-m m -b 32"));
    ASSERT_GT(a.size(), 10u);
    ASSERT_GT(b.size(), 10u);
    // A lone frame of the other kind first, another among the frames, then a whole stream of
    // the other kind, then the first kind again.
    std::vector<uint8_t> bytes(b[3].begin(), b[3].end());
    size_t bBytes = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i == 5) {
            bytes.insert(bytes.end(), b[4].begin(), b[4].end());
        }
        bytes.insert(bytes.end(), a[i].begin(), a[i].end());
    }
    // These frames confirm one another, yet all of them must be dropped, because the kind was
    // already fixed by the stream before.
    for (const auto& f : b) {
        bytes.insert(bytes.end(), f.begin(), f.end());
        bBytes += f.size();
    }
    for (const auto& f : a) {
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    auto expected = a;
    expected.insert(expected.end(), a.begin(), a.end());

    const Taken taken = TakeAll(bytes, 16384);
    EXPECT_TRUE(taken.frames == expected);
    ASSERT_EQ(taken.skipped.size(), expected.size());
    // b[3] is followed by a[0], which is of another kind, so it cannot fix the kind and counts as
    // skipped.
    EXPECT_EQ(taken.skipped[0], b[3].size());
    EXPECT_EQ(taken.skipped[5], b[4].size());
    EXPECT_EQ(taken.skipped[a.size()], bBytes);
}

TEST(Mp3FrameQueue, FreeFormatFramesRunToTheNextHeader) {
    const std::vector<uint8_t> audio =
        Encoded("queue_free", {44100, 2, 1.0, 1000, 0.5}, "--freeformat -b 400");
    ASSERT_FALSE(audio.empty());
    // Makes sure lame really wrote free format; with a stated bit rate the test would prove
    // nothing about finding the next header.
    ASSERT_EQ(DecodeMp3FrameHeader(Mp3HeaderWord(audio.data())).bitrateIndex, 0);
    for (size_t readSize : {size_t(1), size_t(16384)}) {
        SCOPED_TRACE(readSize);
        const Taken taken = TakeAll(audio, readSize);
        ASSERT_GT(taken.frames.size(), 30u);
        size_t total = 0;
        for (const auto& f : taken.frames) {
            // 400 kbit/s at 44.1 kHz: 1306 bytes, one more when padded.
            EXPECT_EQ(f.size(), 1306u + (f[2] >> 1 & 1));
            total += f.size();
        }
        // This takes in the last frame too, although no header follows to mark its end.
        EXPECT_EQ(total, audio.size()) << "every byte belongs to a frame";
    }
}

TEST(Mp3FrameQueue, HeadersWithNothingAfterThemAreNotFrames) {
    // Headers that no header of their kind follows at the distance a frame needs: a
    // free-format header with no other within the longest frame, Layer I headers of 32 bytes
    // six bytes apart, and sync bytes (a bit-rate index of 15).
    std::vector<uint8_t> lonelyFree = {0xff, 0xfb, 0x00, 0x00};
    lonelyFree.resize(3000, 0);
    const struct Case {
        const char* what;
        std::vector<uint8_t> pattern;
    } cases[] = {
        {"free-format headers", lonelyFree},
        {"Layer I headers", {0xff, 0xff, 0x10, 0x00, 0x00, 0x00}},
        {"sync bytes", {0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        // Enough for more than a dozen reads, so the queue has to get through junk across many
        // appends.
        while (bytes.size() < 200000) {
            bytes.insert(bytes.end(), c.pattern.begin(), c.pattern.end());
        }
        const Taken taken = TakeAll(bytes, 16384);
        EXPECT_TRUE(taken.frames.empty());
    }
}

} // namespace
} // namespace korvel
