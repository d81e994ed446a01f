/*
 * Drives a StreamReceiver with scripted server replies and compares the actions it returns, its
 * counters, and the bytes it hands to playback or writes to disk. A test builds the reply with
 * Bytes, Counting, Frames and Interleave, gives it to a Peer with a plan of read sizes, and passes
 * peer.Receive() to Read. Connect comes first, then reads take the header and the body; playback
 * starts with ResetStreamReader, after which ReadStreamInput takes one input at a time. The save
 * tests add a scratch folder and read the file back after Disconnected has closed it.
 */
#include "radio/StreamReceiver.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace korvel {
namespace {

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo, no CRC.
const std::vector<uint8_t> kFrameHeader = {0xFF, 0xFB, 0x90, 0x64};
// The three log lines expected for kFrameHeader. The frame size follows from the header: 144 *
// 128000 / 44100 is 417.96, cut down to 417 bytes as no padding is set, which is also the spacing
// that Frames uses.
const std::vector<std::string> kFrameDescription = {
    "MPEG 1.0, Layer: III, Freq: 44100, mode: Joint-Stereo, modext: 2, BPF : 417\n",
    "Channels: 2, copyright: No, original: Yes, CRC: No, emphasis: 0.\n",
    "Bitrate: 128 Kbits/s, Extension value: 0\n",
};

// The copy goes by the string's size, so NUL bytes inside a header reach the receiver too.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Takes the left side by value and appends to that copy, so a chain such as header + body + more
// builds up from left to right and leaves its named parts unchanged.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n body bytes counting up modulo 251 from `start`, with no frame header among them.
std::vector<uint8_t> Counting(size_t n, size_t start = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        // The values stay within 0..250, so 0xFF, the first byte of a frame header, never occurs.
        // Passing the length of an earlier run as `start` carries its count on without a break.
        v[i] = uint8_t((start + i) % 251);
    }
    return v;
}

// Three frames of that header, each 417 bytes: a header counts where the next one follows.
std::vector<uint8_t> Frames() {
    std::vector<uint8_t> frames;
    for (int i = 0; i < 3; ++i) {
        frames.insert(frames.end(), kFrameHeader.begin(), kFrameHeader.end());
        // The 4 header bytes and 413 body bytes make up the 417 of the frame size; any other
        // length would put the next header where it confirms nothing.
        const std::vector<uint8_t> rest = Counting(417 - 4, 9);
        frames.insert(frames.end(), rest.begin(), rest.end());
    }
    return frames;
}

// A connection's receive over scripted bytes: each read gives at most the next size of the
// plan (the last one repeats) and never more than offered; the largest offer is recorded.
struct Peer {
    std::vector<uint8_t> bytes;
    // By default a read gives as much as it is offered, since no test script comes near this size.
    std::vector<int> plan{1 << 30};
    size_t pos = 0;
    // Picks the entry of the plan, so a test that replaces the plan halfway does not go back to
    // its first entry but on from this count.
    size_t reads = 0;
    int largestOffer = 0;

    // The returned function points back at this Peer, which must outlive it. Position and read
    // count live in the Peer, so a fresh Receive() for each Read goes on where the last one
    // stopped.
    StreamReceive Receive() {
        return [this](uint8_t* dest, int max) {
            largestOffer = std::max(largestOffer, max);
            // With the plan {50, 7} the first read asks for 50 bytes and each later one for 7.
            const int want = plan[std::min(reads, plan.size() - 1)];
            ++reads;
            // The smallest of plan, offer and remaining bytes wins, so `pos` cannot pass the end;
            // once the script is used up the read returns 0.
            const int n = int(std::min<size_t>({size_t(want), size_t(max), bytes.size() - pos}));
            std::memcpy(dest, bytes.data() + pos, size_t(n));
            pos += size_t(n);
            return n;
        };
    }
    size_t Left() const { return bytes.size() - pos; }
};

// Read events until the peer has nothing left or the receiver stops taking; all actions.
StreamActions ReadAll(StreamReceiver& r, Peer& peer) {
    StreamActions all;
    // Both conditions are needed: a receiver that has refused its server reads nothing more, so
    // the bytes left in the peer would keep the loop running forever.
    while (peer.Left() > 0 && r.WantsData()) {
        auto got = r.Read(peer.Receive());
        all.insert(all.end(), got.begin(), got.end());
    }
    return all;
}

// Keeps the order of the actions, so at(0) is the first text of that kind and back() the latest.
std::vector<std::string> Texts(const StreamActions& actions, StreamActionKind kind) {
    std::vector<std::string> texts;
    for (const auto& a : actions) {
        if (a.kind == kind) {
            texts.push_back(a.text);
        }
    }
    return texts;
}

size_t Count(const StreamActions& actions, StreamActionKind kind) {
    return size_t(std::count_if(actions.begin(), actions.end(),
                                [kind](const StreamAction& a) { return a.kind == kind; }));
}

// Compares whole lines; a log line that merely contains the text does not count.
bool Logged(const StreamActions& actions, const std::string& line) {
    const auto logs = Texts(actions, StreamActionKind::Log);
    return std::find(logs.begin(), logs.end(), line) != logs.end();
}

const std::string kIcyHeader = "ICY 200 OK\r\nicy-name: test\r\ncontent-type: audio/mpeg\r\n\r\n";

TEST(StreamReceiver, StatusLineAnywhereInTheHeader) {
    struct Case {
        std::string header;
        bool accepted;
    };
    // The accepted cases put the status first or inside a later field. The last case keeps just 10
    // bytes of its literal, which end at "ICY 200", so the status is incomplete, and its leading
    // NUL must not cut the logged header short.
    const Case cases[] = {
        {"ICY 200 OK\r\nicy-br: 128", true},
        {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg", true},
        {"X-Note: 1\r\nX-Relay: ICY 200 OK", true},
        {"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg", true},
        {"HTTP/1.1 403 Forbidden", false},
        {"HTTP/1.0 404 File Not Found", false},
        {"", false},
        {std::string("\0\xff\x01ICY 200 O", 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        StreamReceiver r;
        r.Connect(false, {});
        // The blank line that ends the header is added here, so an empty header is a reply that
        // starts with that blank line.
        Peer peer{Bytes(c.header + "\r\n\r\n") + Counting(100)};
        const StreamActions got = r.Read(peer.Receive());
        // The header is logged without its closing blank line, and before the verdict on it, so a
        // refused reply is logged as well.
        EXPECT_EQ(Texts(got, StreamActionKind::Log).at(0), c.header);
        EXPECT_EQ(Texts(got, StreamActionKind::Status).at(0), "find header");
        EXPECT_EQ(r.Streaming(), c.accepted);
        EXPECT_EQ(Logged(got, "error:サーバーが利用できません"), !c.accepted);
        if (c.accepted) {
            // The status shown is this fixed text even where the server answered with an HTTP
            // line.
            EXPECT_EQ(Texts(got, StreamActionKind::Status).at(1), "ICY 200 OK");
            continue;
        }
        // A refused connection takes nothing more.
        EXPECT_FALSE(r.WantsData());
        // Comparing the number of reads shows that the receiver did not call receive at all, which
        // an empty action list alone would not prove.
        const size_t reads = peer.reads;
        EXPECT_TRUE(r.Read(peer.Receive()).empty());
        EXPECT_EQ(peer.reads, reads);
    }
}

// A chunked body is framed by sizes that would reach the decoder as audio: refused by name, and
// the connection closed.
TEST(StreamReceiver, AChunkedReplyIsRefusedAndClosed) {
    // The second header has the field name in lower case, the value capitalised and another coding
    // in front, so neither a case-sensitive nor a whole-value comparison would find it.
    for (const char* header : {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked",
                               "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked"}) {
        SCOPED_TRACE(header);
        StreamReceiver r;
        r.Connect(false, {});
        Peer peer{Bytes(std::string(header) + "\r\n\r\n") + Counting(100)};
        const StreamActions got = r.Read(peer.Receive());
        EXPECT_FALSE(r.Streaming());
        EXPECT_TRUE(Logged(got, "error: the server sends the stream in chunked transfer coding, "
                                "which a stream cannot be played from"));
        // The refusal must ask for the disconnect exactly once, though the reply started with an
        // accepted status.
        EXPECT_EQ(Count(got, StreamActionKind::Disconnect), 1u);
    }
}

TEST(StreamReceiver, HeaderSplitOverReadsAndBodyInTheSameRead) {
    // The header ends in the middle of a read; the body bytes of that read, with a frame header
    // at offset 5, are the first bytes of irBuf0.
    const std::vector<uint8_t> body = Counting(5) + Frames() + Counting(size_irBuf0, 9);
    // The header is 56 bytes long. Chunks of 1 and 7 end exactly with it, chunks of 3 bring one
    // body byte in the read that completes it, and 2048 brings the header and the frame together.
    for (const int chunk : {1, 3, 7, 2048}) {
        SCOPED_TRACE(chunk);
        StreamReceiver r;
        r.Connect(false, {});
        Peer peer{Bytes(kIcyHeader) + body, {chunk}};
        StreamActions got;
        // Stops at the read that completes the header, so `got` holds what that read reported and
        // nothing from later body reads.
        while (r.Streaming() == false && r.WantsData()) {
            auto a = r.Read(peer.Receive());
            got.insert(got.end(), a.begin(), a.end());
        }
        // While the header is being read, the receiver must not offer more room than its header
        // read size.
        EXPECT_LE(peer.largestOffer, HEADER_READ_SIZE);
        const auto logs = Texts(got, StreamActionKind::Log);
        // The five lines are the header, the xloop line and the three of the frame description.
        // With the small chunks at most one body byte comes along, too few for a frame header at
        // offset 5.
        ASSERT_EQ(logs.size(), chunk >= 20 ? 5u : 1u); // xloop only when the header is in view
        EXPECT_EQ(logs[0], kIcyHeader.substr(0, kIcyHeader.size() - 4));
        if (chunk >= 20) {
            EXPECT_EQ(logs[1], "xloop= 5");
            EXPECT_EQ(std::vector<std::string>(logs.begin() + 2, logs.end()), kFrameDescription);
            EXPECT_EQ(r.WhereFrameHeader(), 5);
        }
        // Switches to large reads for the body. The read count is past the new plan's length by
        // then in the small-chunk runs, and the peer repeats the last entry.
        peer.plan = {BODY_READ_SIZE};
        got = ReadAll(r, peer);
        ASSERT_TRUE(r.HasStreamData());
        // The first 64 bytes span the place where the body bytes that came with the header meet
        // those of the next read in the small-chunk runs, so a lost or doubled byte there shows
        // up.
        std::vector<uint8_t> first(r.FirstStreamBytes(), r.FirstStreamBytes() + 64);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), body.begin()));
    }
}

TEST(StreamReceiver, FrameHeaderStraddlingTheRemainderIsNotFound) {
    StreamReceiver r;
    r.Connect(false, {});
    // The last header byte comes in the next read.
    Peer peer{Bytes(kIcyHeader) + Counting(10) + std::vector<uint8_t>{0xFF, 0xFB, 0x90},
              {int(kIcyHeader.size()) + 13, 1}};
    // This read brings the header, 10 body bytes and 3 of the 4 frame header bytes. The one log
    // line is the reply header, and -1 stands for no frame found.
    const StreamActions got = r.Read(peer.Receive());
    EXPECT_TRUE(r.Streaming());
    EXPECT_EQ(Texts(got, StreamActionKind::Log).size(), 1u);
    EXPECT_EQ(r.WhereFrameHeader(), -1);
}

// A listener joins mid-frame: bytes that only look like a header (here an MPEG-2 24 kHz one)
// come before the first real frame, and the first full buffer reports the frame the next
// header confirms.
TEST(StreamReceiver, TheFirstFullBufferReportsTheConfirmedFrame) {
    // The sync bits make this pass for a header, but no second header stands at the distance its
    // own frame size would ask for.
    const std::vector<uint8_t> falseHeader = {0xFF, 0xF3, 0x84, 0xC4};
    // 20 + 4 + 61 bytes come before the first real frame, which gives the expected offset of 85;
    // the false header sits at 20.
    const std::vector<uint8_t> body =
        Counting(20) + falseHeader + Counting(61, 30) + Frames() + Counting(size_irBuf0, 9);
    StreamReceiver r;
    r.Connect(false, {});
    // The first read ends with the reply header, so no body bytes come with it and the frame must
    // be found by the search over the full buffer.
    Peer peer{Bytes(kIcyHeader) + body, {int(kIcyHeader.size()), 4096}};
    StreamActions got;
    while (r.WantsData() && Count(got, StreamActionKind::Play) == 0) {
        auto a = r.Read(peer.Receive());
        got.insert(got.end(), a.begin(), a.end());
    }
    // The offset and the MPEG 1.0 description must both come from the confirmed frame; taking the
    // first match would report 20.
    EXPECT_TRUE(Logged(got, "where_frame_header= 85"));
    EXPECT_TRUE(Logged(got, kFrameDescription[0]));
    EXPECT_EQ(r.WhereFrameHeader(), 85);
}

TEST(StreamReceiver, PlayOnceAtTheFirstFullBufferAndTheDrainKeepsOrder) {
    StreamReceiver r;
    r.Connect(false, {});
    const size_t headerEnd = kIcyHeader.size();
    // More than four buffers of audio, so the stream runs through the buffers repeatedly instead
    // of filling them once.
    const size_t total = 4 * size_t(size_irBuf0) + 1000;
    std::vector<uint8_t> body = Counting(total);
    // Far behind the 300 body bytes of the first read, so the frame can be reported no sooner than
    // the first full buffer.
    const size_t frameAt = 70000;
    const std::vector<uint8_t> frames = Frames();
    std::copy(frames.begin(), frames.end(), body.begin() + frameAt);
    // The first read brings the header and 300 body bytes.
    Peer peer{Bytes(kIcyHeader) + body, {int(headerEnd) + 300, 20000}};

    std::vector<uint8_t> drained;
    uint8_t input[INPUT_BUFFER_SIZE];
    size_t plays = 0;
    while (peer.Left() > 0) {
        StreamActions got = r.Read(peer.Receive());
        EXPECT_EQ(Count(got, StreamActionKind::Disconnect), 0u);
        if (Count(got, StreamActionKind::Play) > 0) {
            ++plays;
            // PLAY comes in the read that completes the first buffer, so the count can be past the
            // buffer size by less than one read of 20000.
            EXPECT_GE(r.StreamReceived(), size_irBuf0);
            EXPECT_LT(r.StreamReceived(), size_irBuf0 + 20000);
            EXPECT_TRUE(Logged(got, "where_frame_header= " + std::to_string(frameAt)));
            // The counts wait for PLAY, which takes its first fill, as the window does here.
            ASSERT_EQ(got.back().kind, StreamActionKind::Pace);
            EXPECT_TRUE(Texts(got, StreamActionKind::Status).empty());
            // The reader must be reset before the first take, so that playback starts at the first
            // byte of the stream.
            r.ResetStreamReader();
            ASSERT_EQ(r.ReadStreamInput(input), INPUT_BUFFER_SIZE);
            drained.insert(drained.end(), input, input + INPUT_BUFFER_SIZE);
            // Pace reports the counts after that first fill. Its status joins `got`, so the check
            // further down holds for this read as well.
            const StreamActions pace = r.Pace();
            EXPECT_TRUE(Texts(pace, StreamActionKind::Status)
                            .at(0)
                            .find(" : Consumed " + std::to_string(INPUT_BUFFER_SIZE) + " ") !=
                        std::string::npos);
            got.insert(got.end(), pace.begin(), pace.end());
        }
        const auto status = Texts(got, StreamActionKind::Status);
        ASSERT_FALSE(status.empty());
        if (status.back() == "ICY 200 OK") {
            continue; // the header's read
        }
        EXPECT_EQ(status.back(), "Received " + std::to_string(r.StreamReceived()) + " : Consumed " +
                                     std::to_string(r.StreamConsumed()) + " : difference " +
                                     std::to_string(r.StreamReceived() - r.StreamConsumed()));
        // Playback, once started, takes a little less than arrives.
        while (plays > 0 && r.StreamReceived() - r.StreamConsumed() > 3 * INPUT_BUFFER_SIZE) {
            // More than three inputs are waiting here, so a take cannot be refused. Without these
            // takes the lead would grow past two buffers and the receiver would ask for a
            // disconnect.
            ASSERT_EQ(r.ReadStreamInput(input), INPUT_BUFFER_SIZE);
            drained.insert(drained.end(), input, input + INPUT_BUFFER_SIZE);
        }
    }
    EXPECT_EQ(plays, 1u);
    EXPECT_EQ(r.StreamReceived(), int32_t(total));
    EXPECT_EQ(r.WhereFrameHeader(), int(frameAt));
    // Requires more than three buffers of audio before comparing, so the comparison runs over
    // several buffer ends and not just the first fill.
    ASSERT_GT(drained.size(), 3 * size_t(size_irBuf0));
    EXPECT_TRUE(std::equal(drained.begin(), drained.end(), body.begin()));

    // The connection closes: the buffers go, and playback finds no more input.
    EXPECT_TRUE(r.Disconnected().empty());
    EXPECT_FALSE(r.HasStreamData());
    EXPECT_EQ(r.ReadStreamInput(input), 0);
}

// Playback never takes bytes that have not arrived (they would replay what the buffer held
// before): such a take is refused and counts nothing until the bytes are there.
TEST(StreamReceiver, ATakeWaitsForItsBytes) {
    // Takes go on until one is refused, then the missing bytes arrive and the same take is tried
    // again.
    StreamReceiver r;
    r.Connect(false, {});
    const std::vector<uint8_t> body = Counting(size_t(size_irBuf0) + 20000);
    Peer peer{Bytes(kIcyHeader) + body, {int(kIcyHeader.size()), BODY_READ_SIZE}};
    // The whole body must have arrived before the first take; otherwise the refusal would come at
    // a point that depends on the read sizes.
    while (!r.HasStreamData() || r.StreamReceived() < size_irBuf0 + 20000) {
        r.Read(peer.Receive());
    }
    r.ResetStreamReader();
    std::vector<uint8_t> taken;
    uint8_t input[INPUT_BUFFER_SIZE];
    // A take gives a full input or a value that is not above 0, so the loop ends at the first
    // refusal.
    for (int n; (n = r.ReadStreamInput(input)) > 0;) {
        taken.insert(taken.end(), input, input + n);
    }
    EXPECT_EQ(r.ReadStreamInput(input), StreamReceiver::kTakeNotArrived);
    EXPECT_TRUE(r.Buffering());
    // Of the 20000 bytes behind the first buffer, one whole input can be taken and the next
    // cannot, so 20000 - INPUT_BUFFER_SIZE bytes stay buffered.
    EXPECT_EQ(taken.size(), size_t(size_irBuf0) + INPUT_BUFFER_SIZE);
    // Two takes have been refused by now, the one that ended the loop and the one after it;
    // neither may show in the count.
    EXPECT_EQ(r.StreamConsumed(), int32_t(taken.size()));
    EXPECT_EQ(r.Buffered(), 20000 - INPUT_BUFFER_SIZE);

    // The rest arrives: the next take is the bytes that follow, in order.
    const std::vector<uint8_t> rest = Counting(INPUT_BUFFER_SIZE, body.size());
    // A second peer on the same receiver without a new Connect: to the receiver it is the same
    // connection with more bytes.
    Peer more{rest, {INPUT_BUFFER_SIZE}};
    r.Read(more.Receive());
    ASSERT_EQ(r.ReadStreamInput(input), INPUT_BUFFER_SIZE);
    // The buffering state ends with the take that succeeds, not with the arrival of the bytes.
    EXPECT_FALSE(r.Buffering());
    const std::vector<uint8_t> all = body + rest;
    EXPECT_TRUE(
        std::equal(input, input + INPUT_BUFFER_SIZE, all.begin() + std::ptrdiff_t(taken.size())));
}

TEST(StreamReceiver, DataFarAheadOfPlaybackDisconnects) {
    StreamReceiver r;
    r.Connect(false, {});
    Peer peer{Bytes(kIcyHeader) + Counting(4 * size_t(size_irBuf0)), {BODY_READ_SIZE}};
    StreamActions got;
    while (peer.Left() > 0 && Count(got, StreamActionKind::Disconnect) == 0) {
        // `got` is replaced on each read, so the checks below see the actions of the read that
        // asked for the disconnect.
        got = r.Read(peer.Receive());
    }
    ASSERT_EQ(Count(got, StreamActionKind::Disconnect), 1u);
    EXPECT_TRUE(Logged(got, "Error: PCの再生速度が遅くてデータが余りすぎました。"));
    // Nothing is consumed in this test, so the lead is all that was received, and the limit it
    // passed is two buffers.
    EXPECT_GT(r.StreamReceived() - r.StreamConsumed(), 2 * size_irBuf0);
}

TEST(StreamReceiver, HeaderPhaseFailures) {
    {
        SCOPED_TRACE("a header that never ends");
        StreamReceiver r;
        r.Connect(false, {});
        Peer peer{std::vector<uint8_t>(100000, 'A'), {HEADER_READ_SIZE}};
        const StreamActions got = ReadAll(r, peer);
        // Reading stops at the limit to the byte, with the rest of the 100000 left in the peer.
        EXPECT_EQ(peer.pos, size_t(MAX_HEADER_BYTES));
        EXPECT_LE(peer.largestOffer, HEADER_READ_SIZE);
        EXPECT_EQ(Texts(got, StreamActionKind::Log),
                  std::vector<std::string>{"error: the server's header is too long"});
        EXPECT_EQ(Count(got, StreamActionKind::Disconnect), 1u);
        EXPECT_FALSE(r.WantsData());
        EXPECT_TRUE(r.Read(peer.Receive()).empty());
    }
    {
        SCOPED_TRACE("a failed receive, then the header");
        StreamReceiver r;
        r.Connect(false, {});
        // A single failed receive gives one log line and no disconnect, and the receiver still
        // takes a header afterwards.
        const StreamActions failed = r.Read([](uint8_t*, int) { return -1; });
        EXPECT_EQ(failed, (StreamActions{{StreamActionKind::Log, "error1 in ClientSocket1Read"}}));
        Peer peer{Bytes(kIcyHeader)};
        r.Read(peer.Receive());
        EXPECT_TRUE(r.Streaming());
    }
    {
        SCOPED_TRACE("a receive that claims more than it was offered");
        StreamReceiver r;
        r.Connect(false, {});
        // The function writes nothing and returns a count 5000 above the room it was given. The
        // count must not be taken as a length, and the receiver goes on waiting for a header.
        r.Read([](uint8_t*, int max) { return max + 5000; });
        EXPECT_TRUE(r.WantsData());
    }
}

// The audio as a server sends it after "icy-metaint: metaint": each interval followed by a
// metadata block, which holds the next of `titles` (an empty block once they run out).
std::vector<uint8_t> Interleave(const std::vector<uint8_t>& audio, size_t metaint,
                                const std::vector<std::string>& titles) {
    std::vector<uint8_t> wire;
    size_t block = 0;
    for (size_t at = 0; at < audio.size(); at += metaint) {
        const size_t end = std::min(audio.size(), at + metaint);
        wire.insert(wire.end(), audio.begin() + long(at), audio.begin() + long(end));
        // No block follows the end of the audio, even where the last interval is a full one.
        if (end == audio.size()) {
            break;
        }
        const std::string text =
            block < titles.size() ? "StreamTitle='" + titles[block] + "';" : std::string();
        ++block;
        // The length byte counts units of 16 bytes, rounded up. StreamTitle='One'; has 18
        // characters, which gives 2 units, so 14 zero bytes fill the block to 32. An empty text
        // gives the length byte 0 and nothing after it.
        const size_t length = (text.size() + 15) / 16;
        wire.push_back(uint8_t(length));
        wire.insert(wire.end(), text.begin(), text.end());
        wire.insert(wire.end(), length * 16 - text.size(), uint8_t(0));
    }
    return wire;
}

const std::string kMetadataHeader =
    "ICY 200 OK\r\nicy-name: test\r\nicy-metaint: 8192\r\ncontent-type: audio/mpeg\r\n\r\n";

TEST(StreamReceiver, MetadataIsCutOutBeforePlaybackAndItsTitlesReported) {
    std::vector<uint8_t> audio = Counting(2 * size_t(size_irBuf0));
    const std::vector<uint8_t> frames = Frames();
    // The frame lies in the third interval. On the wire the two blocks before it, 33 and 17 bytes,
    // move it to 20050, but its reported offset counts audio alone.
    std::copy(frames.begin(), frames.end(), audio.begin() + 20000);
    StreamReceiver r;
    r.Connect(false, {});
    Peer peer{Bytes(kMetadataHeader) + Interleave(audio, 8192, {"One", "", "Tw\xE9"}),
              {int(kMetadataHeader.size()) + 100, 7000}};
    std::vector<uint8_t> drained;
    uint8_t input[INPUT_BUFFER_SIZE];
    StreamActions all;
    bool playing = false;
    while (peer.Left() > 0) {
        const StreamActions got = r.Read(peer.Receive());
        all.insert(all.end(), got.begin(), got.end());
        if (Count(got, StreamActionKind::Play) > 0) {
            playing = true;
            r.ResetStreamReader();
        }
        // Takes whatever is complete after each read and stops at the first take that is refused,
        // so playback follows closely behind the stream.
        while (playing && r.ReadStreamInput(input) == INPUT_BUFFER_SIZE) {
            drained.insert(drained.end(), input, input + INPUT_BUFFER_SIZE);
        }
    }
    EXPECT_EQ(r.StreamReceived(), int32_t(audio.size()));
    EXPECT_EQ(r.WhereFrameHeader(), 20000);
    ASSERT_EQ(drained.size(), audio.size());
    EXPECT_TRUE(drained == audio);
    // The title given as "" is sent as StreamTitle=''; and reported as an empty title, while the
    // zero-length blocks after the third title report nothing. The single byte E9 comes out as its
    // UTF-8 form C3 A9.
    EXPECT_EQ(Texts(all, StreamActionKind::Title),
              (std::vector<std::string>{"One", "", "Tw\xC3\xA9"}));
    EXPECT_EQ(r.StationName(), "test");
    EXPECT_EQ(r.StreamTitle(), "Tw\xC3\xA9");
    // A new connection knows neither until its server says them.
    r.Connect(false, {});
    EXPECT_EQ(r.StationName(), "");
    EXPECT_EQ(r.StreamTitle(), "");
}

// A stream that dropped and is connected to again: the new reply's header is read, and its
// body, the bytes that came with the header first, goes on where the last one stopped, without a
// second PLAY; playback reads on across the seam.
TEST(StreamReceiver, AResumedConnectionAppendsItsBodyWhereTheLastOneStopped) {
    std::vector<uint8_t> audio = Counting(size_t(size_irBuf0) + 3 * INPUT_BUFFER_SIZE);
    // The first connection ends 5000 bytes after the first full buffer, so PLAY has been reported
    // before the drop.
    const size_t seam = size_t(size_irBuf0) + 5000;
    const std::vector<uint8_t> frames = Frames();
    // A frame starts exactly at the seam. If the new connection searched its first body bytes
    // again, it would find this frame at once and log offset 0.
    std::copy(frames.begin(), frames.end(), audio.begin() + long(seam));
    StreamReceiver r;
    r.Connect(false, {});
    Peer first{Bytes(kIcyHeader) + std::vector<uint8_t>(audio.begin(), audio.begin() + seam),
               {7000}};
    EXPECT_EQ(Count(ReadAll(r, first), StreamActionKind::Play), 1);
    r.ResetStreamReader();
    // Resume, unlike Connect, keeps the buffers and the counts, so the total below covers both
    // connections.
    r.Resume();
    Peer again{Bytes(kIcyHeader) + std::vector<uint8_t>(audio.begin() + seam, audio.end()),
               {int(kIcyHeader.size()) + 300, 9000}};
    const StreamActions resumed = ReadAll(r, again);
    EXPECT_EQ(Count(resumed, StreamActionKind::Play), 0);
    EXPECT_FALSE(Logged(resumed, "xloop= 0")) << "the first frame is not looked for again";
    EXPECT_EQ(r.StreamReceived(), int32_t(audio.size()));
    std::vector<uint8_t> drained;
    uint8_t input[INPUT_BUFFER_SIZE];
    while (r.ReadStreamInput(input) == INPUT_BUFFER_SIZE) {
        drained.insert(drained.end(), input, input + INPUT_BUFFER_SIZE);
    }
    EXPECT_TRUE(drained == audio);
}

TEST(StreamReceiver, AMetadataIntervalThatIsNoCountIsRefusedAndClosed) {
    StreamReceiver r;
    r.Connect(false, {});
    // The status is a good one, so the refusal comes from the interval alone; without a usable
    // count the metadata would stay in the audio.
    Peer peer{Bytes("ICY 200 OK\r\nicy-metaint: lots\r\n\r\n") + Counting(1000)};
    const StreamActions got = ReadAll(r, peer);
    EXPECT_TRUE(Logged(got, "error: the server's icy-metaint is not a count of bytes from 1 to "
                            "1048576, so its titles cannot be cut out"));
    EXPECT_EQ(Count(got, StreamActionKind::Disconnect), 1u);
    EXPECT_FALSE(r.Streaming());
}

// A station file is collected whole, whatever its chunks, and read when the server ends it; one
// past its bound ends the connection; a reply typed as audio is played whatever its name.
TEST(StreamReceiver, StationFilesAreCollectedAndBounded) {
    const std::string pls = "[playlist]\nFile1=http://a.example/live\nFile2=https://b.example/x\n";
    {
        StreamReceiver r;
        r.Connect(false, {});
        // The header takes 48 bytes, so the first read brings two bytes of the list and the rest
        // arrives in pieces of 7, which break lines and addresses apart.
        Peer peer{Bytes("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n" + pls), {50, 7}};
        const StreamActions got = ReadAll(r, peer);
        EXPECT_EQ(Count(got, StreamActionKind::Play), 0u);
        // The stations come out at the disconnect, as one text with an address per line in the
        // order of the file.
        EXPECT_EQ(r.Disconnected(true),
                  (StreamActions{{StreamActionKind::Stations,
                                  "http://a.example/live\nhttps://b.example/x\n"}}));
    }
    {
        StreamReceiver r;
        r.Connect(false, {}, false, StationListKind::M3u);
        // The reply names no content type, so the kind given to Connect makes it a station file.
        // The final "x" puts it one byte past the bound.
        Peer peer{Bytes("HTTP/1.0 200 OK\r\n\r\n") + Bytes(std::string(kMaxStationListBytes, '#')) +
                  Bytes("x")};
        const StreamActions got = ReadAll(r, peer);
        EXPECT_TRUE(Logged(got, "error: the station file is larger than 64 KiB"));
        EXPECT_EQ(Count(got, StreamActionKind::Disconnect), 1u);
        // After the overflow not even the part within the bound is reported as stations.
        EXPECT_TRUE(r.Disconnected(true).empty());
    }
    {
        // Named like a list, served as audio: a stream.
        StreamReceiver r;
        r.Connect(false, {}, false, StationListKind::Pls);
        Peer peer{Bytes("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n") +
                  Counting(size_t(size_irBuf0) + 100)};
        EXPECT_EQ(Count(ReadAll(r, peer), StreamActionKind::Play), 1u);
    }
}

// Gives each save test a folder of its own process and the path of the file to write in it.
// TearDown removes the folder also when an assertion ended the test early.
class StreamReceiverSave : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test runs at the same time from removing each other's
        // files.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("radio-save-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = (dir / "outtest.mp3").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Reads in binary, so every byte counts. A file that does not open gives an empty vector; call
    // it after Disconnected, when the receiver has closed the file.
    static std::vector<uint8_t> FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir;
    std::string file;
};

TEST_F(StreamReceiverSave, WritesExactlyTheBodyAndDescribesOneFrameHeader) {
    // The first read brings 500 body bytes, so the frame at offset 700 comes with the second.
    const std::vector<uint8_t> body = Counting(700) + Frames() + Counting(100000, 3);
    StreamReceiver r;
    EXPECT_EQ(r.Connect(true, file), (StreamActions{{StreamActionKind::Log, file}}));
    Peer peer{Bytes(kIcyHeader) + body, {int(kIcyHeader.size()) + 500, 9000}};
    StreamActions got = ReadAll(r, peer);
    EXPECT_EQ(Count(got, StreamActionKind::Play), 0u);
    // While saving, the status is the plain number of body bytes so far.
    EXPECT_EQ(Texts(got, StreamActionKind::Status).back(), std::to_string(body.size()));
    const auto logs = Texts(got, StreamActionKind::Log);
    // The header sits in the first chunk after the remainder; it is described once.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), kFrameDescription[0]), 1);
    EXPECT_EQ(r.Disconnected(), (StreamActions{{StreamActionKind::Log, "fclose(fp_download)"}}));
    EXPECT_EQ(FileBytes(file), body);

    // A second connection to the same address describes nothing; a new address does again.
    for (const bool newAddress : {false, true}) {
        SCOPED_TRACE(newAddress);
        if (newAddress) {
            // What was seen of a frame outlives Disconnected and Connect on the same receiver, so
            // the run with the new address has to clear it. The run without it must come first.
            r.ForgetFrameSeen();
        }
        r.Connect(true, file);
        Peer again{Bytes(kIcyHeader) + body, {int(kIcyHeader.size()), 9000}};
        got = ReadAll(r, again);
        const auto lines = Texts(got, StreamActionKind::Log);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kFrameDescription[0]), newAddress ? 1 : 0);
        r.Disconnected();
        // Each connection starts the file anew; appending would leave several bodies in it.
        EXPECT_EQ(FileBytes(file), body);
    }
}

TEST_F(StreamReceiverSave, TheFileHoldsTheAudioAloneUnlessKeptRaw) {
    const std::vector<uint8_t> audio = Counting(60000);
    // 60000 bytes hold seven full intervals, so the wire has seven blocks: one with the title and
    // six of a single zero byte.
    const std::vector<uint8_t> wire = Interleave(audio, 8192, {"Title"});
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw);
        StreamReceiver r;
        r.Connect(true, file, raw);
        Peer peer{Bytes(kMetadataHeader) + wire, {int(kMetadataHeader.size()) + 10, 3000}};
        const StreamActions got = ReadAll(r, peer);
        r.Disconnected();
        EXPECT_EQ(FileBytes(file), raw ? wire : audio);
        // In raw mode the blocks go to the file unread, so no title is reported.
        EXPECT_EQ(Texts(got, StreamActionKind::Title).size(), raw ? 0u : 1u);
    }
}

TEST_F(StreamReceiverSave, SaveFileThatCannotBeCreated) {
    const std::string missing = (dir / "no-such-folder" / "outtest.mp3").string();
    StreamReceiver r;
    const StreamActions connected = r.Connect(true, missing);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].text, "error: cannot create " + missing + ", the stream is not saved");
    Peer peer{Bytes(kIcyHeader) + Counting(50000), {4096}};
    const StreamActions got = ReadAll(r, peer);
    // The bytes are still taken and counted to the end although nothing is written.
    EXPECT_EQ(Texts(got, StreamActionKind::Status).back(), "50000");
    // A failed save does not turn into playback, and as no file was opened the disconnect has no
    // closing line to log.
    EXPECT_FALSE(r.HasStreamData());
    EXPECT_TRUE(r.Disconnected().empty());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
} // namespace korvel
