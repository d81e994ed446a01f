/*
 * Filters interleaved PCM in place: samples are read into floats, run through the band sections,
 * scaled by the volume and written back at their own width. Normal mode splits the bands into a
 * weighted parallel stage and a series stage; the test flow ignores their types and runs three
 * series groups of three, with optional steps between them. Filter memories carry over from one
 * run to the next, so runs must come in signal order. The set-up is only read while samples are
 * processed.
 */
#include "EqualizerChain.h"

#include "ChainKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace korvel {

namespace {

// Samples in a full 16-bit block, 36864. A 24-bit block has fewer, 24576, so buffers of this size
// hold either.
constexpr int kMaxUnits = kEqualizerBlockBytes / 2;
// Samples are copied between the block and vectors as they lie in memory.
static_assert(std::endian::native == std::endian::little);
// The stages take units in multiples of 128: 16-bit stereo, 24-bit stereo and mono.
static_assert(kEqualizerBlockBytes / 4 % 128 == 0 && kEqualizerBlockBytes / 6 % 128 == 0 &&
              kEqualizerBlockBytes / 3 % 128 == 0 && kEqualizerBlockBytes / 2 % 128 == 0);

// A parallel band whose numerator and output memory are zero gives +-0 for any input, and
// keeps doing so: it adds nothing, and running it only moves its last two inputs into its memory.
bool OutputsOnlyZero(const BandCoefficients& c, const std::array<BiquadState, 2>& state,
                     int channels) {
    // The input memory need not be zero, because the zero numerator cancels it. Output memory left
    // in one channel is enough to keep the band running in both.
    bool zero = c.num[0] == 0.0f && c.num[1] == 0.0f && c.num[2] == 0.0f;
    for (int ch = 0; ch < channels; ++ch) {
        zero = zero && state[ch].y1 == 0.0f && state[ch].y2 == 0.0f;
    }
    return zero;
}

} // namespace

EqualizerChain::EqualizerChain() : work_(kMaxUnits), mixInput_(kMaxUnits) {}

BandStage StageOf(int ftype) {
    return IsSeriesType(ftype)     ? BandStage::Series
           : ftype == FT_LR2MIXBPF ? BandStage::MidFed
                                   : BandStage::Parallel;
}

// 16-bit stereo (nBlockAlign 4) gives 128 * 2 * 2 = 512 bytes and 24-bit stereo (nBlockAlign 6)
// gives 768. The width and channel rules must match those in EqualizeRun.
int ChainQuantumBytes(int nBlockAlign, int nChannels) {
    const int bits = nChannels != 0 ? nBlockAlign / nChannels * 8 : 0;
    return 128 * (nChannels == 2 ? 2 : 1) * (bits == 24 ? 3 : 2);
}

void EqualizerChain::SetVolume(int gainAdj) {
    // The volume is kept as given and only the factor is limited: 300 stays 300 here but acts as
    // 200 dB.
    setUp_.gain_adj = gainAdj;
    setUp_.volumeFactor = static_cast<float>(
        std::pow(10.0, 0.05 * std::clamp(gainAdj, -kLevelLimitDb, kLevelLimitDb)));
}

void EqualizerChain::Continue(const EqualizerChain& from, const ChainSetUp& setUp) {
    // Only the memories and the set-up are taken over; the sample buffers hold nothing that
    // outlasts a run.
    memory_ = from.memory_;
    setUp_ = setUp;
}

// For a series band the mix factor is only a switch: zero takes it out, and any other value is not
// passed on to the stage as a weight.
bool EqualizerChain::RunsInSeries(int band) const {
    return setUp_.stage[band] == BandStage::Series && setUp_.mixFactor[band] != 0.0f &&
           !setUp_.coefficients[band].bypassed;
}

void EqualizerChain::ResetEqualizerStates() {
    memory_ = {};
}

void EqualizerChain::EqualizeRun(uint8_t* run, int runBytes, int nBlockAlign, int nChannels,
                                 const TestFlowSwitches& switches, int validBytes,
                                 ClipCount* clips) {
    // A header with no channels gives width 0 (processed as 16 bits) rather than a division by 0.
    int bits = nChannels != 0 ? nBlockAlign / nChannels * 8 : 0;
    int channels = nChannels == 2 ? 2 : 1;
    // From here on lengths count samples, not bytes: 768 bytes of 24-bit stereo are 256 samples,
    // or 128 units.
    if (bits == 24) {
        Run<3>(run, runBytes / 3, channels, switches, validBytes / 3, clips);
    } else {
        Run<2>(run, runBytes / 2, channels, switches, validBytes / 2, clips);
    }
}

template <int Bytes>
void EqualizerChain::Run(uint8_t* block, int count, int channels, const TestFlowSwitches& sw,
                         int valid, ClipCount* clips) {
    const int units = count / channels;
    float* t = work_.data();
    chain::StageBand stage[kBandCount];

    if (!sw.testFlow) {
        // Sections the chain does not run keep zero memories.
        for (int i = 0; i < kBandCount; ++i) {
            // The test flow keeps its memory in seriesState for bands of any type, so this also
            // clears what it left in bands that do not run in series here.
            for (int c = 0; c < channels; ++c) {
                if (setUp_.stage[i] == BandStage::Series || setUp_.coefficients[i].bypassed) {
                    memory_[i].parallelState[c] = {};
                }
                if (!RunsInSeries(i)) {
                    memory_[i].seriesState[c] = {};
                }
            }
        }
        int n = 0;
        int idle[kBandCount];
        int idleCount = 0;
        for (int i = 0; i < kBandCount; ++i) {
            if (setUp_.stage[i] == BandStage::Series || setUp_.coefficients[i].bypassed) {
                continue;
            }
            if (OutputsOnlyZero(setUp_.coefficients[i], memory_[i].parallelState, channels)) {
                idle[idleCount++] = i;
            } else {
                // A parallel band at mix factor 0 is still listed, unlike a series band, which
                // RunsInSeries drops.
                stage[n++] = {&setUp_.coefficients[i], &memory_[i].parallelState,
                              setUp_.mixFactor[i], setUp_.stage[i] == BandStage::MidFed};
            }
        }
        chain::StageBand series[kBandCount];
        int m = 0;
        for (int i = 0; i < kBandCount; ++i) {
            if (RunsInSeries(i)) {
                series[m++] = {&setUp_.coefficients[i], &memory_[i].seriesState};
            }
        }
        // Then every 16-bit sample comes out as it went in, and the clip changes none.
        const bool unchanged = Bytes == 2 && n == 0 && m == 0 && setUp_.volumeFactor == 1.0f;
        if (!unchanged) {
            chain::ReadSamples(block, Bytes, count, t);
        }
        // The last two units' input, which the idle bands keep as their memory.
        float lastInput[2][2];
        // Taken before the stages run, since they overwrite t. In the unchanged case t was not
        // filled, so the samples are put together from the block, low byte first: 0x34, 0x12 gives
        // 4660. With 128 stereo units the four indices are 252 to 255.
        for (int k = 0; k < 2; ++k) {
            for (int c = 0; c < channels; ++c) {
                const int i = (units - 2 + k) * channels + c;
                lastInput[k][c] =
                    unchanged ? static_cast<int16_t>(block[2 * i] | block[2 * i + 1] << 8) : t[i];
            }
        }
        if (unchanged) {
            if (clips) {
                chain::AddPeak16(block, std::clamp(valid, 0, count), clips);
            }
        } else {
            chain::RunStages(stage, n, series, m, t, units, channels);
            chain::FinishSamples(block, Bytes, count, t, setUp_.volumeFactor, valid, clips);
        }
        // Brings the memory of the idle bands to where running them would have left it, so that a
        // band given new coefficients later goes on from the real signal.
        for (int q = 0; q < idleCount; ++q) {
            const int i = idle[q];
            const bool midFed = channels == 2 && setUp_.stage[i] == BandStage::MidFed;
            for (int c = 0; c < channels; ++c) {
                float x[2];
                for (int k = 0; k < 2; ++k) {
                    // With L = 100 and R = 300 both channels' memories get 200. Mono has no second
                    // channel to average, so it takes the sample itself.
                    x[k] = midFed ? (lastInput[k][0] + lastInput[k][1]) * 0.5f : lastInput[k][c];
                }
                BiquadState& s = memory_[i].parallelState[c];
                s.x2 = x[0];
                s.x0 = s.x1 = x[1];
                s.y0 = s.y1;
            }
        }
        return;
    }

    chain::ReadSamples(block, Bytes, count, t);

    // Test flow: three groups of three bands in series, whatever their types.
    auto group = [&](int first) {
        int n = 0;
        for (int i = first; i < first + 3; ++i) {
            if (setUp_.mixFactor[i] != 0.0f && !setUp_.coefficients[i].bypassed) {
                // The groups use seriesState alone; the parallel memories stay as normal mode left
                // them.
                stage[n++] = {&setUp_.coefficients[i], &memory_[i].seriesState};
            } else {
                // A band that is switched off or bypassed starts again from zero memory when it
                // comes back.
                for (int c = 0; c < channels; ++c) {
                    memory_[i].seriesState[c] = {};
                }
            }
        }
        chain::RunSeriesStage(stage, n, t, units, channels);
    };
    float* w = mixInput_.data();
    group(0);
    // With both switches on, the absolute value wins and nothing is squared.
    if (sw.absoluteInput) {
        for (int i = 0; i < count; ++i) {
            t[i] = std::fabs(t[i]);
        }
    } else if (sw.squareInput) {
        for (int i = 0; i < count; ++i) {
            // The division keeps full scale at full scale: 32768 stays 32768, while 16384 becomes
            // 8192.
            t[i] = t[i] * t[i] * (1.0f / 32768.0f);
        }
    }
    // The group works in place, so its input has to be saved first for the mix step.
    std::copy(t, t + count, w);
    group(3);
    if (!setUp_.testFlowPanel) {
        for (int i = 0; i < count; ++i) {
            // With a mix value of 0.5, a group output of 1000 and a saved input of 2000, the
            // result is 2500. When the step is skipped, the group output goes on alone.
            t[i] = setUp_.f_keisuu2[0] * t[i] + w[i];
        }
    }
    std::copy(t, t + count, w);
    group(6);
    if (!setUp_.testFlowPanel) {
        for (int i = 0; i < count; ++i) {
            t[i] = setUp_.f_keisuu2[1] * t[i] + w[i];
        }
    }
    if (sw.squareRoot) {
        const float root32768 = std::sqrt(32768.0f);
        for (int i = 0; i < count; ++i) {
            // The filters can turn even a squared signal negative, and the root of a negative
            // number is NaN.
            float a = std::fabs(t[i]);
            // After squaring, the extra factor undoes the division by 32768: 16384 was squared to
            // 8192, and sqrt(8192) * 181.02 is 16384 again.
            t[i] = sw.squareInput ? std::sqrt(a) * root32768 : std::sqrt(a);
        }
    }
    chain::FinishSamples(block, Bytes, count, t, setUp_.volumeFactor, valid, clips);
}

} // namespace korvel
