#pragma once
// The equalizer chain of the device that plays. On the device's thread, period by period just
// before the back-end takes the bytes, it equalizes them with the newest set-up its owner has
// published, appends them to the simultaneous-write file and applies the output fade. A new
// set-up is crossfaded in, so that no change lands as a click: the old and the new chain run
// side by side for kCrossfadeMs, the new one from the memories the old one has reached, and
// their outputs are weighed by a raised cosine whose two weights add up to one.

#include "TripleBuffer.h"
#include "WavWriter.h"
#include "eq/EqualizerChain.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel {

// What the playing chain runs by, as the owner publishes it.
struct OutputSetUp {
    ChainSetUp chain;
    TestFlowSwitches switches;
    bool simultaneousWrite = false;
    // The sleep timer's fade-out, 1 to 0; the simultaneous-write file does not hear it.
    float fade = 1.0f;

    bool operator==(const OutputSetUp&) const = default;
};

class DeviceChain {
public:
    static constexpr int kCrossfadeMs = 15;

    // Starts from zeroed memories with `first`. `simultaneous` is appended to from the device's
    // thread while that is on.
    DeviceChain(int samplesPerSec, int blockAlign, int channels, const OutputSetUp& first,
                WavWriter& simultaneous);

    // Whole chain quanta of 16 to 24 ms (shorter where KORVEL_PERIOD_MS asks), dividing an
    // output block.
    static size_t PeriodBytesFor(int samplesPerSec, int blockAlign, int channels);
    size_t PeriodBytes() const { return periodBytes_; }

    // The owner's thread: the set-up the next periods move to.
    void Publish(const OutputSetUp& setUp) { mailbox_.Publish(setUp); }
    // The owner's thread: what the clip has changed so far.
    ClipCount Clips() const;

    // The device's thread: one period in place; PeriodBytes() bytes, of which `valid` are audio
    // (the rest zeros past a track's end).
    void Process(uint8_t* period, size_t valid);

private:
    void TakeNewSetUp();
    // The new chain's weight at unit `at` of the crossfade.
    double Weight(int at) const;
    // The crossfade from `period` (the old chain's output) to nextPeriod_, into period.
    void Crossfade(uint8_t* period) const;
    // The output fade over the valid samples, moving from `from` to `to` with the crossfade.
    void Fade(uint8_t* period, size_t valid, float from, float to) const;

    int samplesPerSec_;
    int blockAlign_;
    int channels_;
    int sampleBytes_;
    int unitSamples_;
    size_t periodBytes_;
    int fadeUnits_;

    OutputSetUp current_;
    OutputSetUp next_;
    bool fading_ = false;
    int fadeAt_ = 0; // units of the crossfade done
    EqualizerChain chain_;
    EqualizerChain nextChain_;
    std::vector<uint8_t> nextPeriod_;
    WavWriter& simultaneous_;
    TripleBuffer<OutputSetUp> mailbox_;

    ClipCount clips_; // the device's thread's
    std::atomic<int64_t> clipped_{0};
    std::atomic<float> peak_{0.0f};
};

} // namespace korvel
