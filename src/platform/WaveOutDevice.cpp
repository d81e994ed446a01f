/*
 * Plays queued headers on one worker thread. Callers change the queue and flags under mutex_ and
 * wake the thread through an eventfd; run() copies the front buffer period by period, lets the
 * process hook change it, feeds the back-end and returns the header through deliver(). Pause,
 * restart and reset take a sequence number and wait until the thread has acknowledged it. A lost
 * output is retried at intervals until it returns or the limit passes, which fails the device for
 * good. The lock is dropped around callbacks, processing, reopening and waiting, so state must be
 * read afresh after those.
 */
#include "WaveOutDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace korvel {

// period_ has room for one frame beyond a period, for the part of a frame carried over from the
// period before. Both sizes are raised to at least 1, since run() divides by the frame size and
// needs each period to make progress.
WaveOutDevice::WaveOutDevice(std::unique_ptr<WaveOutBackend> backend, WaveOutNotify notify,
                             LogSink lost, ReopenPolicy policy, WaveOutProcess process,
                             size_t frameBytes)
    : backend_(std::move(backend)), notify_(std::move(notify)), lost_(std::move(lost)),
      policy_(policy), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      process_(std::move(process.run)), periodBytes_(std::max<size_t>(process.periodBytes, 1)),
      frameBytes_(std::max<size_t>(frameBytes, 1)), period_(periodBytes_ + frameBytes_) {
    if (wakeFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    try {
        worker_ = std::thread([this] { run(); });
    } catch (...) {
        ::close(wakeFd_);
        throw;
    }
}

// The thread is joined first because it polls and reads the descriptor.
WaveOutDevice::~WaveOutDevice() {
    stopWorker();
    ::close(wakeFd_);
}

void WaveOutDevice::wake() {
    const uint64_t one = 1;
    // The counter cannot overflow before the thread drains it; a full counter still wakes.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// One read sets the counter back to zero however many wakes came in; being non-blocking, it
// returns at once when there were none.
void WaveOutDevice::drainWake() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

MMRESULT WaveOutDevice::write(WaveHeader* header) {
    std::lock_guard lock(mutex_);
    if (failureCode_ != MMSYSERR_NOERROR) {
        return failureCode_;
    }
    if (header->dwFlags & WHDR_INQUEUE) {
        return WAVERR_STILLPLAYING;
    }
    // Both flags change in one store, so a reader without the lock does not see the header as
    // neither queued nor done.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back(header);
    wake();
    return MMSYSERR_NOERROR;
}

std::string WaveOutDevice::failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

// Called with the lock held, after the state was changed; the wait releases it. With callers
// waiting for 5 and 6, a thread that acknowledges 6 frees both.
void WaveOutDevice::command(std::unique_lock<std::mutex>& lock) {
    const uint64_t seq = ++commandSeq_;
    wake();
    // From the notify callback the thread is this one; it takes the command up after returning.
    if (std::this_thread::get_id() != worker_.get_id()) {
        taken_.wait(lock, [&] { return takenSeq_ >= seq; });
    }
}

void WaveOutDevice::pause() {
    std::unique_lock lock(mutex_);
    paused_ = true;
    command(lock);
}

void WaveOutDevice::restart() {
    std::unique_lock lock(mutex_);
    paused_ = false;
    command(lock);
}

void WaveOutDevice::reset() {
    std::unique_lock lock(mutex_);
    resetPending_ = true;
    command(lock);
}

MMRESULT WaveOutDevice::close(std::string* detail) {
    bool drain = false;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            return WAVERR_STILLPLAYING;
        }
        // A running device plays out what the back-end still holds; a paused one drops it, as it
        // would not finish.
        drain = !paused_;
    }
    // Once the thread is joined, this thread may call the back-end.
    stopWorker();
    backend_->stop(drain);
    return backend_->finish(detail);
}

// May be called twice: after close() has joined the thread, the destructor's call finds nothing to
// join.
void WaveOutDevice::stopWorker() {
    if (!worker_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        wake();
    }
    worker_.join();
}

// Headers must be off the queue already, and the span must not point into it, since a callback may
// queue more. All are marked done before the first callback, so a callback can write its own
// header again.
void WaveOutDevice::deliver(std::unique_lock<std::mutex>& lock,
                            std::span<WaveHeader* const> headers) {
    for (WaveHeader* h : headers) {
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    }
    if (!notify_) {
        return;
    }
    // Unlocked, so that a callback may write; pause, reset and close wait until it returns.
    lock.unlock();
    for (WaveHeader* h : headers) {
        notify_(h);
    }
    lock.lock();
}

namespace {

std::string durationText(std::chrono::milliseconds d) {
    return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " s"
                                 : std::to_string(d.count()) + " ms";
}

} // namespace

void WaveOutDevice::tell(const std::string& line) const {
    if (lost_) {
        lost_(line);
    }
}

// The code is stored before the buffers go back, so a callback that writes gets the error instead
// of queueing into a dead device.
void WaveOutDevice::fail(std::unique_lock<std::mutex>& lock, MMRESULT code, std::string why) {
    failureCode_ = code;
    failure_ = std::move(why);
    outage_.reset();
    tell(failure_);
    offset_ = 0;
    staged_ = sent_ = 0;
    const std::vector<WaveHeader*> returned(queue_.begin(), queue_.end());
    queue_.clear();
    deliver(lock, returned);
}

void WaveOutDevice::lose(std::unique_lock<std::mutex>& lock, Written written) {
    if (written.output == Written::Output::Failed) {
        fail(lock, MMSYSERR_ERROR, written.why + "; playback stopped.");
        return;
    }
    const Clock::time_point now = Clock::now();
    // A device lost again within an interval waits for the next attempt: a PCM that opens but
    // fails at once is tried once an interval, not in a loop.
    const bool again = lastLoss_ && now - *lastLoss_ < policy_.interval;
    lastLoss_ = now;
    std::string why;
    if (!again && reopen(lock, &why)) {
        return;
    }
    outage_ = Outage{now, now + policy_.interval};
    tell(written.why + "; reopening it every " + durationText(policy_.interval) + " for up to " +
         durationText(policy_.limit) + ".");
}

bool WaveOutDevice::reopen(std::unique_lock<std::mutex>& lock, std::string* why) {
    // Unlocked: only this thread touches the back-end, and opening may take a while.
    lock.unlock();
    const bool back = backend_->reopen(why);
    lock.lock();
    return back;
}

// Takes one step of an outage and returns true once the output is back. Before the next attempt is
// due it sleeps, but a wake ends the sleep early so that run() can serve commands.
bool WaveOutDevice::reopened(std::unique_lock<std::mutex>& lock) {
    const Clock::time_point now = Clock::now();
    if (now < outage_->next) {
        lock.unlock();
        waitReadable(wakeFd_, outage_->next - now);
        lock.lock();
        return false;
    }
    std::string why;
    if (reopen(lock, &why)) {
        const auto away =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - outage_->since);
        tell(backend_->name() + " is back after " + std::to_string(away.count()) +
             " ms; playing on.");
        outage_.reset();
        return true;
    }
    // Checked after a failed attempt, so the output gets one more try at or past the limit before
    // the device is given up.
    if (now - outage_->since >= policy_.limit) {
        fail(lock, MMSYSERR_NODRIVER,
             backend_->name() + " did not come back within " + durationText(policy_.limit) + " (" +
                 why + "); playback stopped.");
        return false;
    }
    outage_->next = now + policy_.interval;
    return false;
}

// The delay is capped at the bytes written: 4096 written with a delay of 5000 gives 0 heard
// instead of wrapping round.
void WaveOutDevice::noteHeard() {
    heard_.store(written_ - std::min<uint64_t>(backend_->delay(), written_),
                 std::memory_order_relaxed);
    underruns_.store(backend_->underruns(), std::memory_order_relaxed);
}

// Moves the unsent rest to the front and appends the next period. With 6-byte frames and 4096-byte
// periods, 4092 bytes go out first; the 4 left over plus the next 4096 make 4100.
void WaveOutDevice::stage(std::unique_lock<std::mutex>& lock, WaveHeader* front) {
    const size_t carry = staged_ - sent_;
    std::memmove(period_.data(), period_.data() + sent_, carry);
    uint8_t* const period = period_.data() + carry;
    const size_t n = std::min(periodBytes_, size_t(front->dwBufferLength) - offset_);
    std::memcpy(period, front->lpData + offset_, n);
    offset_ += n;
    staged_ = carry + n;
    sent_ = 0;
    // The hook gets just the new bytes, as the carried ones have been through it. The zeros after
    // them are not counted in staged_ and so are not played.
    if (process_ && n > 0) {
        std::memset(period + n, 0, periodBytes_ - n);
        const uintptr_t user = front->dwUser;
        // Unlocked: only this thread takes buffers off the queue, and commands wait for it.
        lock.unlock();
        process_(period, n, user);
        lock.lock();
    }
}

// Each pass takes one step and starts again from the top, so that closing and commands are seen
// between steps.
void WaveOutDevice::run() {
    std::unique_lock lock(mutex_);
    bool fed = false; // bytes were taken since the output last ran dry
    for (;;) {
        // Drained before the state is read: a wake that comes later leaves the descriptor
        // readable, and the next wait returns at once.
        drainWake();
        if (closing_) {
            return;
        }
        const uint64_t seq = commandSeq_;
        if (resetPending_) {
            resetPending_ = false;
            // With nothing queued and the output running, the tail is what a sound card would
            // already have played before returning the last buffer.
            backend_->stop(queue_.empty() && !paused_);
            offset_ = 0;
            staged_ = sent_ = 0;
            noteHeard();
            fed = false;
            const std::vector<WaveHeader*> returned(queue_.begin(), queue_.end());
            queue_.clear();
            deliver(lock, returned);
            continue; // commands may have come in while the callbacks ran
        }
        if (outputPaused_ != paused_) {
            outputPaused_ = paused_;
            if (outputPaused_) {
                backend_->pause();
            } else {
                backend_->resume();
            }
        }
        // A reset gets here in the pass after its callbacks, so its caller returns once they have
        // run. A pause is acknowledged after the back-end was told.
        if (takenSeq_ != seq) {
            takenSeq_ = seq;
            taken_.notify_all();
        }
        if (outputPaused_ || queue_.empty()) {
            if (!outputPaused_ && fed) {
                backend_->starve();
                fed = false;
            }
            lock.unlock();
            waitReadable(wakeFd_, std::chrono::nanoseconds(-1));
            lock.lock();
            continue;
        }
        // Attempts are made just while something is queued and the device is not paused.
        if (outage_ && !reopened(lock)) {
            continue;
        }
        WaveHeader* const front = queue_.front();
        // True once the whole buffer is staged, and at once for an empty buffer, which is returned
        // without a write.
        const bool last = offset_ == front->dwBufferLength;
        if (!last && staged_ - sent_ < frameBytes_) {
            stage(lock, front);
            continue; // commands may have come in while it was processed
        }
        const size_t left = staged_ - sent_;
        // An incomplete frame waits for the next period, except at the buffer's end, where nothing
        // of this buffer can complete it.
        const size_t whole = last ? left : left - left % frameBytes_;
        const Written written =
            whole > 0 ? backend_->write(period_.data() + sent_, whole) : Written::playing(0);
        // Counted before a loss is handled, so that after a reopen playback goes on with the first
        // byte not taken.
        sent_ += written.bytes;
        written_ += written.bytes;
        noteHeard();
        fed = fed || written.bytes > 0;
        if (written.output != Written::Output::Playing) {
            lose(lock, written);
            noteHeard();
            continue;
        }
        // The buffer comes back when the back-end has taken its last byte, which may be before it
        // is heard.
        if (last && sent_ == staged_) {
            queue_.pop_front();
            offset_ = 0;
            staged_ = sent_ = 0;
            deliver(lock, {&front, 1});
            continue;
        }
        if (written.bytes == whole) {
            continue;
        }
        // Unlocked so that callers can queue and command meanwhile; their wake ends the wait.
        lock.unlock();
        backend_->wait(wakeFd_, whole - written.bytes);
        lock.lock();
        noteHeard();
    }
}

} // namespace korvel
