// The pacing clock's underrun count, on a clock the test moves: a writer hands periods as a
// device's thread does, with delays of its choosing before some of them.

#include "platform/PacingClock.h"

#include <gtest/gtest.h>
#include <vector>

namespace korvel::test {
namespace {

using namespace std::chrono_literals;

PacingClock::Clock::time_point fakeNow;

PacingClock::Clock::time_point readFakeNow() {
    return fakeNow;
}

// 1000 bytes a second: a byte is a millisecond, and a period of 10 bytes 10 ms.
constexpr size_t kPeriod = 10;

// Hands one period after each delay (in ms), waiting for the clock as the device's thread does:
// takes what may go, then waits until the rest may, waking 3 ms late. A negative delay stands
// for a pause (the clock restarts) followed by that long idle.
uint64_t underrunsAfter(const std::vector<int>& delays) {
    fakeNow = {};
    PacingClock clock(1000, 1, kPeriod, readFakeNow);
    for (int delay : delays) {
        if (delay < 0) {
            clock.restart();
        }
        fakeNow += std::chrono::milliseconds(delay < 0 ? -delay : delay);
        size_t left = kPeriod;
        while (left > 0) {
            left -= clock.take(left);
            if (left > 0) {
                fakeNow += clock.until(left) + 3ms;
            }
        }
    }
    return clock.underruns();
}

TEST(PacingClock, CountsEachStretchOfPeriodsHandedAfterTheLastOnePlayedOut) {
    const std::vector<int> onTime(20, 0);
    std::vector<int> withinTheSecondPeriod = onTime;
    withinTheSecondPeriod[5] = 16;
    std::vector<int> oneStall = onTime;
    oneStall[5] = 25;
    std::vector<int> twoStalls = oneStall;
    twoStalls[12] = 30;
    std::vector<int> longStall = onTime;
    longStall[5] = 80; // caught up over the next periods: still one silence
    std::vector<int> idleAfterPause = onTime;
    idleAfterPause[8] = -500;
    const struct {
        const char* name;
        const std::vector<int>& delays;
        uint64_t underruns;
    } cases[] = {
        {"on time", onTime, 0},
        {"late, but within the second period the card holds", withinTheSecondPeriod, 0},
        {"one stall", oneStall, 1},
        {"two stalls apart", twoStalls, 2},
        {"a stall of several periods", longStall, 1},
        {"idle after a pause", idleAfterPause, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(underrunsAfter(c.delays), c.underruns) << c.name;
    }
}

} // namespace
} // namespace korvel::test
