#pragma once
// One open output device: the queue of written buffers and the thread that feeds them to the
// back-end in order, marks each done and notifies it. Commands change the shared state under the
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

namespace korvel {

class WaveOutDevice {
public:
    WaveOutDevice(std::unique_ptr<WaveOutBackend> backend, WaveOutNotify notify);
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

private:
    void run();
    void wake();
    void drainWake();
    void command(std::unique_lock<std::mutex>& lock);
    void deliver(std::unique_lock<std::mutex>& lock, std::span<WaveHeader* const> headers);
    void stopWorker();

    std::unique_ptr<WaveOutBackend> backend_;
    WaveOutNotify notify_;
    std::atomic<uint32_t> volume_ = 0xFFFFFFFF;
    int wakeFd_;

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
