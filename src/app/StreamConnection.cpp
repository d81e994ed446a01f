/*
 * Holds the address aimed at and judges each hop from it.
 */
#include "StreamConnection.h"

namespace korvel {

void StreamConnection::AimAt(const StreamUrl& url, int port) {
    host_ = url.host;
    port_ = port;
    tls_ = url.tls;
    path_ = url.path;
    address_ = url.Row();
}

RedirectChain::Hop StreamConnection::Follow(const std::string& location) {
    if (!redirects_) {
        // The chain starts at the first hop and lasts until Restart.
        redirects_.emplace(address_);
    }
    return redirects_->Follow(location);
}

} // namespace korvel
