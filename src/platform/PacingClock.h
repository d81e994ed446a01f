#pragma once
// Lets bytes go at a fixed byte rate, as a sound card would consume them. The clock starts with
// the first take and restarts after a pause or a gap, so idle time earns no credit. A take that
// finds more than two periods due and not taken is an underrun: a card of two periods (the least
// a sound card holds) fed at these moments would have played out everything written.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace korvel {

class PacingClock {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    // Bytes go in whole frames of frameBytes; the writer hands periodBytes at a time.
    PacingClock(uint32_t bytesPerSecond, uint32_t frameBytes, size_t periodBytes,
                Now now = Clock::now);

    // How many of `wanted` bytes may go now; they count as gone. Whole frames, unless all of
    // `wanted` may go (a buffer may end on a part of a frame).
    size_t take(size_t wanted);
    // After a take: how long until `wanted` more bytes may go.
    std::chrono::nanoseconds until(size_t wanted) const;
    void restart() { running_ = false; }
    // Bytes taken before they were due: what a sound card would still hold.
    size_t ahead() const;
    // Times the stream went silent since it was made: each stretch behind counts once.
    uint64_t underruns() const { return underruns_; }

private:
    uint64_t dueBytes(Clock::time_point now) const;

    uint32_t bytesPerSecond_;
    uint32_t frameBytes_;
    size_t periodBytes_;
    Now now_;
    Clock::time_point start_;
    uint64_t taken_ = 0;
    bool running_ = false;
    bool behind_ = false;
    uint64_t underruns_ = 0;
};

} // namespace korvel
