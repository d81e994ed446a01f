#include "PacingClock.h"

#include <algorithm>

namespace korvel {

namespace {
constexpr unsigned __int128 nanosPerSecond = 1000000000;
}

PacingClock::PacingClock(uint32_t bytesPerSecond, uint32_t frameBytes, size_t periodBytes, Now now)
    : bytesPerSecond_(std::max(bytesPerSecond, 1u)), frameBytes_(std::max(frameBytes, 1u)),
      periodBytes_(periodBytes), now_(now) {}

uint64_t PacingClock::dueBytes(Clock::time_point now) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
    // The 128-bit product cannot overflow, however long the clock runs.
    return uint64_t((unsigned __int128)std::max<int64_t>(elapsed, 0) * bytesPerSecond_ /
                    nanosPerSecond);
}

size_t PacingClock::take(size_t wanted) {
    const Clock::time_point now = now_();
    if (!running_) {
        start_ = now;
        taken_ = 0;
        running_ = true;
        behind_ = false;
    }
    const uint64_t due = dueBytes(now);
    // A period goes once all of it is due, so a card fed so holds two periods: the one playing
    // and the one due; past that it has played out everything written.
    const bool behind = due > taken_ + 2 * periodBytes_;
    underruns_ += behind && !behind_ ? 1 : 0;
    behind_ = behind;
    size_t n = due > taken_ ? size_t(std::min<uint64_t>(due - taken_, wanted)) : 0;
    if (n < wanted) {
        n -= n % frameBytes_;
    }
    taken_ += n;
    return n;
}

std::chrono::nanoseconds PacingClock::until(size_t wanted) const {
    // Rounded up, so that the bytes are due when the wait ends.
    const unsigned __int128 target = taken_ + wanted;
    const auto due =
        start_ + std::chrono::nanoseconds(
                     int64_t((target * nanosPerSecond + bytesPerSecond_ - 1) / bytesPerSecond_));
    return std::max(due - now_(), Clock::duration::zero());
}

size_t PacingClock::ahead() const {
    if (!running_) {
        return 0;
    }
    const uint64_t due = dueBytes(now_());
    return taken_ > due ? size_t(taken_ - due) : 0;
}

} // namespace korvel
