/*
 * Turns the Location of a redirect reply into the next absolute address and decides whether the
 * chain may go on. RedirectChain::Follow() checks the hop limit, has ResolveLocation() resolve the
 * text against the last visited address, and refuses an address already visited. ResolveLocation()
 * splits addresses into Parts, fills what the location leaves out from the base, removes dot
 * segments and joins the result again.
 */
#include "radio/Redirect.h"

#include "radio/AsciiText.h"

#include <algorithm>
#include <cctype>

namespace korvel {

namespace {

struct Parts {
    std::string scheme; // lower case, without "://"
    std::string authority;
    std::string path;
    std::string query; // with its "?", or empty
};

std::optional<Parts> SplitAbsolute(std::string_view address) {
    const size_t colon = address.find("://");
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    Parts p;
    p.scheme = Lowered(address.substr(0, colon));
    std::string_view rest = address.substr(colon + 3);
    // The fragment goes first, so a slash or question mark inside it cannot be taken for the start
    // of a path or query.
    rest = rest.substr(0, rest.find('#'));
    const size_t pathStart = rest.find_first_of("/?");
    p.authority = std::string(rest.substr(0, pathStart));
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    const size_t question = rest.find('?');
    p.path = std::string(rest.substr(0, question));
    p.query =
        question == std::string_view::npos ? std::string() : std::string(rest.substr(question));
    return p;
}

// RFC 3986, 5.2.4.
std::string WithoutDotSegments(std::string_view path) {
    // Segments are kept as on a stack, where ".." drops the last one and does nothing at the root:
    // "/a/b/../c" becomes "/a/c".
    std::vector<std::string_view> kept;
    const bool absolute = !path.empty() && path.front() == '/';
    size_t at = absolute ? 1 : 0;
    bool endsAsFolder = false;
    // at may equal the size, so that a trailing slash yields a last empty segment and "/a/" keeps
    // its slash.
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const std::string_view segment =
            path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        endsAsFolder = segment == "." || segment == "..";
        if (segment == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        at = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        out += kept[i];
        if (i + 1 < kept.size()) {
            out += '/';
        }
    }
    // A final "." or ".." names a folder, so "/a/b/.." becomes "/a/" and not "/a".
    if (endsAsFolder && (out.empty() || out.back() != '/')) {
        out += '/';
    }
    return out;
}

std::string Joined(const Parts& p) {
    // An empty path is written as "/", so an address with and without that slash gives the same
    // string for the loop check.
    return p.scheme + "://" + p.authority + (p.path.empty() ? "/" : p.path) + p.query;
}

} // namespace

bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location) {
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) {
        location.remove_prefix(1);
    }
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
        location.remove_suffix(1);
    }
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters.
    if (location.empty() || std::any_of(location.begin(), location.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) {
        return std::nullopt;
    }
    const std::optional<Parts> from = SplitAbsolute(base);
    if (!from) {
        return std::nullopt;
    }
    Parts to;
    const size_t schemeEnd = location.find(':');
    const size_t firstDelimiter = location.find_first_of("/?#");
    // A colon marks a scheme only before the first delimiter: "a/b:c" is a relative path, while
    // "mailto:x" is taken as absolute and refused for want of "://".
    if (schemeEnd != std::string_view::npos &&
        (firstDelimiter == std::string_view::npos || schemeEnd < firstDelimiter)) {
        const std::optional<Parts> absolute = SplitAbsolute(location);
        if (!absolute) {
            return std::nullopt;
        }
        to = *absolute;
    } else if (location.substr(0, 2) == "//") {
        const std::optional<Parts> network =
            SplitAbsolute(from->scheme + ":" + std::string(location));
        if (!network) {
            return std::nullopt;
        }
        to = *network;
    } else {
        to = *from;
        location = location.substr(0, location.find('#'));
        const size_t question = location.find('?');
        const std::string_view path = location.substr(0, question);
        to.query = question == std::string_view::npos ? std::string()
                                                      : std::string(location.substr(question));
        // Without a path the base's path stays. "?q" replaces the query, while a location of just
        // a fragment keeps the base's query too.
        if (path.empty()) {
            to.query = question == std::string_view::npos ? from->query : to.query;
        } else if (path.front() == '/') {
            to.path = std::string(path);
        } else {
            // The base's last segment is replaced: "c" against "/a/b" gives "/a/c". A base without
            // a path has no slash to find, so rfind's npos plus 1 wraps to 0 and the folder falls
            // back to "/".
            const std::string folder = from->path.substr(0, from->path.rfind('/') + 1);
            to.path = (folder.empty() ? "/" : folder) + std::string(path);
        }
    }
    to.path = WithoutDotSegments(to.path);
    if ((to.scheme != "http" && to.scheme != "https") || to.authority.empty()) {
        return std::nullopt;
    }
    return Joined(to);
}

// Returns either the next address or the reason to stop, with the other left empty. visited_ must
// hold an address already, as its last one is the base; it grows only when a hop is accepted.
RedirectChain::Hop RedirectChain::Follow(std::string_view location) {
    if (Hops() >= kMaxRedirects) {
        return {{}, "more than " + std::to_string(kMaxRedirects) + " redirects"};
    }
    const std::optional<std::string> next = ResolveLocation(visited_.back(), location);
    if (!next) {
        // The message quotes at most 200 bytes of the location, with control characters shown as
        // "?", so it stays one short line.
        std::string shown(location.substr(0, 200));
        std::replace_if(
            shown.begin(), shown.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
        return {{}, "a redirect to no http or https address: " + shown};
    }
    if (std::find(visited_.begin(), visited_.end(), *next) != visited_.end()) {
        return {{}, "a redirect loop back to " + *next};
    }
    visited_.push_back(*next);
    return {*next, {}};
}

} // namespace korvel
