/*
 * Discards the samples and lets one PacingClock decide how many bytes count as played; write, wait
 * and delay all answer from it.
 */
#pragma once
// Plays silently at the real-time rate, so a machine without a sound card still plays at speed.

#include "PacingClock.h"
#include "WaveOutBackend.h"

namespace korvel {

class NullBackend : public WaveOutBackend {
public:
    NullBackend(const WaveFormat& format, size_t periodBytes)
        : clock_(format.nAvgBytesPerSec, format.nBlockAlign, periodBytes) {
        opened_ = "null output, " + std::to_string(format.nSamplesPerSec) + " Hz";
        name_ = "the null output";
    }

    Written write(const uint8_t*, size_t size) override {
        // The first write after a restart takes 0 bytes, as none are due yet; 10 ms later, at
        // 176400 bytes per second, up to 1764 may go.
        return Written::playing(clock_.take(size));
    }
    void wait(int wakeFd, size_t wanted) override { waitReadable(wakeFd, clock_.until(wanted)); }
    void resume() override { clock_.restart(); }
    // The next take starts the clock anew, so the gap is not counted as an underrun; the total so
    // far stays.
    void starve() override { clock_.restart(); }
    void stop(bool) override { clock_.restart(); }
    MMRESULT finish(std::string*) override { return MMSYSERR_NOERROR; }
    size_t delay() override { return clock_.ahead(); }
    uint64_t underruns() const override { return clock_.underruns(); }

private:
    PacingClock clock_;
};

} // namespace korvel
