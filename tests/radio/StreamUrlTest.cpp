/*
 * Pins down how a typed address is split into row, host, port text, path and TLS flag, and how the
 * HTTP request is built from such parts. The tests call the functions directly, with no network
 * and no shared state. SplitStreamUrl finds the address in the text, BuildRequestText encodes the
 * path and writes the header, and HasControlCharacter detects text that could break a request
 * line.
 */
#include "radio/StreamUrl.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(StreamUrl, SplitsAddresses) {
    // `row` is the address from its scheme on; the other fields are the parts expected from it.
    struct Case {
        const char* text;
        const char* row;
        const char* host;
        const char* port;
        const char* path;
    };
    // Without a port the text becomes 8000 for http and 443 for https. A port that is written is
    // kept as text, so an empty or malformed one such as "80x0" still splits.
    const Case cases[] = {
        {"http://radio.example:8000/", "http://radio.example:8000/", "radio.example", "8000", "/"},
        {"http://radio.example/", "http://radio.example/", "radio.example", "8000", "/"},
        {"http://radio.example", "http://radio.example", "radio.example", "8000", "/"},
        {"http://radio.example:8123", "http://radio.example:8123", "radio.example", "8123", "/"},
        {"http://radio.example/stream/1013", "http://radio.example/stream/1013", "radio.example",
         "8000", "/stream/1013"},
        {"http://127.0.0.1:80/live?x=1", "http://127.0.0.1:80/live?x=1", "127.0.0.1", "80",
         "/live?x=1"},
        // Text before the scheme is not part of the row.
        {"listen: http://radio.example:9000/a", "http://radio.example:9000/a", "radio.example",
         "9000", "/a"},
        // A colon after the first "/" leaves an empty port text, which does not convert.
        {"http://radio.example/a:b", "http://radio.example/a:b", "radio.example/a", "", "/a:b"},
        {"http://radio.example:/", "http://radio.example:/", "radio.example", "", "/"},
        {"http://radio.example:80x0/", "http://radio.example:80x0/", "radio.example", "80x0", "/"},
        {"http://", "http://", "", "8000", "/"},
        // IPv6 literals: the colons inside the brackets are the address's.
        {"http://[::1]:8001/x", "http://[::1]:8001/x", "::1", "8001", "/x"},
        {"http://[fe80::1]/live", "http://[fe80::1]/live", "fe80::1", "8000", "/live"},
        // HTTPS: the standard port unless one is named; the first scheme in the text counts.
        {"https://radio.example/live", "https://radio.example/live", "radio.example", "443",
         "/live"},
        {"https://radio.example:8443", "https://radio.example:8443", "radio.example", "8443", "/"},
        {"https://[::1]/x", "https://[::1]/x", "::1", "443", "/x"},
        {"see https://a.example:8443/?from=http://b.example/",
         "https://a.example:8443/?from=http://b.example/", "a.example", "8443",
         "/?from=http://b.example/"},
        {"http://a.example:81/?to=https://b.example/", "http://a.example:81/?to=https://b.example/",
         "a.example", "81", "/?to=https://b.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = SplitStreamUrl(c.text);
        // Ends the test here on a failed split, since the checks below dereference the result.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->Row(), c.row);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->portText, c.port);
        EXPECT_EQ(url->path, c.path);
        // The expected flag is read from the row, not from the input, where other words may come
        // before the scheme.
        EXPECT_EQ(url->tls, std::string_view(c.row).starts_with("https://"));
    }
    // The scheme must be in lower case and have both slashes; a bare host with a port is not taken
    // as an address.
    for (const char* text : {"HTTPS://radio.example/", "HTTP://radio.example/",
                             "radio.example:8000", "https:/x", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SplitStreamUrl(text));
    }
}

TEST(StreamUrl, RequestText) {
    EXPECT_EQ(BuildRequestText("/", "radio.example", 8000),
              "GET / HTTP/1.0\r\nHost: radio.example:8000\r\nUser-Agent: outfile\r\n"
              "Accept: */*\r\n\r\n");
    // What a request target cannot hold is percent-encoded; the rest, "%" included, is kept.
    EXPECT_EQ(BuildRequestText("/my station/ä?q=a b&r=%41", "h", 8000).substr(0, 50),
              "GET /my%20station/%C3%A4?q=a%20b&r=%41 HTTP/1.0\r\nH");
    // Each of these characters becomes "%" and two upper-case hex digits, while the leading slash
    // stays. A "%" already in the path is not among them, so %41 does not turn into %2541.
    EXPECT_EQ(RequestTarget("/\"<>\\^`{|}"), "/%22%3C%3E%5C%5E%60%7B%7C%7D");
    // The fourth argument asks the server for titles. Its line stands before the blank line, as
    // anything after that would no longer belong to the header.
    EXPECT_EQ(BuildRequestText("/live", "h", 8000, true),
              "GET /live HTTP/1.0\r\nHost: h:8000\r\nUser-Agent: outfile\r\nAccept: */*\r\n"
              "Icy-MetaData: 1\r\n\r\n");
    // Splitting takes the brackets off an IPv6 host, so they are put back here; otherwise the port
    // could not be told from the address.
    EXPECT_EQ(BuildRequestText("/x", "::1", 8001),
              "GET /x HTTP/1.0\r\nHost: [::1]:8001\r\nUser-Agent: outfile\r\nAccept: */*\r\n\r\n");
    const std::string longPath = "/" + std::string(2000, 'a');
    const std::string request = BuildRequestText(longPath, "h", 1);
    // A path of 2001 bytes would make the request longer than the limit; the result has exactly
    // the limit's size and keeps its start.
    EXPECT_EQ(request.size(), MAX_REQUEST_TEXT);
    EXPECT_EQ(request.substr(0, 5), "GET /");
}

TEST(StreamUrl, ControlCharacters) {
    // The space and "~" are the two ends of the printable ASCII range, and neither counts as a
    // control character.
    EXPECT_FALSE(HasControlCharacter("http://radio.example:8000/a b~"));
    EXPECT_TRUE(HasControlCharacter("http://radio.example/a\r\nX-Injected: 1"));
    // The length of 10 covers the nine visible characters and the NUL; without it the string would
    // end before the NUL.
    EXPECT_TRUE(HasControlCharacter(std::string("http://h/\0", 10)));
    EXPECT_TRUE(HasControlCharacter("http://h/\x7f"));
}

} // namespace
} // namespace korvel
