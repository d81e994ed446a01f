#pragma once
// A stream address split into what the connection needs, and the HTTP/1.0 request for it.

#include <optional>
#include <string>

namespace korvel {

// Port text of an address that names none.
inline constexpr const char* DEFAULT_STREAM_PORT_TEXT = "8000";
// Port text of an https:// address that names none: HTTPS stations are on the standard port.
inline constexpr const char* DEFAULT_TLS_PORT_TEXT = "443";
// The request buffer holds 1,023 characters and a terminating zero.
inline constexpr size_t MAX_REQUEST_TEXT = 1023;

struct StreamUrl {
    bool tls = false; // an https:// address
    std::string rest; // everything after the scheme
    std::string host;
    std::string portText; // not yet converted: an address may carry any text there
    std::string path;     // begins with "/"

    // The playlist row of the address: the scheme and rest, without any text before the scheme.
    std::string Row() const { return (tls ? "https://" : "http://") + rest; }
};

// The address from the first "http://" or "https://" in the text (letter case as written);
// nothing when it holds neither.
std::optional<StreamUrl> SplitStreamUrl(const std::string& text);

// True when the text holds a control character (CR and LF among them): such an address would
// write header lines of its own into the request.
bool HasControlCharacter(const std::string& text);

// The path as a request target: what HTTP does not allow there as it is, percent-encoded.
std::string RequestTarget(const std::string& path);

// "GET <path> HTTP/1.0", "Host: <host>:<port>", "User-Agent: outfile", "Accept: */*", with
// askTitles "Icy-MetaData: 1" (the server then interleaves its stream titles), and an empty
// line, each ended by CR LF; cut to MAX_REQUEST_TEXT characters. The path goes as its request
// target, an IPv6 host in brackets.
std::string BuildRequestText(const std::string& path, const std::string& host, int port,
                             bool askTitles = false);

} // namespace korvel
