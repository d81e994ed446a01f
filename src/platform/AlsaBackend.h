#pragma once
// Plays through an ALSA PCM (a sound card, or a sound server behind "default"). The PCM is
// non-blocking: the device thread writes what fits and polls the PCM together with its wake-up
// descriptor, so pause, reset and close never wait on the sound card.

#include "WaveOutBackend.h"

#include <alsa/asoundlib.h>

namespace korvel {

class AlsaBackend : public WaveOutBackend {
public:
    // lost: where a PCM gone for good while playing says so (on the device's thread).
    static MMRESULT open(const std::string& pcmName, const WaveFormat& format, LogSink lost,
                         std::unique_ptr<WaveOutBackend>* backend, std::string* detail);
    ~AlsaBackend() override;

    size_t write(const uint8_t* data, size_t size) override;
    void wait(int wakeFd, size_t wanted) override;
    void pause() override;
    void resume() override;
    void starve() override;
    void stop(bool drain) override;
    MMRESULT finish(std::string*) override { return MMSYSERR_NOERROR; }
    size_t delay() override;

private:
    AlsaBackend(std::string name, snd_pcm_t* pcm, const WaveFormat& format, LogSink lost);

    std::string name_;
    snd_pcm_t* pcm_;
    size_t frameBytes_;
    snd_pcm_uframes_t bufferFrames_ = 0;
    unsigned bufferMs_ = 0;
    bool canPause_ = false;
    bool hwPaused_ = false;
    LogSink lost_;
    bool reported_ = false;
};

} // namespace korvel
