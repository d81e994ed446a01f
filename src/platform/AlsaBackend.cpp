#include "AlsaBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <vector>

namespace korvel {

namespace {

// Enough to ride out scheduling hiccups; a reset drops at most this much.
constexpr unsigned latencyMicros = 50000;

snd_pcm_format_t sampleFormat(unsigned bits) {
    switch (bits) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    default:
        return SND_PCM_FORMAT_S32_LE;
    }
}

// ", card N \"name\"" for a PCM on a sound card; empty for one that is not (a plug-in, a server).
std::string CardText(snd_pcm_t* pcm) {
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) {
        return {};
    }
    std::string text;
    const int card = snd_pcm_info(pcm, info) == 0 ? snd_pcm_info_get_card(info) : -1;
    snd_pcm_info_free(info);
    char* name = nullptr;
    if (card >= 0 && snd_card_get_name(card, &name) == 0) {
        text = ", card " + std::to_string(card) + " \"" + name + "\"";
        std::free(name);
    }
    return text;
}

} // namespace

MMRESULT AlsaBackend::open(const std::string& pcmName, const WaveFormat& format, LogSink lost,
                           std::unique_ptr<WaveOutBackend>* backend, std::string* detail) {
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        *detail = "The ALSA output device \"" + pcmName +
                  "\" could not be opened: " + snd_strerror(err) +
                  ". Check that a sound card or sound server is available, or choose another "
                  "output device.";
        return err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    }
    err =
        snd_pcm_set_params(pcm, sampleFormat(format.wBitsPerSample), SND_PCM_ACCESS_RW_INTERLEAVED,
                           format.nChannels, format.nSamplesPerSec, 1, latencyMicros);
    if (err < 0) {
        *detail = "The ALSA output device \"" + pcmName + "\" does not accept " +
                  std::to_string(format.nChannels) + " channels of " +
                  std::to_string(format.wBitsPerSample) + "-bit PCM at " +
                  std::to_string(format.nSamplesPerSec) + " Hz: " + snd_strerror(err) + ".";
        snd_pcm_close(pcm);
        return WAVERR_BADFORMAT;
    }
    backend->reset(new AlsaBackend(pcmName, pcm, format, std::move(lost)));
    return MMSYSERR_NOERROR;
}

AlsaBackend::AlsaBackend(std::string name, snd_pcm_t* pcm, const WaveFormat& format, LogSink lost)
    : name_(std::move(name)), pcm_(pcm), frameBytes_(format.nBlockAlign), lost_(std::move(lost)) {
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_malloc(&params);
    unsigned rate = format.nSamplesPerSec;
    snd_pcm_uframes_t period = 0;
    if (params != nullptr && snd_pcm_hw_params_current(pcm_, params) == 0) {
        canPause_ = snd_pcm_hw_params_can_pause(params) != 0;
        snd_pcm_hw_params_get_buffer_size(params, &bufferFrames_);
        snd_pcm_hw_params_get_period_size(params, &period, nullptr);
        snd_pcm_hw_params_get_rate(params, &rate, nullptr);
    }
    snd_pcm_hw_params_free(params);
    bufferMs_ = unsigned(bufferFrames_ * 1000 / format.nSamplesPerSec) + 1;
    opened_ = "ALSA PCM \"" + name_ + "\"" + CardText(pcm_) + ", " + std::to_string(rate) +
              " Hz, period " + std::to_string(period) + " frames";
}

AlsaBackend::~AlsaBackend() {
    snd_pcm_close(pcm_);
}

size_t AlsaBackend::write(const uint8_t* data, size_t size) {
    const snd_pcm_uframes_t frames = size / frameBytes_;
    if (frames == 0) {
        return size; // a trailing part of a frame cannot be played
    }
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, frames);
    if (n >= 0) {
        return size_t(n) * frameBytes_;
    }
    if (n == -EAGAIN || snd_pcm_recover(pcm_, int(n), 1) == 0) {
        return 0;
    }
    // The PCM is gone for good; let the buffers go rather than stall the queue.
    if (!reported_) {
        if (lost_) {
            lost_("ALSA output \"" + name_ + "\" failed: " + snd_strerror(int(n)));
        }
        reported_ = true;
    }
    return size;
}

void AlsaBackend::wait(int wakeFd, size_t) {
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    std::vector<pollfd> fds(1 + size_t(std::max(count, 0)));
    fds[0] = {wakeFd, POLLIN, 0};
    const int pcmFds = snd_pcm_poll_descriptors(pcm_, fds.data() + 1, unsigned(fds.size() - 1));
    for (;;) {
        const int ready = poll(fds.data(), nfds_t(1 + std::max(pcmFds, 0)), int(bufferMs_));
        if (ready <= 0 || fds[0].revents != 0 || pcmFds <= 0) {
            return; // woken, timed out (the worker retries) or interrupted
        }
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, unsigned(pcmFds), &revents);
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            return;
        }
    }
}

void AlsaBackend::pause() {
    if (canPause_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
        hwPaused_ = snd_pcm_pause(pcm_, 1) == 0;
    }
    // Without a hardware pause the device just stops being fed and plays out what it holds.
}

void AlsaBackend::resume() {
    if (hwPaused_) {
        hwPaused_ = false;
        if (snd_pcm_pause(pcm_, 0) < 0) {
            snd_pcm_prepare(pcm_);
        }
    }
}

void AlsaBackend::starve() {
    // Below the start threshold the PCM would hold the tail without ever playing it.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED &&
        snd_pcm_avail(pcm_) < snd_pcm_sframes_t(bufferFrames_)) {
        snd_pcm_start(pcm_);
    }
}

void AlsaBackend::stop(bool drain) {
    if (drain && !hwPaused_) {
        snd_pcm_nonblock(pcm_, 0);
        snd_pcm_drain(pcm_);
        snd_pcm_nonblock(pcm_, 1);
    } else {
        snd_pcm_drop(pcm_);
    }
    hwPaused_ = false;
    snd_pcm_prepare(pcm_);
}

size_t AlsaBackend::delay() {
    snd_pcm_sframes_t frames = 0;
    if (snd_pcm_delay(pcm_, &frames) < 0 || frames < 0) {
        return 0;
    }
    return size_t(frames) * frameBytes_;
}

} // namespace korvel
