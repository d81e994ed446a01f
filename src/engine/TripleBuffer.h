#pragma once
// Hands the newest of a series of values from one thread to another without a lock, so that
// the reader (the device's thread) never waits: three slots, one the writer fills, one the
// reader holds and one between them, swapped by one atomic exchange on each side.

#include <array>
#include <atomic>
#include <cstdint>

namespace korvel {

template <class T> class TripleBuffer {
public:
    // Writer's side: `value` becomes the newest.
    void Publish(const T& value) {
        slots_[back_] = value;
        back_ = middle_.exchange(uint8_t(back_ | kFresh), std::memory_order_acq_rel) & kSlot;
    }

    // Reader's side: the newest value published since the last take, or nullptr. It stays
    // valid and unchanged until the next take.
    const T* Take() {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) {
            return nullptr;
        }
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kSlot;
        return &slots_[front_];
    }

private:
    static constexpr uint8_t kSlot = 3;
    static constexpr uint8_t kFresh = 4;

    std::array<T, 3> slots_{};
    std::atomic<uint8_t> middle_{0};
    uint8_t back_ = 1;  // the writer's
    uint8_t front_ = 2; // the reader's
};

} // namespace korvel
