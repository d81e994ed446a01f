// The device over ALSA when the PCM fails: faults are put into the writes, opens and delay of
// alsa-lib's real "null" PCM. An underrun or a suspend is recovered in place, an output that went
// away is reopened and plays on from what it had not played, one that stays away is given up with
// a message naming it, and no fault makes the device thread spin.

#include "WaveOutTestSupport.h"
#include "platform/AlsaBackend.h"
#include "platform/WaveOutDevice.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace korvel::test {
namespace {

using namespace std::chrono_literals;

// What the faulty calls do and saw. Shared with the calls, which the back-end copies.
struct PcmScript {
    std::mutex mutex;
    size_t frameBytes = 4;
    size_t failAfterBytes = SIZE_MAX; // the writes after this many bytes played fail ...
    std::vector<int> writeErrors;     // ... with these errors, one a write
    bool failUntilReopen = false;     // ... or with the first error until the PCM is reopened
    int openErrors = 0;               // reopens that fail first
    snd_pcm_sframes_t held = 0;       // what the PCM says it holds, not yet played
    size_t faultAt = SIZE_MAX;        // bytes played when the first fault came
    size_t opens = 0;
    size_t writes = 0;
    size_t writesSinceFault = 0;
    std::vector<uint8_t> played;
    std::vector<std::string> told;

    AlsaCalls calls(std::shared_ptr<PcmScript> self) {
        AlsaCalls c;
        c.open = [self](snd_pcm_t** pcm, const char* name) {
            std::lock_guard lock(self->mutex);
            if (self->opens++ == 0) {
                return snd_pcm_open(pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
            }
            if (self->openErrors > 0) {
                --self->openErrors;
                return -EHOSTDOWN;
            }
            if (self->failUntilReopen) {
                self->writeErrors.clear();
            }
            return snd_pcm_open(pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        };
        c.writei = [self](snd_pcm_t*, const void* data, snd_pcm_uframes_t frames) {
            std::lock_guard lock(self->mutex);
            ++self->writes;
            if (self->played.size() >= self->failAfterBytes && !self->writeErrors.empty()) {
                ++self->writesSinceFault;
                self->faultAt = std::min(self->faultAt, self->played.size());
                const int err = self->writeErrors.front();
                if (!self->failUntilReopen) {
                    self->writeErrors.erase(self->writeErrors.begin());
                }
                return snd_pcm_sframes_t(err);
            }
            // A part of what was offered, so that faults fall inside buffers.
            const size_t n = std::min<snd_pcm_uframes_t>(frames, 1000);
            const auto* bytes = static_cast<const uint8_t*>(data);
            self->played.insert(self->played.end(), bytes, bytes + n * self->frameBytes);
            return snd_pcm_sframes_t(n);
        };
        c.delay = [self](snd_pcm_t*, snd_pcm_sframes_t* frames) {
            std::lock_guard lock(self->mutex);
            *frames = self->held;
            return 0;
        };
        return c;
    }
};

class AlsaFault : public ::testing::Test {
protected:
    // Opens the device over the scripted null PCM.
    std::unique_ptr<WaveOutDevice> open(ReopenPolicy policy, Recorder& recorder) {
        std::unique_ptr<WaveOutBackend> backend;
        std::string detail;
        EXPECT_EQ(AlsaBackend::open("null", format_, &backend, &detail, script_->calls(script_)),
                  MMSYSERR_NOERROR)
            << detail;
        return std::make_unique<WaveOutDevice>(
            std::move(backend), recorder.callback(),
            [this](const std::string& line) {
                std::lock_guard lock(script_->mutex);
                script_->told.push_back(line);
            },
            policy);
    }

    void queue(WaveOutDevice& device) {
        for (WaveHeader* h : buffers_.all()) {
            h->dwFlags = WHDR_PREPARED;
            ASSERT_EQ(device.write(h), MMSYSERR_NOERROR);
        }
    }

    std::string told() {
        std::lock_guard lock(script_->mutex);
        std::string all;
        for (const std::string& line : script_->told) {
            all += line + "\n";
        }
        return all;
    }

    const WaveFormat format_ = pcmFormat(2, 48000, 16);
    std::shared_ptr<PcmScript> script_ = std::make_shared<PcmScript>();
    Recorder recorder_;
    Buffers buffers_{6, 48000}; // 6 × 0.25 s
};

// Every error a write can meet, once, in the middle of the second buffer: what can be recovered
// is, on the same PCM; what cannot is reopened at once. Either way every byte plays once, in
// order; only the underrun counts as one.
TEST_F(AlsaFault, EachWriteErrorIsRecoveredOrReopenedAndLosesNothing) {
    const struct {
        int error;
        bool reopened;
    } cases[] = {
        {-EAGAIN, false},  {-EPIPE, false},    {-ESTRPIPE, false},  {-EINTR, false},
        {-ENODEV, true},   {-EBADFD, true},    {-EIO, true},        {-EHOSTDOWN, true},
        {-ENOTCONN, true}, {-ESHUTDOWN, true}, {-ECONNRESET, true}, {-ENOENT, true},
        {-ENXIO, true},    {-EINVAL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(-c.error));
        script_ = std::make_shared<PcmScript>();
        script_->failAfterBytes = 60000;
        script_->writeErrors = {c.error};
        Recorder recorder;
        auto device = open({}, recorder);
        queue(*device);
        ASSERT_TRUE(recorder.waitFor(buffers_.size()));
        EXPECT_EQ(device->underruns(), c.error == -EPIPE ? 1u : 0u);
        std::string detail;
        EXPECT_EQ(device->close(&detail), MMSYSERR_NOERROR);
        EXPECT_EQ(script_->opens, c.reopened ? 2u : 1u);
        EXPECT_EQ(script_->played, concatenate(buffers_.all()));
        EXPECT_EQ(told(), "") << "an output back at once is not news";
    }
}

// The PCM goes away holding 50 ms it has not played: those play first when it is back, then the
// rest, so the listener misses nothing.
TEST_F(AlsaFault, AnOutputBackPlaysFirstWhatItHadNotPlayed) {
    script_->failAfterBytes = 60000;
    script_->writeErrors = {-ENODEV};
    script_->held = 2400;
    auto device = open({}, recorder_);
    queue(*device);
    ASSERT_TRUE(recorder_.waitFor(buffers_.size()));
    std::string detail;
    EXPECT_EQ(device->close(&detail), MMSYSERR_NOERROR);
    EXPECT_EQ(script_->opens, 2u);

    const std::vector<uint8_t> queued = concatenate(buffers_.all());
    const std::vector<uint8_t>& played = script_->played;
    ASSERT_GT(played.size(), queued.size());
    const size_t replayed = played.size() - queued.size();
    EXPECT_LE(replayed, 2400u * 4);
    EXPECT_GT(replayed, 2400u * 4 / 2) << "held less the moments since it said so";
    EXPECT_EQ(replayed % 4, 0u);
    const size_t at = script_->faultAt;
    std::vector<uint8_t> expected(queued.begin(), queued.begin() + ptrdiff_t(at));
    expected.insert(expected.end(), queued.begin() + ptrdiff_t(at - replayed),
                    queued.begin() + ptrdiff_t(at));
    expected.insert(expected.end(), queued.begin() + ptrdiff_t(at), queued.end());
    EXPECT_EQ(played, expected);
}

// PipeWire's plug-in, its server gone: every write is an underrun, every recovery succeeds. That
// is a loss, not a loop of recoveries.
TEST_F(AlsaFault, AnUnderrunAfterEveryRecoveryIsALoss) {
    script_->failAfterBytes = 60000;
    script_->writeErrors = {-EPIPE};
    script_->failUntilReopen = true;
    script_->openErrors = 2;
    auto device = open({50ms, 10s}, recorder_);
    queue(*device);
    ASSERT_TRUE(recorder_.waitFor(buffers_.size()));
    std::string detail;
    EXPECT_EQ(device->close(&detail), MMSYSERR_NOERROR);
    EXPECT_EQ(script_->played, concatenate(buffers_.all()));
    EXPECT_LE(script_->writesSinceFault, 2u) << "one recovery, then the loss";
    EXPECT_EQ(script_->opens, 4u) << "at once, then twice at the interval";
    const std::string lines = told();
    EXPECT_NE(
        lines.find("ALSA output \"null\" failed: Broken pipe; reopening it every 50 ms for up "
                   "to 10 s"),
        std::string::npos)
        << lines;
    EXPECT_NE(lines.find("ALSA output \"null\" is back after"), std::string::npos) << lines;
}

// The output never comes back: a bounded number of attempts, then every buffer back marked done,
// writes refused, and the reason naming the device both told and given by failure().
TEST_F(AlsaFault, AnOutputThatStaysAwayIsGivenUpWithAMessage) {
    script_->failAfterBytes = 60000;
    script_->writeErrors = {-ENODEV};
    script_->openErrors = 1000;
    auto device = open({20ms, 300ms}, recorder_);
    queue(*device);
    ASSERT_TRUE(recorder_.waitFor(buffers_.size()));
    for (uint32_t flags : recorder_.flags()) {
        EXPECT_EQ(flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    EXPECT_LT(script_->played.size(), 60000u + 4000u);
    EXPECT_GE(script_->opens, 4u) << "tried again at the interval";
    EXPECT_LE(script_->opens, 2u + 300 / 20) << "once an interval, not in a loop";
    EXPECT_EQ(script_->writesSinceFault, 1u) << "no writes to a PCM that is gone";

    const std::string expected = "ALSA output \"null\" did not come back within 300 ms (ALSA "
                                 "output \"null\" could not be opened: Host is down); playback "
                                 "stopped.";
    EXPECT_NE(told().find(expected), std::string::npos) << told();
    WaveHeader* again = buffers_[0];
    EXPECT_EQ(device->write(again), MMSYSERR_NODRIVER);
    EXPECT_EQ(device->failure(), expected);
    std::string detail;
    EXPECT_EQ(device->close(&detail), MMSYSERR_NOERROR);
}

// The user stops during an outage: the reset hands every buffer back at once, without waiting
// for the attempts to end, and the device closes.
TEST_F(AlsaFault, ResetAndCloseDuringAnOutageDoNotWaitForIt) {
    script_->failAfterBytes = 60000;
    script_->writeErrors = {-EIO};
    script_->openErrors = 1000;
    auto device = open({1s, 60s}, recorder_);
    queue(*device);
    ASSERT_TRUE(recorder_.waitFor(1));
    while (told().empty()) {
        std::this_thread::sleep_for(5ms);
    }
    const auto start = std::chrono::steady_clock::now();
    device->reset();
    EXPECT_EQ(recorder_.count(), buffers_.size());
    std::string detail;
    EXPECT_EQ(device->close(&detail), MMSYSERR_NOERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "long before the limit";
}

// What has been heard is what the PCM took less what it says it still holds; while it is away,
// less also what it will replay once it is back.
TEST_F(AlsaFault, TheHeardPositionIsWhatWasTakenLessTheDelay) {
    const size_t total = concatenate(buffers_.all()).size();
    script_->held = 2400;
    {
        auto device = open({}, recorder_);
        queue(*device);
        ASSERT_TRUE(recorder_.waitFor(buffers_.size()));
        EXPECT_EQ(device->heard(), total - 2400 * 4);
        std::string detail;
        EXPECT_EQ(device->close(&detail), MMSYSERR_NOERROR);
    }
    script_ = std::make_shared<PcmScript>();
    script_->failAfterBytes = 60000;
    script_->writeErrors = {-EIO};
    script_->openErrors = 1000;
    script_->held = 2400;
    Recorder recorder;
    auto device = open({1s, 60s}, recorder);
    queue(*device);
    while (told().empty()) {
        std::this_thread::sleep_for(5ms);
    }
    // Of what was played when the fault came, up to 2,400 frames are to replay.
    const size_t faultAt = [&] {
        std::lock_guard lock(script_->mutex);
        return script_->faultAt;
    }();
    EXPECT_LT(device->heard(), faultAt);
    EXPECT_GE(device->heard() + 2400 * 4, faultAt);
    device->reset();
    std::string detail;
    EXPECT_EQ(device->close(&detail), MMSYSERR_NOERROR);
}

} // namespace
} // namespace korvel::test
