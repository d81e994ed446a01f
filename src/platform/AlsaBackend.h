#pragma once
// Plays through an ALSA PCM (a sound card, or a sound server behind "default"). The PCM is
// non-blocking: the device thread writes what fits and polls the PCM together with its wake-up
// descriptor, so pause, reset and close never wait on the sound card. An underrun or a suspend is
// recovered in place; a PCM that keeps failing, or fails otherwise (unplugged, its server gone),
// is closed and reported gone, for the device to reopen; what it had not yet played then plays
// first.

#include "WaveOutBackend.h"

#include <alsa/asoundlib.h>
#include <chrono>
#include <functional>
#include <vector>

namespace korvel {

// The alsa-lib calls through which a PCM fails; tests put faults into them.
struct AlsaCalls {
    std::function<int(snd_pcm_t**, const char*)> open = [](snd_pcm_t** pcm, const char* name) {
        return snd_pcm_open(pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    };
    std::function<snd_pcm_sframes_t(snd_pcm_t*, const void*, snd_pcm_uframes_t)> writei =
        snd_pcm_writei;
    std::function<int(snd_pcm_t*, snd_pcm_sframes_t*)> delay = snd_pcm_delay;
};

class AlsaBackend : public WaveOutBackend {
public:
    static MMRESULT open(const std::string& pcmName, const WaveFormat& format,
                         std::unique_ptr<WaveOutBackend>* backend, std::string* detail,
                         AlsaCalls calls = {});
    ~AlsaBackend() override;

    Written write(const uint8_t* data, size_t size) override;
    bool reopen(std::string* why) override;
    void wait(int wakeFd, size_t wanted) override;
    void pause() override;
    void resume() override;
    void starve() override;
    void stop(bool drain) override;
    MMRESULT finish(std::string*) override { return MMSYSERR_NOERROR; }
    size_t delay() override;
    uint64_t underruns() const override { return underruns_; }

private:
    AlsaBackend(std::string pcmName, snd_pcm_t* pcm, const WaveFormat& format, AlsaCalls calls);
    void adopt(snd_pcm_t* pcm);
    // Writes to the PCM, recovering or losing it.
    Written put(const uint8_t* data, size_t size);
    void remember(const uint8_t* data, size_t bytes);
    Written lose(int err);

    std::string pcmName_;
    WaveFormat format_;
    AlsaCalls calls_;
    snd_pcm_t* pcm_; // none while the PCM is gone
    snd_pcm_uframes_t bufferFrames_ = 0;
    unsigned bufferMs_ = 0;
    bool canPause_ = false;
    bool hwPaused_ = false;
    // Frames taken since the last recovery. Another underrun before a buffer's worth is taken
    // counts as a recovery that did not hold (PipeWire's plug-in reports its server gone so);
    // the device's first reopen comes at once, so a mistaken one costs little.
    snd_pcm_uframes_t sinceRecovery_ = 0;
    // Underruns recovered in place (one that did not hold is the PCM lost, not counted).
    uint64_t underruns_ = 0;
    // The last buffer's worth of frames written, how many of them the PCM still held and when
    // it said so: what a PCM that goes away had not played, replayed once it is back.
    std::vector<uint8_t> recent_;
    snd_pcm_uframes_t held_ = 0;
    std::chrono::steady_clock::time_point heldAt_;
    std::vector<uint8_t> replay_;
};

} // namespace korvel
