// The same queue contract, run against every back-end: buffers come back in queue order with one
// notification each, pause holds them, reset hands back every queued buffer marked done, and the
// sinks that record (capture, an ALSA file PCM) receive exactly the bytes queued.

#include "WaveOutTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace korvel::test {
namespace {

using namespace std::chrono_literals;

// Chooses how closeAndReadSink() reads the result: Wav goes through readCapture(), which also
// checks the header, Raw is read as bare bytes, and None makes the tests leave out their byte
// comparisons.
enum class Sink { None, Wav, Raw };

struct Backend {
    const char* name;
    // A plain function pointer, so the lambdas in the table below must not capture. The directory
    // comes in as an argument because it belongs to the fixture and does not exist yet when the
    // table is built.
    WaveOutConfig (*config)(const std::filesystem::path& dir);
    Sink sink;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, which
// would otherwise appear as raw bytes. It must stay in the namespace of Backend.
void PrintTo(const Backend& backend, std::ostream* os) {
    *os << backend.name;
}

// Both the device configuration and closeAndReadSink() get the path here, so the name written and
// the name read cannot drift apart.
std::filesystem::path sinkPath(const std::filesystem::path& dir, Sink sink) {
    return dir / (sink == Sink::Wav ? "out.wav" : "out.raw");
}

const Backend backends[] = {
    {"Null",
     [](const std::filesystem::path&) {
         return WaveOutConfig{"null", false, {}};
     },
     Sink::None},
    {"Capture",
     [](const std::filesystem::path& dir) {
         return WaveOutConfig{"capture:" + sinkPath(dir, Sink::Wav).string(), false, {}};
     },
     Sink::Wav},
    {"PacedCapture",
     [](const std::filesystem::path& dir) {
         return WaveOutConfig{"capture:" + sinkPath(dir, Sink::Wav).string(), true, {}};
     },
     Sink::Wav},
    {"AlsaNull",
     [](const std::filesystem::path&) {
         return WaveOutConfig{"alsa:null", false, {}};
     },
     Sink::None},
    {"AlsaFile",
     [](const std::filesystem::path& dir) {
         return WaveOutConfig{"alsa:" + alsaFilePcm(sinkPath(dir, Sink::Raw)), false, {}};
     },
     Sink::Raw},
};

// 5 ms at the test format.
constexpr size_t smallBuffer = 3840;

class WaveOutContract : public ::testing::TestWithParam<Backend> {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use hwo_
    // without checking the open again.
    void SetUp() override {
        ASSERT_EQ(
            waveOutOpen(&hwo_, 0, &format_, recorder_.callback(), GetParam().config(dir_.path())),
            MMSYSERR_NOERROR);
    }

    // Also runs after a failed assertion, when buffers may still be queued. The reset has to come
    // first, since a close with a queued buffer answers WAVERR_STILLPLAYING. A test that closed
    // the device itself has left hwo_ null and skips this.
    void TearDown() override {
        if (hwo_ != nullptr) {
            waveOutReset(hwo_);
            EXPECT_EQ(waveOutClose(hwo_), MMSYSERR_NOERROR);
        }
    }

    void queue(Buffers& buffers) {
        for (WaveHeader* h : buffers.all()) {
            ASSERT_EQ(waveOutPrepareHeader(hwo_, h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(hwo_, h), MMSYSERR_NOERROR);
        }
    }

    // The handle is cleared only after a successful close, so TearDown neither closes twice nor
    // forgets a device whose close failed.
    void close() {
        ASSERT_EQ(waveOutClose(hwo_), MMSYSERR_NOERROR);
        hwo_ = nullptr;
    }

    // Closes the device and returns what reached its sink.
    std::vector<uint8_t> closeAndReadSink() {
        // The close must precede the read: readCapture() compares the sizes in the header with the
        // length of the file, so the file has to be complete.
        close();
        const std::filesystem::path path = sinkPath(dir_.path(), GetParam().sink);
        return GetParam().sink == Sink::Wav ? readCapture(path, format_) : readFile(path);
    }

    bool records() const { return GetParam().sink != Sink::None; }

    // Every notification came with the header done and out of the queue.
    void expectAllReturnedDone() {
        // Looks at the flags saved on entry to each callback, not at the headers as they are now.
        // WHDR_PREPARED has to survive playback; other flag bits are masked off.
        for (uint32_t flags : recorder_.flags()) {
            EXPECT_EQ(flags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED),
                      WHDR_DONE | WHDR_PREPARED);
        }
    }

    TempDir dir_;
    // With the defaults a frame is 4 bytes and a second 768000 bytes, so the 3840 bytes of
    // smallBuffer are 960 frames or 5 ms.
    WaveFormat format_ = pcmFormat();
    // The callback holds a pointer to this recorder, so the device has to be closed before the
    // fixture is destroyed, as TearDown does.
    Recorder recorder_;
    HWAVEOUT hwo_ = nullptr;
};

TEST_P(WaveOutContract, ReturnsEveryBufferOnceInQueueOrder) {
    Buffers buffers(8, smallBuffer);
    queue(buffers);
    ASSERT_TRUE(recorder_.waitFor(buffers.size()));
    // Leaves time for a surplus notification to arrive; the comparison of the whole order below
    // would then fail on the duplicate.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder_.order(), buffers.all());
    expectAllReturnedDone();
    if (records()) {
        EXPECT_EQ(closeAndReadSink(), concatenate(buffers.all()));
    }
}

TEST_P(WaveOutContract, PauseHoldsEveryBufferUntilRestart) {
    // Pausing before anything is queued means no buffer can slip out ahead of the pause.
    ASSERT_EQ(waveOutPause(hwo_), MMSYSERR_NOERROR);
    Buffers buffers(4, smallBuffer);
    queue(buffers);
    // Longer than the 20 ms that the four buffers last, so even a back-end playing in real time
    // would have returned some if it ignored the pause.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(recorder_.count(), 0u);
    for (WaveHeader* h : buffers.all()) {
        EXPECT_EQ(h->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);
    }
    ASSERT_EQ(waveOutRestart(hwo_), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder_.waitFor(buffers.size()));
    EXPECT_EQ(recorder_.order(), buffers.all());
    if (records()) {
        EXPECT_EQ(closeAndReadSink(), concatenate(buffers.all()));
    }
}

TEST_P(WaveOutContract, PauseInMidStreamStopsReturnsAndLosesNothing) {
    // Each buffer lasts 20 ms here, 160 ms in all, so a paced device is still busy when the pause
    // follows the first return. A faster one may have returned more by then, which the test allows
    // for.
    Buffers buffers(8, 4 * smallBuffer);
    queue(buffers);
    ASSERT_TRUE(recorder_.waitFor(1));
    ASSERT_EQ(waveOutPause(hwo_), MMSYSERR_NOERROR);
    // Counted after the pause has returned, because buffers may still come back between the wait
    // and the pause. From here on the number must stand still.
    const size_t returnedBeforePause = recorder_.count();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(recorder_.count(), returnedBeforePause);
    ASSERT_EQ(waveOutRestart(hwo_), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder_.waitFor(buffers.size()));
    EXPECT_EQ(recorder_.order(), buffers.all());
    if (records()) {
        EXPECT_EQ(closeAndReadSink(), concatenate(buffers.all()));
    }
}

TEST_P(WaveOutContract, ResetHandsBackEveryQueuedBufferMarkedDone) {
    // With the device paused from the start nothing is played, so the sink must be empty at the
    // end and the reset alone accounts for the notifications.
    ASSERT_EQ(waveOutPause(hwo_), MMSYSERR_NOERROR);
    Buffers buffers(4, smallBuffer);
    queue(buffers);
    ASSERT_EQ(waveOutReset(hwo_), MMSYSERR_NOERROR);
    // Already notified when the reset returns, without waiting.
    EXPECT_EQ(recorder_.order(), buffers.all());
    expectAllReturnedDone();
    for (WaveHeader* h : buffers.all()) {
        EXPECT_EQ(waveOutUnprepareHeader(hwo_, h), MMSYSERR_NOERROR);
    }
    if (records()) {
        EXPECT_TRUE(closeAndReadSink().empty());
    }
}

TEST_P(WaveOutContract, ResetWhilePlayingEndsCallbacksAndKeepsWhatPlayed) {
    // A quarter of a second each: a paced device is still on the first when the reset comes.
    Buffers buffers(4, format_.nAvgBytesPerSec / 4);
    queue(buffers);
    // Into the first, where a paced device has taken a part of it.
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(waveOutReset(hwo_), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder_.order(), buffers.all());
    expectAllReturnedDone();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder_.count(), buffers.size());
    if (records()) {
        const std::vector<uint8_t> played = closeAndReadSink();
        const std::vector<uint8_t> queued = concatenate(buffers.all());
        ASSERT_LE(played.size(), queued.size());
        EXPECT_EQ(played.size() % format_.nBlockAlign, 0u) << "a part of a frame was recorded";
        EXPECT_TRUE(std::equal(played.begin(), played.end(), queued.begin()));
    }
}

// A buffer may end on a part of a frame (a file's data cut short): it comes back, and what
// records holds its whole frames.
TEST_P(WaveOutContract, BuffersEndingInPartOfAFrameReturnAndPlayTheirWholeFrames) {
    Buffers buffers(3, smallBuffer + 2);
    queue(buffers);
    ASSERT_TRUE(recorder_.waitFor(buffers.size()));
    if (records()) {
        std::vector<uint8_t> expected;
        for (WaveHeader* h : buffers.all()) {
            expected.insert(expected.end(), h->lpData, h->lpData + smallBuffer);
        }
        EXPECT_EQ(closeAndReadSink(), expected);
    }
}

// The engine's cycle: each returned buffer is refilled with the next block and queued again.
TEST_P(WaveOutContract, RequeuedBuffersPlayAsOneStream) {
    constexpr uint32_t blocks = 24;
    Buffers buffers(4, smallBuffer);
    ASSERT_EQ(waveOutPause(hwo_), MMSYSERR_NOERROR);
    queue(buffers);
    ASSERT_EQ(waveOutRestart(hwo_), MMSYSERR_NOERROR);
    std::vector<uint8_t> expected = concatenate(buffers.all());
    // The constructor has filled the buffers with blocks 0 to 3, so the loop goes on with block 4
    // and queues 20 more, up to block 23.
    for (uint32_t block = uint32_t(buffers.size()); block < blocks; ++block) {
        WaveHeader* returned = recorder_.next();
        ASSERT_NE(returned, nullptr) << "no buffer came back for block " << block;
        const std::vector<WaveHeader*> all = buffers.all();
        const size_t i = size_t(std::find(all.begin(), all.end(), returned) - all.begin());
        ASSERT_LT(i, buffers.size());
        // Allowed only because the buffer has come back: fill() replaces the storage and repoints
        // lpData, which must not happen while the device still reads it.
        buffers.fill(i, block);
        const std::vector<uint8_t> bytes = Buffers::pattern(block, smallBuffer);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        // The header is still prepared from its first round, so preparing it again has to succeed
        // as well.
        ASSERT_EQ(waveOutPrepareHeader(hwo_, returned), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo_, returned), MMSYSERR_NOERROR);
    }
    // waitFor() counts from the start of the recording, including what next() has already taken,
    // hence all 24 and not the remaining four.
    ASSERT_TRUE(recorder_.waitFor(blocks));
    EXPECT_EQ(recorder_.count(), blocks);
    if (records()) {
        EXPECT_EQ(closeAndReadSink(), expected);
    }
}

// The engine watches the done flag, closes and frees the headers: a callback still running for
// the last buffer must have finished by the time the close returns.
TEST_P(WaveOutContract, CloseWaitsForACallbackStillRunning) {
    // Set before anything is queued, because the callback reads the delay without a lock.
    recorder_.slowDown(50ms);
    Buffers buffers(1, smallBuffer);
    queue(buffers);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls the flag instead of using waitFor(), which would return only once the callback had
    // recorded. The flag is set before the callback starts its 50 ms delay, so the close below
    // meets a callback in progress. The deadline keeps a back-end that never sets the flag from
    // hanging the test.
    while (!(buffers[0]->dwFlags & WHDR_DONE) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(buffers[0]->dwFlags & WHDR_DONE);
    close();
    EXPECT_FALSE(recorder_.busy());
    EXPECT_EQ(recorder_.count(), 1u);
}

TEST_P(WaveOutContract, QueuedBuffersAreProtected) {
    Buffers buffers(2, smallBuffer);
    EXPECT_EQ(waveOutWrite(hwo_, buffers[0]), WAVERR_UNPREPARED);
    // The pause keeps the buffer in the queue, so the three WAVERR_STILLPLAYING answers below do
    // not depend on timing.
    ASSERT_EQ(waveOutPause(hwo_), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(hwo_, buffers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(hwo_, buffers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(hwo_, buffers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(hwo_, buffers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(hwo_), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(hwo_), MMSYSERR_NOERROR);
    // One notification shows that the refused second write did not queue the buffer again.
    EXPECT_EQ(recorder_.count(), 1u);
    EXPECT_EQ(waveOutUnprepareHeader(hwo_, buffers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(buffers[0]->dwFlags & WHDR_PREPARED, 0u);
    // close() clears hwo_, so the old value is kept to check that a closed handle is refused.
    const HWAVEOUT closed = hwo_;
    close();
    EXPECT_EQ(waveOutPrepareHeader(closed, buffers[1]), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(closed, buffers[1]), MMSYSERR_INVALHANDLE);
}

// The back-end name becomes the suffix of the test name, so names in the table must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Backends, WaveOutContract, ::testing::ValuesIn(backends),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvel::test
