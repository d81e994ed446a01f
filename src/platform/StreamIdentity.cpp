/*
 * Writes one stream identity into the environment in two syntaxes, a braced property list for
 * PipeWire and key='value' pairs for PulseAudio, leaving variables the user has set.
 */
#include "StreamIdentity.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace korvel {

void AnnounceStreamIdentity(const StreamIdentity& identity) {
    const std::string pipewire = "{ application.name = \"" + identity.name +
                                 "\" application.icon-name = \"" + identity.icon +
                                 "\" media.role = \"" + identity.role + "\" }";
    std::string pulseRole = identity.role;
    // The lambda takes unsigned char because std::tolower is undefined for negative char values;
    // "Music" becomes "music".
    std::transform(pulseRole.begin(), pulseRole.end(), pulseRole.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::string pulse = "application.name='" + identity.name + "' application.icon_name='" +
                              identity.icon + "' media.role='" + pulseRole + "'";
    // The last argument 0 makes setenv keep an existing value.
    setenv("PIPEWIRE_PROPS", pipewire.c_str(), 0);
    // The override: PulseAudio's plug-in names its client itself, over PULSE_PROP.
    if (std::getenv("PULSE_PROP") == nullptr) {
        setenv("PULSE_PROP_OVERRIDE", pulse.c_str(), 0);
    }
}

} // namespace korvel
