#pragma once
// A headless owner for the playback engine: records what the engine shows and runs what it
// posts in order, the way the main window's loop does.

#include "engine/EngineHost.h"
#include "engine/PlaybackEngine.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

class ScriptedHost : public EngineHost {
public:
    void Log(const std::string& line) override { log.push_back(line); }
    void MessageBox(const std::string& text, const std::string& caption) override {
        boxes.push_back(caption + ": " + text);
    }
    void Post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(task);
        posted.push_back(std::move(task));
        ready_.notify_one();
    }
    void EndOfTrack() override { ++endOfTrack; }
    void SetPositionText(const std::string& text) override { position = text; }
    void SampleRateChanged(int rate) override { rateChanges.push_back(rate); }
    void PlaybackStopped() override { ++playbackStopped; }

    // Runs posted tasks until `done` holds with nothing queued, or the timeout passes.
    // Returns whether `done` was reached. `done` is asked before each task, so that it sees
    // every state the engine passes through between tasks.
    template <class Done>
    bool Pump(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                const bool reached = done();
                if (queue_.empty() && reached) {
                    return true;
                }
                if (!ready_.wait_until(lock, until, [this] { return !queue_.empty(); })) {
                    return done();
                }
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    // Runs posted tasks for a while, whatever happens.
    void PumpFor(std::chrono::milliseconds duration) {
        Pump([] { return false; }, duration);
    }

    // Matches whole lines, starting at `from` itself; npos when there is none. To check order,
    // pass the earlier index plus 1, but test it for npos first: npos + 1 wraps to 0 and searches
    // from the start.
    size_t IndexOf(const std::string& line, size_t from = 0) const {
        for (size_t i = from; i < log.size(); ++i) {
            if (log[i] == line) {
                return i;
            }
        }
        return std::string::npos;
    }
    size_t Count(const std::string& line) const {
        size_t n = 0;
        for (const auto& l : log) {
            n += l == line;
        }
        return n;
    }

    std::vector<std::string> log;
    // Everything ever posted, guarded by the queue's mutex.
    std::vector<std::function<void()>> posted;
    std::vector<std::string> boxes;
    std::vector<int> rateChanges;
    std::string position;
    int endOfTrack = 0;
    int playbackStopped = 0;

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

} // namespace korvel::test
