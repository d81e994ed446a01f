#pragma once
// One open output device: the queue of written buffers and the thread that feeds them to the
// back-end in order, a period at a time through the caller's processing, marks each done once
// the back-end has taken all of it and notifies it. Commands change the shared state under the
// lock and wake the thread; pause, restart and reset then wait until the thread has taken them up.
// An output that goes away is opened again, at once and then at each interval, and plays on from
// where it stopped; one that stays away past the limit, or fails for good, hands every buffer
// back and refuses further writes, with a message naming it.

#include "WaveOut.h"
#include "WaveOutBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace korvel {

// How often and how long a device that went away is opened again.
struct ReopenPolicy {
    std::chrono::milliseconds interval{1000};
    std::chrono::milliseconds limit{10000};
};

class WaveOutDevice {
public:
    // lost: where the loss of the output, its return and the end of the attempts are told.
    // Periods split no frame of frameBytes but at a buffer's end, where a trailing part of a
    // frame goes to the back-end as the buffer has it.
    WaveOutDevice(std::unique_ptr<WaveOutBackend> backend, WaveOutNotify notify, LogSink lost = {},
                  ReopenPolicy policy = {}, WaveOutProcess process = {}, size_t frameBytes = 1);
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // Once the output has failed for good: MMSYSERR_NODRIVER (it went away) or MMSYSERR_ERROR,
    // with failure() saying why.
    MMRESULT write(WaveHeader* header);
    std::string failure();
    void pause();
    void restart();
    void reset();
    // WAVERR_STILLPLAYING while buffers are queued; otherwise the thread has ended and the result
    // is the back-end's.
    MMRESULT close(std::string* detail);

    uint32_t volume() const { return volume_; }
    const std::string& opened() const { return backend_->opened(); }
    void setVolume(uint32_t volume) { volume_ = volume; }
    // Bytes taken by the back-end less its delay, as the device's thread last saw them.
    uint64_t heard() const { return heard_.load(std::memory_order_relaxed); }
    // The back-end's underruns as of its last write: from any thread.
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

private:
    using Clock = std::chrono::steady_clock;
    // The output is away: since when, and the next attempt to reopen it.
    struct Outage {
        Clock::time_point since;
        Clock::time_point next;
    };

    void run();
    // The write found the output away or failed: reopen it at once unless it went away within
    // the last interval, else start the outage (or fail).
    void lose(std::unique_lock<std::mutex>& lock, Written written);
    // During an outage: true once the output is back; otherwise waits for the next attempt.
    bool reopened(std::unique_lock<std::mutex>& lock);
    bool reopen(std::unique_lock<std::mutex>& lock, std::string* why);
    void fail(std::unique_lock<std::mutex>& lock, MMRESULT code, std::string why);
    void tell(const std::string& line) const;
    void wake();
    void drainWake();
    void command(std::unique_lock<std::mutex>& lock);
    void deliver(std::unique_lock<std::mutex>& lock, std::span<WaveHeader* const> headers);
    void stopWorker();
    // The front buffer's next period, processed, into period_ behind the part of a frame the
    // last one left.
    void stage(std::unique_lock<std::mutex>& lock, WaveHeader* front);
    // What has been heard and the underruns, after each write.
    void noteHeard();

    std::unique_ptr<WaveOutBackend> backend_;
    WaveOutNotify notify_;
    LogSink lost_;
    ReopenPolicy policy_;
    std::atomic<uint32_t> volume_ = 0xFFFFFFFF;
    int wakeFd_;
    std::function<void(uint8_t* period, size_t valid, uintptr_t user)> process_;
    size_t periodBytes_;
    size_t frameBytes_;

    std::mutex mutex_;
    std::condition_variable taken_;
    std::deque<WaveHeader*> queue_;
    bool paused_ = false;       // as commanded
    bool outputPaused_ = false; // as the thread has applied it
    bool resetPending_ = false;
    bool closing_ = false;
    uint64_t commandSeq_ = 0; // commands issued
    uint64_t takenSeq_ = 0;   // commands the thread has taken up
    // The device thread's own: the bytes of the front buffer staged, the period on its way to
    // the back-end, its bytes and how many of them the back-end has taken; the bytes taken since
    // the device opened.
    size_t offset_ = 0;
    std::vector<uint8_t> period_;
    size_t staged_ = 0;
    size_t sent_ = 0;
    uint64_t written_ = 0;
    std::atomic<uint64_t> heard_ = 0;
    std::atomic<uint64_t> underruns_ = 0;
    std::optional<Outage> outage_;
    std::optional<Clock::time_point> lastLoss_;
    // Set once the output has failed for good.
    MMRESULT failureCode_ = MMSYSERR_NOERROR;
    std::string failure_;

    std::thread worker_;
};

} // namespace korvel
