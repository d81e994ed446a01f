#pragma once
// Following a station's redirects: where a Location sends the next request, and when to stop.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Hops followed from one address; the next one is refused.
inline constexpr int kMaxRedirects = 5;

// 301, 302, 303, 307 and 308.
bool IsRedirectStatus(int status);

// The address a Location names, resolved against the address that answered (absolute,
// "//host/path", "/path", "path", "?query"; dot segments removed). Nothing when the result is not
// an http:// or https:// address, or the Location holds a control character.
std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location);

// The addresses of one request's redirects so far.
class RedirectChain {
public:
    explicit RedirectChain(std::string first) : visited_{std::move(first)} {}

    struct Hop {
        std::string address; // the next request's, when error is empty
        std::string error;
    };
    // The hop a redirect reply's Location asks for from the last address: refused past
    // kMaxRedirects hops, back to an address already visited, or to no usable address.
    Hop Follow(std::string_view location);
    int Hops() const { return int(visited_.size()) - 1; }

private:
    std::vector<std::string> visited_;
};

} // namespace korvel
