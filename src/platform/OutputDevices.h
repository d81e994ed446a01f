#pragma once
// The output devices the window offers: ALSA's default (the sound server, or the first card),
// each playback PCM alsa-lib's name hints list (a sound server, each card, those of the user's
// ~/.asoundrc that ask to be shown) that opens for playback or is in use, and the silent null
// device. Plugins that cannot play here (a rate converter, JACK or OSS without its server) are
// left out.

#include <string>
#include <vector>

namespace korvel {

struct OutputDeviceEntry {
    std::string device;      // as WaveOutConfig::device takes it: "alsa:<pcm>" or "null"
    std::string description; // one line
};

// Listed afresh on each call; ALSA's default first and null last.
std::vector<OutputDeviceEntry> ListOutputDevices();

} // namespace korvel
