#include "OutputDevices.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace korvel {

namespace {

// A hint's value; empty when the hint has none.
std::string Hint(const void* hint, const char* id) {
    const std::unique_ptr<char, decltype(&std::free)> value(snd_device_name_get_hint(hint, id),
                                                            &std::free);
    return value ? std::string(value.get()) : std::string();
}

// Card descriptions come as two lines ("HDA Intel PCH, ALC892 Analog\nFront speakers").
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Whether the PCM opens for playback now, or is in use (a card another program holds can still
// be chosen). Without blocking: a plugin whose server is absent fails at once.
bool CanPlay(const std::string& name) {
    snd_pcm_t* pcm = nullptr;
    const int result = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result == 0) {
        snd_pcm_close(pcm);
    }
    return result == 0 || result == -EBUSY;
}

void Silently(const char*, int, const char*, int, const char*, ...) {}

} // namespace

std::vector<OutputDeviceEntry> ListOutputDevices() {
    std::vector<OutputDeviceEntry> devices{{"alsa:default", "Default ALSA device"}};
    void** hints = nullptr;
    // The probes' failures are expected; alsa-lib would print each on standard error.
    snd_lib_error_set_handler(&Silently);
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
        for (void** h = hints; *h != nullptr; ++h) {
            const std::string name = Hint(*h, "NAME");
            // IOID is absent for a PCM that plays and records.
            if (name.empty() || name == "default" || Hint(*h, "IOID") == "Input" ||
                !CanPlay(name)) {
                continue;
            }
            devices.push_back({"alsa:" + name, OneLine(Hint(*h, "DESC"))});
        }
        snd_device_name_free_hint(hints);
    }
    snd_lib_error_set_handler(nullptr);
    devices.push_back({"null", "Silent, at the real-time rate"});
    return devices;
}

} // namespace korvel
