/*
 * Builds radio streams with metadata blocks between the audio and checks that IcyDeinterleaver
 * separates the two, whatever the size of the pieces it is fed. The deinterleaver keeps its place
 * between Strip calls and collects titles until TakeTitles fetches them. The parsing of a single
 * block and of the reply header that gives the interval are tested on their own.
 */
#include "radio/IcyMetadata.h"

#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace korvel {
namespace {

// A stream of `blocks` intervals of `metaint` audio bytes counting up from 0, each followed by
// the metadata block `meta` (padded to a multiple of 16) or by an empty one.
struct Interleaved {
    std::vector<uint8_t> wire;
    std::vector<uint8_t> audio;
};

Interleaved MakeStream(int metaint, int blocks, const std::vector<std::string>& meta) {
    Interleaved s;
    // Wraps to 0 after 255 and runs on across the intervals, so a lost or doubled byte at a join
    // shows up.
    uint8_t next = 0;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < metaint; ++i) {
            s.wire.push_back(next);
            s.audio.push_back(next++);
        }
        const std::string text = b < int(meta.size()) ? meta[size_t(b)] : std::string();
        // The length byte counts units of 16, rounded up: the 18 characters of the 'Two' block
        // give 2, so 14 zeros follow. An empty text gives a 0 and nothing after it.
        const size_t length = (text.size() + 15) / 16;
        s.wire.push_back(uint8_t(length));
        s.wire.insert(s.wire.end(), text.begin(), text.end());
        s.wire.insert(s.wire.end(), length * 16 - text.size(), uint8_t(0));
    }
    return s;
}

TEST(IcyDeinterleaver, AnyChunkingGivesTheAudioAloneAndEveryTitle) {
    // 4080 characters are 255 units, the most one length byte can state. That block and the empty
    // one give no title, but StreamTitle='' gives an empty one.
    const std::vector<std::string> meta = {"StreamTitle='Artist - One';StreamUrl='';", "",
                                           "StreamTitle='Two';", std::string(4080, 'x'),
                                           "StreamTitle='';"};
    const Interleaved s = MakeStream(100, 6, meta);
    // The sizes put the cuts at different places: 1 cuts everywhere, 100 ends just before the
    // first length byte and 101 just after it.
    for (const int chunk : {1, 7, 100, 101, 117, 4096, int(s.wire.size())}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        IcyDeinterleaver icy(100);
        // Strip moves the audio to the front of the buffer it is given, so each size needs a fresh
        // copy.
        std::vector<uint8_t> wire = s.wire;
        std::vector<uint8_t> audio;
        for (size_t at = 0; at < wire.size(); at += size_t(chunk)) {
            const int n = int(std::min(wire.size() - at, size_t(chunk)));
            const int kept = icy.Strip(wire.data() + at, n);
            audio.insert(audio.end(), wire.data() + at, wire.data() + at + kept);
        }
        EXPECT_EQ(audio, s.audio);
        EXPECT_EQ(icy.TakeTitles(), (std::vector<std::string>{"Artist - One", "Two", ""}));
        EXPECT_TRUE(icy.TakeTitles().empty());
    }
}

TEST(IcyDeinterleaver, ABlockCutOffByTheEndGivesNoTitleAndNoAudio) {
    Interleaved s = MakeStream(10, 1, {"StreamTitle='Never finished';"});
    // The block takes 32 bytes, 29 of text and 3 of padding. The cut removes the padding and the
    // closing quote and semicolon, so the title's words have all arrived and still must not be
    // reported.
    s.wire.resize(s.wire.size() - 5);
    IcyDeinterleaver icy(10);
    EXPECT_EQ(icy.Strip(s.wire.data(), int(s.wire.size())), 10);
    EXPECT_TRUE(icy.TakeTitles().empty());
}

TEST(StreamTitle, BlockTexts) {
    struct Case {
        std::string block;
        std::optional<std::string> title;
    };
    // A title ends at a quote followed by a semicolon, not at the first quote. The explicit length
    // of 23 keeps the three zeros, at which a plain literal would end.
    const Case cases[] = {
        {"StreamTitle='A - B';StreamUrl='http://x';", "A - B"},
        {"StreamTitle='Rock'n'Roll';", "Rock'n'Roll"},             // quotes inside
        {std::string("StreamTitle='No end'\0\0\0", 23), "No end"}, // no terminator
        {"StreamTitle='No end or quote", "No end or quote"},
        {"StreamUrl='http://x';", std::nullopt},                     // no title at all
        {"StreamTitle='Caf\xC3\xA9';", "Caf\xC3\xA9"},               // UTF-8 kept
        {"StreamTitle='Caf\xE9';", "Caf\xC3\xA9"},                   // Latin-1 converted
        {"StreamTitle='\xED\xA0\x80';", "\xC3\xAD\xC2\xA0\xC2\x80"}, // a surrogate is not UTF-8
        {"StreamTitle='one\r\nINJECTED';", "one  INJECTED"},         // one line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(StreamTitleOf(c.block), c.title);
    }
}

TEST(IcyMetaint, HeaderValues) {
    struct Case {
        std::string header;
        std::optional<int> metaint;
    };
    // No value means that the header is absent; 0 means that it is there but gives no usable
    // interval, whether negative, empty or too large.
    const Case cases[] = {
        {"ICY 200 OK\r\nicy-metaint:8192\r\n", 8192},
        {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nIcy-MetaInt: 16000\r\n", 16000},
        {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n", std::nullopt},
        {"ICY 200 OK\r\nicy-metaint: 0\r\n", 0},
        {"ICY 200 OK\r\nicy-metaint: -5\r\n", 0},
        {"ICY 200 OK\r\nicy-metaint: 99999999999\r\n", 0},
        {"ICY 200 OK\r\nicy-metaint: 2097152\r\n", 0},
        {"ICY 200 OK\r\nicy-metaint:\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(IcyMetaintOf(c.header), c.metaint);
    }
}

} // namespace
} // namespace korvel
