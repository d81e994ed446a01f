/*
 * Runs each device period through the equalizer in place, then the file append, then the output
 * fade. Process polls the mailbox only between crossfades, so a set-up published during one waits
 * until it is done. While a crossfade runs, both chains equalize the same input and fadeAt_
 * carries its progress from period to period. The clip totals are kept on the device's thread and
 * copied to atomics for the owner to read.
 */
#include "DeviceChain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace korvel {

namespace {

// At most 25 ms, or what KORVEL_PERIOD_MS asks for (to measure shorter periods).
double LongestPeriodMs() {
    const char* asked = std::getenv("KORVEL_PERIOD_MS");
    // Text that is not a number reads as 0 and, like a negative value, falls back to 25 ms.
    const double ms = asked != nullptr ? std::atof(asked) : 0.0;
    return ms > 0.0 ? ms : 25.0;
}

// A period of 16 to 24 ms in chain quanta of 128 units (shorter runs cost the chain about a
// tenth of its speed or more), the longest within LongestPeriodMs; 48 quanta divide every
// format's output block (144, 96, 288 or 192 of them).
int QuantaPerPeriod(int samplesPerSec) {
    // At 48000 Hz, 25 ms is 1200 units, or 9 whole quanta; 9 does not divide 48, so the loop steps
    // down to 8, which is 1024 units or 21.3 ms. It ends at 1 at the latest.
    int quanta = std::clamp(int(samplesPerSec * LongestPeriodMs() / 1000.0 / 128.0), 1, 48);
    while (48 % quanta != 0) {
        --quanta;
    }
    return quanta;
}

// A sample as the chain writes it: 16-bit, or the upper three bytes of a 32-bit value.
int32_t Load(const uint8_t* p, int bytes) {
    if (bytes == 3) {
        // The three bytes go to the top of the word so that the shift back down extends the sign:
        // FF FF FF gives -1.
        return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    }
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

void Store(uint8_t* p, int bytes, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    if (bytes == 3) {
        p[2] = uint8_t(v >> 16);
    }
}

int32_t Scaled(int32_t v, int bytes, float factor) {
    const int32_t limit = bytes == 3 ? (1 << 23) : (1 << 15);
    return std::clamp<int32_t>(int32_t(std::lrint(float(v) * factor)), -limit, limit - 1);
}

} // namespace

DeviceChain::DeviceChain(int samplesPerSec, int blockAlign, int channels, const OutputSetUp& first,
                         WavWriter& simultaneous)
    : samplesPerSec_(samplesPerSec), blockAlign_(blockAlign), channels_(channels),
      sampleBytes_(ChainQuantumBytes(blockAlign, channels) / 128 / (channels == 2 ? 2 : 1)),
      unitSamples_(channels == 2 ? 2 : 1),
      periodBytes_(PeriodBytesFor(samplesPerSec, blockAlign, channels)),
      fadeUnits_(std::max(1, samplesPerSec * kCrossfadeMs / 1000)), current_(first),
      nextPeriod_(periodBytes_), simultaneous_(simultaneous) {
    chain_.Adopt(first.chain);
}

size_t DeviceChain::PeriodBytesFor(int samplesPerSec, int blockAlign, int channels) {
    return size_t(ChainQuantumBytes(blockAlign, channels)) * size_t(QuantaPerPeriod(samplesPerSec));
}

ClipCount DeviceChain::Clips() const {
    // Two separate loads: the count and the peak may come from different periods.
    return {clipped_.load(std::memory_order_relaxed), peak_.load(std::memory_order_relaxed)};
}

void DeviceChain::TakeNewSetUp() {
    const OutputSetUp* setUp = mailbox_.Take();
    if (setUp == nullptr) {
        return;
    }
    // Compared with the file switch made equal, so a set-up that differs only in that switch is
    // adopted at once.
    OutputSetUp sounding = *setUp;
    sounding.simultaneousWrite = current_.simultaneousWrite;
    if (sounding == current_) {
        current_.simultaneousWrite = setUp->simultaneousWrite; // not heard: no crossfade
        return;
    }
    next_ = *setUp;
    nextChain_.Continue(chain_, setUp->chain);
    fading_ = true;
    fadeAt_ = 0;
}

double DeviceChain::Weight(int at) const {
    if (at >= fadeUnits_) {
        return 1.0;
    }
    // The half-unit offset makes the curve symmetric: the weights at unit k and at fadeUnits_ - 1
    // - k add up to one.
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (at + 0.5) / fadeUnits_);
}

void DeviceChain::Crossfade(uint8_t* period) const {
    const int units = int(periodBytes_) / (sampleBytes_ * unitSamples_);
    for (int u = 0; u < units; ++u) {
        const double w = Weight(fadeAt_ + u);
        for (int c = 0; c < unitSamples_; ++c) {
            const size_t at = size_t(u * unitSamples_ + c) * size_t(sampleBytes_);
            const int32_t from = Load(period + at, sampleBytes_);
            const int32_t to = Load(nextPeriod_.data() + at, sampleBytes_);
            // With a weight from 0 to 1 the result lies between the two samples, so it needs no
            // clamp.
            Store(period + at, sampleBytes_, int32_t(std::lrint(from + (to - from) * w)));
        }
    }
}

void DeviceChain::Fade(uint8_t* period, size_t valid, float from, float to) const {
    if (from == 1.0f && to == 1.0f) {
        return;
    }
    const size_t samples = valid / size_t(sampleBytes_);
    for (size_t i = 0; i < samples; ++i) {
        // fadeAt_ has not advanced yet, so the factor moves with the same weights as the
        // crossfade: from 1 to 0.5, it is 0.75 at weight 0.5.
        const float factor =
            from == to ? from : float(from + (to - from) * Weight(fadeAt_ + int(i) / unitSamples_));
        uint8_t* p = period + i * size_t(sampleBytes_);
        Store(p, sampleBytes_, Scaled(Load(p, sampleBytes_), sampleBytes_, factor));
    }
}

void DeviceChain::Process(uint8_t* period, size_t valid) {
    if (!fading_) {
        TakeNewSetUp();
    }
    const int bytes = int(periodBytes_);
    if (fading_) {
        // Copied first, because the old chain overwrites the period and the new one needs the same
        // input.
        std::memcpy(nextPeriod_.data(), period, periodBytes_);
        // No clip count for the outgoing chain, or a crossfaded period would be counted twice.
        chain_.EqualizeRun(period, bytes, blockAlign_, channels_, current_.switches, int(valid),
                           nullptr);
        nextChain_.EqualizeRun(nextPeriod_.data(), bytes, blockAlign_, channels_, next_.switches,
                               int(valid), &clips_);
        Crossfade(period);
    } else {
        chain_.EqualizeRun(period, bytes, blockAlign_, channels_, current_.switches, int(valid),
                           &clips_);
    }
    const OutputSetUp& heard = fading_ ? next_ : current_;
    if (heard.simultaneousWrite && valid >= 2) {
        simultaneous_.WriteWaveFile({}, period, WavAppend, int(valid / 2), channels_,
                                    samplesPerSec_);
    }
    // After the append, since it changes the period in place and the file must get the samples
    // unfaded.
    Fade(period, valid, current_.fade, heard.fade);
    if (fading_) {
        fadeAt_ += bytes / (sampleBytes_ * unitSamples_);
        // At 44100 Hz the crossfade is 661 units, so a period of 1024 completes it; shorter
        // periods may take several.
        if (fadeAt_ >= fadeUnits_) {
            // The swap keeps the memories the new chain has built up, so the next period continues
            // without a jump.
            std::swap(chain_, nextChain_);
            current_ = next_;
            fading_ = false;
        }
    }
    clipped_.store(clips_.clipped, std::memory_order_relaxed);
    peak_.store(clips_.peak, std::memory_order_relaxed);
}

} // namespace korvel
