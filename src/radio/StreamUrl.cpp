/*
 * Turns the text of a stream address into its connection parts, and those parts into an HTTP/1.0
 * request. SplitStreamUrl gives the pieces as written, with a default port text chosen by scheme;
 * percent-encoding waits until BuildRequestText passes the path through RequestTarget. The host
 * goes into the request as it is, so a caller checks the address with HasControlCharacter first.
 */
#include "radio/StreamUrl.h"

#include <string_view>

namespace korvel {

std::optional<StreamUrl> SplitStreamUrl(const std::string& text) {
    const size_t plain = text.find("http://");
    const size_t tls = text.find("https://");
    if (plain == std::string::npos && tls == std::string::npos) {
        return std::nullopt;
    }
    StreamUrl url;
    url.tls = tls < plain;
    url.rest = text.substr(url.tls ? tls + 8 : plain + 7);
    const char* const defaultPort = url.tls ? DEFAULT_TLS_PORT_TEXT : DEFAULT_STREAM_PORT_TEXT;
    const std::string& rest = url.rest;
    const size_t slash = rest.find('/');
    url.path = slash == std::string::npos ? "/" : rest.substr(slash);
    // An IPv6 literal stands in brackets, its colons not a port's.
    if (const size_t close = rest.find(']');
        rest.starts_with('[') && close != std::string::npos && close < slash) {
        url.host = rest.substr(1, close - 1);
        // For "[::1]:8443/live" close is 4 and slash 10, so five characters, ":8443", are taken.
        // Without a slash the count is huge and substr stops at the end of the text.
        const std::string after = rest.substr(close + 1, slash - close - 1);
        url.portText = after.empty() ? defaultPort : after[0] == ':' ? after.substr(1) : after;
        return url;
    }
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) {
        url.host = rest.substr(0, slash);
        url.portText = defaultPort;
    } else {
        url.host = rest.substr(0, colon);
        if (slash == std::string::npos) {
            url.portText = rest.substr(colon + 1);
        } else if (slash > colon) {
            url.portText = rest.substr(colon + 1, slash - colon - 1);
        }
    }
    return url;
}

bool HasControlCharacter(const std::string& text) {
    for (const char c : text) {
        // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative
        // and count as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return true;
        }
    }
    return false;
}

std::string RequestTarget(const std::string& path) {
    // What a request target may not hold as it is (a space, a quote, non-ASCII bytes, ...) is
    // percent-encoded; a "%" already there is kept, as the address was likely encoded already.
    std::string target;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f ||
            std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
            static const char* const kHex = "0123456789ABCDEF";
            target += '%';
            target += kHex[u >> 4];
            target += kHex[u & 15];
        } else {
            target += c;
        }
    }
    return target;
}

std::string BuildRequestText(const std::string& path, const std::string& host, int port,
                             bool askTitles) {
    // SplitStreamUrl took the brackets off, so a colon in the host marks an IPv6 literal.
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string request = "GET " + RequestTarget(path) +
                          " HTTP/1.0\r\nHost: " + (ipv6 ? "[" + host + "]" : host) + ":" +
                          std::to_string(port) + "\r\nUser-Agent: outfile\r\nAccept: */*\r\n" +
                          (askTitles ? "Icy-MetaData: 1\r\n" : "") + "\r\n";
    if (request.size() > MAX_REQUEST_TEXT) {
        request.resize(MAX_REQUEST_TEXT);
    }
    return request;
}

} // namespace korvel
