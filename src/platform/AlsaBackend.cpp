#include "AlsaBackend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <vector>

namespace korvel {

namespace {

// Enough to ride out scheduling hiccups; a reset drops at most this much.
constexpr unsigned latencyMicros = 50000;

// 8-bit WAV samples are unsigned, the wider ones signed. 24-bit samples are packed in three bytes,
// so S24_LE, which pads each to four, would not match the frame size used by write.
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
    // -1 covers both a failed query and a PCM without a card, and skips the name lookup.
    const int card = snd_pcm_info(pcm, info) == 0 ? snd_pcm_info_get_card(info) : -1;
    snd_pcm_info_free(info);
    char* name = nullptr;
    if (card >= 0 && snd_card_get_name(card, &name) == 0) {
        text = ", card " + std::to_string(card) + " \"" + name + "\"";
        // snd_card_get_name allocates the string with malloc and leaves freeing it to the caller.
        std::free(name);
    }
    return text;
}

// What snd_pcm_recover puts right: an underrun, a suspend, an interrupted call.
bool recoverable(int err) {
    return err == -EPIPE || err == -ESTRPIPE || err == -EINTR;
}

std::string deviceName(const std::string& pcmName) {
    return "ALSA output \"" + pcmName + "\"";
}

// What the PCM settled on; the defaults stand where it does not say.
struct PcmSetup {
    bool canPause = false;
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    unsigned rate = 0;
};

PcmSetup ReadSetup(snd_pcm_t* pcm, unsigned rate) {
    PcmSetup setup;
    setup.rate = rate;
    snd_pcm_hw_params_t* params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) == 0 && snd_pcm_hw_params_current(pcm, params) == 0) {
        setup.canPause = snd_pcm_hw_params_can_pause(params) != 0;
        snd_pcm_hw_params_get_buffer_size(params, &setup.bufferFrames);
        snd_pcm_hw_params_get_period_size(params, &setup.periodFrames, nullptr);
        snd_pcm_hw_params_get_rate(params, &setup.rate, nullptr);
    }
    snd_pcm_hw_params_free(params);
    return setup;
}

enum class OpenStep { Open, Format };

// Opens the PCM in the format; on failure says which step failed with which error.
int openPcm(const AlsaCalls& calls, const std::string& pcmName, const WaveFormat& format,
            snd_pcm_t** pcm, OpenStep* failed) {
    *failed = OpenStep::Open;
    int err = calls.open(pcm, pcmName.c_str());
    if (err < 0) {
        return err;
    }
    err =
        snd_pcm_set_params(*pcm, sampleFormat(format.wBitsPerSample), SND_PCM_ACCESS_RW_INTERLEAVED,
                           format.nChannels, format.nSamplesPerSec, 1, latencyMicros);
    if (err < 0) {
        *failed = OpenStep::Format;
        snd_pcm_close(*pcm);
        *pcm = nullptr;
    }
    return err;
}

} // namespace

MMRESULT AlsaBackend::open(const std::string& pcmName, const WaveFormat& format,
                           std::unique_ptr<WaveOutBackend>* backend, std::string* detail,
                           AlsaCalls calls) {
    snd_pcm_t* pcm = nullptr;
    OpenStep failed = OpenStep::Open;
    const int err = openPcm(calls, pcmName, format, &pcm, &failed);
    if (err < 0 && failed == OpenStep::Open) {
        *detail = "The ALSA output device \"" + pcmName +
                  "\" could not be opened: " + snd_strerror(err) +
                  ". Check that a sound card or sound server is available, or choose another "
                  "output device.";
        return err == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    }
    if (err < 0) {
        *detail = "The ALSA output device \"" + pcmName + "\" does not accept " +
                  std::to_string(format.nChannels) + " channels of " +
                  std::to_string(format.wBitsPerSample) + "-bit PCM at " +
                  std::to_string(format.nSamplesPerSec) + " Hz: " + snd_strerror(err) + ".";
        return WAVERR_BADFORMAT;
    }
    backend->reset(new AlsaBackend(pcmName, pcm, format, std::move(calls)));
    return MMSYSERR_NOERROR;
}

AlsaBackend::AlsaBackend(std::string pcmName, snd_pcm_t* pcm, const WaveFormat& format,
                         AlsaCalls calls)
    : pcmName_(std::move(pcmName)), format_(format), calls_(std::move(calls)), pcm_(nullptr) {
    adopt(pcm);
    const PcmSetup setup = ReadSetup(pcm_, format.nSamplesPerSec);
    name_ = deviceName(pcmName_);
    opened_ = "ALSA PCM \"" + pcmName_ + "\"" + CardText(pcm_) + ", " + std::to_string(setup.rate) +
              " Hz, period " + std::to_string(setup.periodFrames) + " frames";
}

AlsaBackend::~AlsaBackend() {
    if (pcm_ != nullptr) {
        snd_pcm_close(pcm_);
    }
}

void AlsaBackend::adopt(snd_pcm_t* pcm) {
    pcm_ = pcm;
    const PcmSetup setup = ReadSetup(pcm_, format_.nSamplesPerSec);
    canPause_ = setup.canPause;
    hwPaused_ = false;
    bufferFrames_ = setup.bufferFrames;
    bufferMs_ = unsigned(bufferFrames_ * 1000 / format_.nSamplesPerSec) + 1;
    sinceRecovery_ = bufferFrames_;
}

Written AlsaBackend::lose(int err) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    // What the PCM held when last asked, less what has played since, was never heard: it plays
    // first once the output is back, before what is still to be replayed.
    const double since =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - heldAt_).count();
    const auto played = snd_pcm_uframes_t(since * format_.nSamplesPerSec);
    const size_t unheard = std::min<size_t>(held_ > played ? held_ - played : 0,
                                            recent_.size() / format_.nBlockAlign) *
                           format_.nBlockAlign;
    replay_.insert(replay_.begin(), recent_.end() - ptrdiff_t(unheard), recent_.end());
    recent_.clear();
    held_ = 0;
    return {0, Written::Output::Gone, name_ + " failed: " + snd_strerror(err)};
}

void AlsaBackend::remember(const uint8_t* data, size_t bytes) {
    recent_.insert(recent_.end(), data, data + bytes);
    const size_t most = bufferFrames_ * format_.nBlockAlign;
    if (recent_.size() > most) {
        recent_.erase(recent_.begin(), recent_.end() - ptrdiff_t(most));
    }
    snd_pcm_sframes_t delay = 0;
    held_ = calls_.delay(pcm_, &delay) == 0 && delay > 0 ? snd_pcm_uframes_t(delay) : 0;
    heldAt_ = std::chrono::steady_clock::now();
}

Written AlsaBackend::put(const uint8_t* data, size_t size) {
    const snd_pcm_uframes_t frames = size / format_.nBlockAlign;
    if (frames == 0) {
        return Written::playing(size); // a trailing part of a frame cannot be played
    }
    const snd_pcm_sframes_t n = calls_.writei(pcm_, data, frames);
    if (n >= 0) {
        sinceRecovery_ += snd_pcm_uframes_t(n);
        remember(data, size_t(n) * format_.nBlockAlign);
        return Written::playing(size_t(n) * format_.nBlockAlign);
    }
    if (n == -EAGAIN) {
        return Written::playing(0);
    }
    if (recoverable(int(n)) && sinceRecovery_ >= bufferFrames_ &&
        snd_pcm_recover(pcm_, int(n), 1) == 0) {
        sinceRecovery_ = 0;
        underruns_ += n == -EPIPE ? 1 : 0;
        return Written::playing(0);
    }
    return lose(int(n));
}

Written AlsaBackend::write(const uint8_t* data, size_t size) {
    if (replay_.empty()) {
        return put(data, size);
    }
    // The replay goes first; the caller's bytes wait for the next write.
    const std::vector<uint8_t> replay = std::move(replay_);
    replay_.clear();
    Written written = put(replay.data(), replay.size());
    replay_.insert(replay_.end(), replay.begin() + ptrdiff_t(written.bytes), replay.end());
    written.bytes = 0;
    return written;
}

bool AlsaBackend::reopen(std::string* why) {
    snd_pcm_t* pcm = nullptr;
    OpenStep failed = OpenStep::Open;
    const int err = openPcm(calls_, pcmName_, format_, &pcm, &failed);
    if (err < 0) {
        *why = name_ +
               (failed == OpenStep::Open ? " could not be opened: "
                                         : " no longer accepts the format: ") +
               snd_strerror(err);
        return false;
    }
    adopt(pcm);
    return true;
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
        // A PCM in error answers here with its error: the next write meets it.
        if (snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, unsigned(pcmFds), &revents) <
                0 ||
            (revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL))) {
            return;
        }
    }
}

void AlsaBackend::pause() {
    if (pcm_ != nullptr && canPause_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
        hwPaused_ = snd_pcm_pause(pcm_, 1) == 0;
    }
    // Without a hardware pause the device just stops being fed and plays out what it holds.
}

void AlsaBackend::resume() {
    if (hwPaused_) {
        hwPaused_ = false;
        // If the pause cannot be released, preparing the PCM gives up what it held but lets new
        // writes start it again.
        if (snd_pcm_pause(pcm_, 0) < 0) {
            snd_pcm_prepare(pcm_);
        }
    }
}

void AlsaBackend::starve() {
    // Below the start threshold the PCM would hold the tail without ever playing it.
    if (pcm_ != nullptr && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED &&
        snd_pcm_avail(pcm_) < snd_pcm_sframes_t(bufferFrames_)) {
        snd_pcm_start(pcm_);
    }
}

void AlsaBackend::stop(bool drain) {
    recent_.clear();
    replay_.clear();
    held_ = 0;
    if (pcm_ == nullptr) {
        return;
    }
    if (drain && !hwPaused_ && snd_pcm_drain(pcm_) == -EAGAIN) {
        // Bounded: a PCM whose server goes away while draining would never finish.
        const auto limit =
            std::chrono::steady_clock::now() + 2 * std::chrono::milliseconds(bufferMs_);
        while (snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    snd_pcm_drop(pcm_);
    hwPaused_ = false;
    snd_pcm_prepare(pcm_);
}

size_t AlsaBackend::delay() {
    // What a PCM that went away had not played is still to be heard, once it is back.
    snd_pcm_sframes_t frames = 0;
    if (pcm_ == nullptr || calls_.delay(pcm_, &frames) < 0 || frames < 0) {
        frames = 0;
    }
    return size_t(frames) * format_.nBlockAlign + replay_.size();
}

} // namespace korvel
