#pragma once
// One open output device: the queue of written buffers and the thread that feeds them to the
// back-end in order, a period at a time through the caller's processing, marks each done once
// the back-end has taken all of it and notifies it. Commands change the shared state under the
// lock and wake the thread; pause, restart and reset then wait until the thread has taken them up.

#include "WaveOut.h"
#include "WaveOutBackend.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace korvel {

class WaveOutDevice {
public:
    using Process = std::function<void(uint8_t* period, size_t valid, uintptr_t user)>;

    // Periods split no frame of frameBytes but at a buffer's end, where a trailing part of a
    // frame goes to the back-end as the buffer has it.
    WaveOutDevice(std::unique_ptr<WaveOutBackend> backend, WaveOutNotify notify,
                  Process process = {}, size_t periodBytes = 4096, size_t frameBytes = 1);
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    MMRESULT write(WaveHeader* header);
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

private:
    void run();
    void wake();
    void drainWake();
    void command(std::unique_lock<std::mutex>& lock);
    void deliver(std::unique_lock<std::mutex>& lock, std::span<WaveHeader* const> headers);
    void stopWorker();
    // The front buffer's next period, processed, into period_ behind the part of a frame the
    // last one left.
    void stage(std::unique_lock<std::mutex>& lock, WaveHeader* front);
    void noteHeard();

    std::unique_ptr<WaveOutBackend> backend_;
    WaveOutNotify notify_;
    std::atomic<uint32_t> volume_ = 0xFFFFFFFF;
    int wakeFd_;
    Process process_;
    // Touched by the device's thread only: the period on its way to the back-end, its bytes and
    // how many of them the back-end has taken; and the bytes taken since the device opened.
    size_t periodBytes_;
    size_t frameBytes_;
    std::vector<uint8_t> period_;
    size_t offset_ = 0; // bytes of the front buffer staged
    size_t staged_ = 0;
    size_t sent_ = 0;
    uint64_t written_ = 0;
    std::atomic<uint64_t> heard_ = 0;

    std::mutex mutex_;
    std::condition_variable taken_;
    std::deque<WaveHeader*> queue_;
    bool paused_ = false;       // as commanded
    bool outputPaused_ = false; // as the thread has applied it
    bool resetPending_ = false;
    bool closing_ = false;
    uint64_t commandSeq_ = 0; // commands issued
    uint64_t takenSeq_ = 0;   // commands the thread has taken up

    std::thread worker_;
};

} // namespace korvel
