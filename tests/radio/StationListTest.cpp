/*
 * Checks how a downloaded station file is recognized and turned into stream addresses. The content
 * type or the name gives the kind, and ReadStationList then reads the text by that kind and
 * returns either addresses or an error text.
 */
#include "radio/StationList.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using Addresses = std::vector<std::string>;

// The order is by number, not by text, which would put File10 before File2. NumberOfEntries does
// not limit the list: File10 counts although 3 are announced. The local path and the entry without
// a number are left out.
TEST(StationList, PlsEntriesInTheOrderOfTheirNumbers) {
    const std::string pls = "\xEF\xBB\xBF[playlist]\r\n"
                            "NumberOfEntries=3\r\n"
                            "File2=https://b.example/stream\r\n"
                            "Title2=B\r\n"
                            "File1=http://a.example:8000/live\r\n"
                            "file10=http://c.example/\r\n"
                            "File3=/home/user/local.mp3\r\n"
                            "Filex=http://not-a-number/\r\n"
                            "Version=2\r\n";
    const StationList list = ReadStationList(pls, StationListKind::Pls);
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.addresses, (Addresses{"http://a.example:8000/live", "https://b.example/stream",
                                         "http://c.example/"}));
}

// Spaces around an address are removed and its scheme is matched without case, yet it is returned
// as written. A relative line is no station.
TEST(StationList, M3uAndExtendedM3u) {
    const std::string m3u = "#EXTM3U\n#EXTINF:-1,Station\nhttp://a.example/live\n\n"
                            "  HTTPS://b.example/x  \nrelative.mp3\n";
    const StationList list = ReadStationList(m3u, StationListKind::M3u);
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.addresses, (Addresses{"http://a.example/live", "HTTPS://b.example/x"}));
}

// HLS playlists contain http addresses too, but these are pieces or variants of one stream, so the
// whole file is refused with no addresses.
TEST(StationList, FilesThatGiveNoStation) {
    struct Case {
        std::string text;
        StationListKind kind;
        std::string error;
    };
    // The last text is one byte over the limit. Being all comment it holds no address either, so
    // its error shows that the size is checked first.
    const Case cases[] = {
        {"#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://a/seg1.aac\n",
         StationListKind::M3u, "an HLS playlist (pieces of one stream), not a list of stations"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nhttp://a/variant.m3u8\n",
         StationListKind::M3u, "an HLS playlist (pieces of one stream), not a list of stations"},
        {"[playlist]\nNumberOfEntries=0\n", StationListKind::Pls,
         "the station file lists no stream address"},
        {"", StationListKind::M3u, "the station file lists no stream address"},
        {std::string(kMaxStationListBytes + 1, '#'), StationListKind::M3u,
         "the station file is larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        // Cut short so that a failure does not print the whole oversized text.
        SCOPED_TRACE(c.text.substr(0, 60));
        const StationList list = ReadStationList(c.text, c.kind);
        EXPECT_EQ(list.error, c.error);
        EXPECT_TRUE(list.addresses.empty());
    }
}

// Parameters after the type and the query after the name are ignored, as is case. Only the
// extension of the path counts, so the host a.pls gives no kind. Apple's HLS type maps to M3u as
// well, which leaves it to the text to tell the two apart.
TEST(StationList, KindsByTypeAndName) {
    EXPECT_EQ(StationListKindOfType("audio/x-scpls"), StationListKind::Pls);
    EXPECT_EQ(StationListKindOfType("Audio/X-MpegURL; charset=utf-8"), StationListKind::M3u);
    EXPECT_EQ(StationListKindOfType("application/vnd.apple.mpegurl"), StationListKind::M3u);
    EXPECT_EQ(StationListKindOfType("audio/mpeg"), std::nullopt);
    EXPECT_EQ(StationListKindOfName("http://a.example/listen.pls?sid=1"), StationListKind::Pls);
    EXPECT_EQ(StationListKindOfName("/home/u/Radio.M3U8"), StationListKind::M3u);
    EXPECT_EQ(StationListKindOfName("http://a.example/stream.mp3"), std::nullopt);
    EXPECT_EQ(StationListKindOfName("http://a.pls/stream"), std::nullopt);
}

} // namespace
} // namespace korvel
