#include "radio/StreamUrl.h"

namespace korvel {

std::optional<StreamUrl> SplitStreamUrl(const std::string& text) {
    static const std::string scheme = "http://";
    const size_t at = text.find(scheme);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    StreamUrl url;
    url.rest = text.substr(at + scheme.size());
    const std::string& rest = url.rest;
    const size_t slash = rest.find('/');
    url.path = slash == std::string::npos ? "/" : rest.substr(slash);
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) {
        url.host = rest.substr(0, slash);
        url.portText = DEFAULT_STREAM_PORT_TEXT;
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
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return true;
        }
    }
    return false;
}

std::string BuildRequestText(const std::string& path, const std::string& host, int port) {
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + ":" +
                          std::to_string(port) + "\r\nUser-Agent: outfile\r\nAccept: */*\r\n\r\n";
    if (request.size() > MAX_REQUEST_TEXT) {
        request.resize(MAX_REQUEST_TEXT);
    }
    return request;
}

} // namespace korvel
