#include "engine/TripleBuffer.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace korvel {
namespace {

// A value torn between two publications would hold two numbers.
struct Stamped {
    std::array<int64_t, 64> words{};
};

// The reader of a set-up never waits and never sees a half-written one: under ThreadSanitizer
// any unordered access between the slots' writer and reader is reported.
TEST(TripleBuffer, TheReaderTakesWholeValuesNewestLast) {
    TripleBuffer<Stamped> buffer;
    constexpr int64_t kLast = 200000;
    std::atomic<bool> done = false;
    int64_t taken = 0;
    int64_t seen = 0;
    std::thread reader([&] {
        for (;;) {
            const bool finished = done.load(std::memory_order_acquire);
            const Stamped* s = buffer.Take();
            if (s == nullptr) {
                if (finished) {
                    return; // everything was published before `done`
                }
                continue;
            }
            for (int64_t w : s->words) {
                ASSERT_EQ(w, s->words[0]);
            }
            ASSERT_GT(s->words[0], seen) << "values come newest last";
            seen = s->words[0];
            ++taken;
        }
    });
    Stamped value;
    for (int64_t n = 1; n <= kLast; ++n) {
        value.words.fill(n);
        buffer.Publish(value);
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(seen, kLast) << "the last value published is the last taken";
    EXPECT_GT(taken, 0);
    EXPECT_EQ(buffer.Take(), nullptr) << "a value is taken once";
}

} // namespace
} // namespace korvel
