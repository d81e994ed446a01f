/*
 * Checks how a connection takes its target from an address and how it counts redirects. A redirect
 * takes two calls: Follow judges the new location, then AimAt moves the connection there.
 */
#include "app/StreamConnection.h"

#include <gtest/gtest.h>
#include <string>

namespace korvel {
namespace {

// The address must be one that SplitStreamUrl can split, as its result is used unchecked. The port
// comes separately, already converted: 0x1F40 is 8000.
StreamConnection AimedAt(const std::string& address, int port) {
    StreamConnection connection;
    connection.AimAt(*SplitStreamUrl(address), port);
    return connection;
}

TEST(StreamConnection, AimsAtTheAddressWithTheConvertedPort) {
    const StreamConnection c = AimedAt("listen: http://radio.example:0x1F40/live", 8000);
    EXPECT_EQ(c.host(), "radio.example");
    EXPECT_EQ(c.port(), 8000);
    EXPECT_EQ(c.path(), "/live");
    EXPECT_EQ(c.address(), "http://radio.example:0x1F40/live")
        << "the row, without the text before";
    EXPECT_EQ(c.request(), BuildRequestText("/live", "radio.example", 8000));
    EXPECT_FALSE(c.tls());
    EXPECT_TRUE(AimedAt("https://radio.example/live", 443).tls());
}

// Each hop aims the connection anew, as the window does; the chain still starts at the address
// the user connected to.
TEST(StreamConnection, HopsCountFromTheUsersAddressUntilTheNextConnect) {
    StreamConnection c = AimedAt("http://a.example/", 80);
    auto hop = [&c](const std::string& location) {
        const RedirectChain::Hop h = c.Follow(location);
        // A refused hop leaves the target as it was.
        if (h.error.empty()) {
            c.AimAt(*SplitStreamUrl(h.address), 80);
        }
        return h;
    };
    EXPECT_EQ(hop("http://b.example/").address, "http://b.example/");
    EXPECT_FALSE(hop("http://a.example/").error.empty()) << "back to the user's address";
    // Starts at 2 because b.example was the first hop; the refused return to a.example did not
    // count.
    for (int i = 2; i <= kMaxRedirects; ++i) {
        EXPECT_TRUE(hop("/" + std::to_string(i)).error.empty()) << "hop " << i;
    }
    EXPECT_FALSE(hop("/past").error.empty()) << "one hop past the limit";

    c.Restart();
    EXPECT_TRUE(hop("/after").error.empty()) << "a new connect counts afresh";
}

} // namespace
} // namespace korvel
