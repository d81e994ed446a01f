/*
 * Checks the steps of following a redirect: reading the status and fields of a reply, resolving
 * its Location against the address that answered, and limiting the chain. RedirectChain remembers
 * where it has been, so each Follow depends on the ones before it.
 */
#include "radio/Redirect.h"

#include "radio/ReplyHeader.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(Redirect, LocationsResolvedAgainstTheAddressThatAnswered) {
    // Has a port, a folder and a query, so the cases show which of them a location keeps or
    // replaces.
    const std::string base = "http://radio.example:8000/mounts/live.mp3?sid=1";
    struct Case {
        std::string location;
        std::optional<std::string> address;
    };
    // For "../a/./b/../c.mp3" the first dots leave /mounts/, the single dot changes nothing and b
    // is cancelled, which gives /a/c.mp3. Outer spaces and the fragment are dropped, but a line
    // break inside refuses the address.
    const Case cases[] = {
        {"https://cdn.example/live", "https://cdn.example/live"},
        {"HTTP://cdn.example", "http://cdn.example/"},
        {"//other.example/x", "http://other.example/x"},
        {"/top?x=1", "http://radio.example:8000/top?x=1"},
        {"hi.mp3", "http://radio.example:8000/mounts/hi.mp3"},
        {"../a/./b/../c.mp3", "http://radio.example:8000/a/c.mp3"},
        {"?sid=2", "http://radio.example:8000/mounts/live.mp3?sid=2"},
        {"  https://cdn.example/x#frag ", "https://cdn.example/x"},
        {"ftp://files.example/x", std::nullopt},
        {"https://", std::nullopt},
        {"http://a.example/\r\nHost: evil", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(ResolveLocation(base, c.location), c.address);
    }
}

TEST(Redirect, AChainStopsAtALoopAndAtTheSixthHop) {
    RedirectChain loop("http://a.example/x");
    EXPECT_EQ(loop.Follow("https://b.example/y").address, "https://b.example/y");
    // The starting address counts as visited, though no Follow returned it.
    EXPECT_EQ(loop.Follow("http://a.example/x").error,
              "a redirect loop back to http://a.example/x");

    RedirectChain chain("http://a.example/0");
    // Each location differs, so the loop check stays out of the way and only the limit can end the
    // chain.
    for (int hop = 1; hop <= kMaxRedirects; ++hop) {
        const RedirectChain::Hop h = chain.Follow("/" + std::to_string(hop));
        EXPECT_EQ(h.error, "");
        EXPECT_EQ(h.address, "http://a.example/" + std::to_string(hop));
    }
    EXPECT_EQ(chain.Follow("/6").error, "more than 5 redirects");
    // The refused hop is not counted.
    EXPECT_EQ(chain.Hops(), kMaxRedirects);

    RedirectChain bad("http://a.example/");
    // The line break is shown as a question mark, which keeps the message on one line.
    EXPECT_EQ(bad.Follow("gopher://x\n").error,
              "a redirect to no http or https address: gopher://x?");
}

TEST(ReplyHeader, StatusAndFields) {
    const std::string header = "HTTP/1.1 302 Found\r\nServer: x\r\nlocation:  /next \r\n"
                               "Content-Type: audio/x-scpls\r\n";
    EXPECT_EQ(StatusCodeOf(header), 302);
    EXPECT_EQ(HeaderField(header, "Location"), "/next");
    EXPECT_EQ(HeaderField(header, "content-type"), "audio/x-scpls");
    EXPECT_EQ(HeaderField(header, "Icy-Name"), std::nullopt);
    EXPECT_EQ(StatusCodeOf("ICY 200 OK\r\n"), 200);
    // A status needs exactly three digits after an HTTP version or ICY.
    for (const char* bad : {"", "200 OK", "HTTP/1.0 20 OK", "HTTP/1.0 2000 OK", "SIP/2.0 200 OK"}) {
        EXPECT_EQ(StatusCodeOf(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace korvel
