#pragma once
// How the player's stream is named in the sound server's mixer. PipeWire's and PulseAudio's ALSA
// plug-ins take the stream's properties from the environment when a PCM opens, so they are set
// once at start, before any thread runs. What the user has set there already stays.

#include <string>

namespace korvel {

struct StreamIdentity {
    std::string name; // application.name
    std::string icon; // application.icon-name, an icon theme name
    std::string role; // media.role, as PipeWire spells it ("Music")
};

// Sets PIPEWIRE_PROPS unless it is set, and PULSE_PROP_OVERRIDE unless it or PULSE_PROP is
// (PulseAudio spells the icon key application.icon_name and the role in lower case).
void AnnounceStreamIdentity(const StreamIdentity& identity);

} // namespace korvel
