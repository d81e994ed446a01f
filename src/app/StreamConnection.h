#pragma once
// Where the stream connection goes: the host, port and request of the address aimed at, and the
// redirects and station-file hops taken since the user connected. The socket is a StreamSocket.

#include "radio/Redirect.h"
#include "radio/StreamUrl.h"

#include <optional>
#include <string>

namespace korvel {

class StreamConnection {
public:
    // The connection goes to `url`, whose port text converted to `port`.
    void AimAt(const StreamUrl& url, int port);
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& path() const { return path_; }
    // The connection is made over TLS (an https:// address).
    bool tls() const { return tls_; }
    // The request the connection sends once it is made.
    std::string request() const { return BuildRequestText(path_, host_, port_, askTitles_); }
    // Whether the request asks the server for its stream titles ([RADIO] titles).
    bool askTitles() const { return askTitles_; }
    void SetAskTitles(bool ask) { askTitles_ = ask; }
    // The address the request goes to.
    const std::string& address() const { return address_; }

    // A connection started by the user: its hops are counted afresh.
    void Restart() { redirects_.reset(); }
    // The hop to `location` from the address aimed at, within the hops a request allows.
    RedirectChain::Hop Follow(const std::string& location);

private:
    std::string host_;
    int port_ = 0;
    bool tls_ = false;
    std::string path_;
    bool askTitles_ = false;
    std::string address_;
    std::optional<RedirectChain> redirects_;
};

} // namespace korvel
