#include "EqualizerChain.h"

#include "ChainKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace korvel {

namespace {

constexpr int kMaxUnits = kEqualizerBlockBytes / 2;
// Samples are copied between the block and vectors as they lie in memory.
static_assert(std::endian::native == std::endian::little);
// The stages take units in multiples of 128: 16-bit stereo, 24-bit stereo and mono.
static_assert(kEqualizerBlockBytes / 4 % 128 == 0 && kEqualizerBlockBytes / 6 % 128 == 0 &&
              kEqualizerBlockBytes / 3 % 128 == 0 && kEqualizerBlockBytes / 2 % 128 == 0);

using vf = float __attribute__((vector_size(16)));
using vi = int32_t __attribute__((vector_size(16)));
using vs = int16_t __attribute__((vector_size(8)));

// 16-bit samples as they are; 24-bit as the upper bytes of an int32, on the 16-bit scale.
template <int Bytes> void ReadBlock(const uint8_t* block, int count, float* t) {
    if constexpr (Bytes == 3) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = block + i * 3;
            auto v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                          static_cast<uint32_t>(p[1]) << 16 |
                                          static_cast<uint32_t>(p[2]) << 24);
            t[i] = static_cast<float>(v) * (1.0f / 65536.0f);
        }
    } else {
        for (int i = 0; i < count; i += 4) {
            vs s;
            std::memcpy(&s, block + 2 * i, sizeof s);
            vf f = __builtin_convertvector(s, vf);
            std::memcpy(t + i, &f, sizeof f);
        }
    }
}

// Truncation back to the block's format of the samples [from, to), multiples of 4. With
// Counted, the samples the clip changes are added to `clipped` lane by lane and the largest
// magnitude before the clip to `peak`.
template <int Bytes, bool Counted>
void FinishRange(uint8_t* block, int from, int to, const float* t, float volume, vi& clipped,
                 vf& peak) {
    for (int i = from; i < to; i += 4) {
        vf v;
        std::memcpy(&v, t + i, sizeof v);
        const vf unclipped = v * volume;
        v = unclipped > 32767.0f ? vf{} + 32767.0f : unclipped;
        v = v >= -32768.0f ? v : vf{} - 32768.0f;
        if constexpr (Counted) {
            // A value that is not a number differs from its clip too.
            clipped -= v != unclipped;
            const vf magnitude = (vf)((vi)unclipped & 0x7fffffff);
            peak = magnitude > peak ? magnitude : peak;
        }
        if constexpr (Bytes == 3) {
            vi s = __builtin_convertvector(v * 65536.0f, vi);
            for (int k = 0; k < 4; ++k) {
                uint8_t* p = block + (i + k) * 3;
                auto u = static_cast<uint32_t>(s[k]);
                p[0] = static_cast<uint8_t>(u >> 8);
                p[1] = static_cast<uint8_t>(u >> 16);
                p[2] = static_cast<uint8_t>(u >> 24);
            }
        } else {
            vs s = __builtin_convertvector(__builtin_convertvector(v, vi), vs);
            std::memcpy(block + 2 * i, &s, sizeof s);
        }
    }
}

// Truncation back to the block's format. With `clips`, the first `valid` samples are counted.
template <int Bytes>
void FinishBlock(uint8_t* block, int count, const float* t, float volume, int valid,
                 ClipCount* clips) {
    vi clipped{};
    vf peak{};
    if (!clips) {
        FinishRange<Bytes, false>(block, 0, count, t, volume, clipped, peak);
        return;
    }
    valid = std::clamp(valid, 0, count);
    const int whole = valid / 4 * 4;
    FinishRange<Bytes, true>(block, 0, whole, t, volume, clipped, peak);
    FinishRange<Bytes, false>(block, whole, count, t, volume, clipped, peak);
    for (int k = 0; k < 4; ++k) {
        clips->clipped += clipped[k];
        clips->peak = std::max(clips->peak, peak[k]);
    }
    // The valid samples of the last group of four, as the vector loop computes them.
    for (int i = whole; i < valid; ++i) {
        const float v = t[i] * volume;
        clips->clipped += (v > 32767.0f || !(v >= -32768.0f)) ? 1 : 0;
        clips->peak = std::max(clips->peak, std::fabs(v));
    }
}

} // namespace

EqualizerChain::EqualizerChain() : work_(kMaxUnits), mixInput_(kMaxUnits) {}

BandStage StageOf(int ftype) {
    return IsSeriesType(ftype)     ? BandStage::Series
           : ftype == FT_LR2MIXBPF ? BandStage::MidFed
                                   : BandStage::Parallel;
}

void EqualizerChain::SetVolume(int gainAdj) {
    gain_adj_ = gainAdj;
    volumeFactor_ = static_cast<float>(
        std::pow(10.0, 0.05 * std::clamp(gain_adj_, -kLevelLimitDb, kLevelLimitDb)));
}

bool EqualizerChain::RunsInSeries(int band) const {
    return stage_[band] == BandStage::Series && mixFactor_[band] != 0.0f &&
           !coefficients_[band].bypassed;
}

void EqualizerChain::ResetEqualizerStates() {
    memory_ = {};
}

void EqualizerChain::EqualizeBlock(uint8_t* block, int nBlockAlign, int nChannels,
                                   const TestFlowSwitches& switches, int validBytes,
                                   ClipCount* clips) {
    // A header with no channels gives width 0 (processed as 16 bits) rather than a division by 0.
    int bits = nChannels != 0 ? nBlockAlign / nChannels * 8 : 0;
    int channels = nChannels == 2 ? 2 : 1;
    if (bits == 24) {
        Run<3>(block, channels, switches, validBytes / 3, clips);
    } else {
        Run<2>(block, channels, switches, validBytes / 2, clips);
    }
}

template <int Bytes>
void EqualizerChain::Run(uint8_t* block, int channels, const TestFlowSwitches& sw, int valid,
                         ClipCount* clips) {
    constexpr int count = kEqualizerBlockBytes / Bytes;
    const int units = count / channels;
    float* t = work_.data();
    chain::StageBand stage[kBandCount];
    ReadBlock<Bytes>(block, count, t);

    if (!sw.testFlow) {
        // Sections the chain does not run keep zero memories.
        for (int i = 0; i < kBandCount; ++i) {
            for (int c = 0; c < channels; ++c) {
                if (stage_[i] == BandStage::Series || coefficients_[i].bypassed) {
                    memory_[i].parallelState[c] = {};
                }
                if (!RunsInSeries(i)) {
                    memory_[i].seriesState[c] = {};
                }
            }
        }
        int n = 0;
        for (int i = 0; i < kBandCount; ++i) {
            if (stage_[i] != BandStage::Series && !coefficients_[i].bypassed) {
                stage[n++] = {&coefficients_[i], &memory_[i].parallelState, mixFactor_[i],
                              stage_[i] == BandStage::MidFed};
            }
        }
        chain::RunParallelStage(stage, n, t, units, channels);
        n = 0;
        for (int i = 0; i < kBandCount; ++i) {
            if (RunsInSeries(i)) {
                stage[n++] = {&coefficients_[i], &memory_[i].seriesState};
            }
        }
        chain::RunSeriesStage(stage, n, t, units, channels);
        FinishBlock<Bytes>(block, count, t, volumeFactor_, valid, clips);
        return;
    }

    // Test flow: three groups of three bands in series, whatever their types.
    auto group = [&](int first) {
        int n = 0;
        for (int i = first; i < first + 3; ++i) {
            if (mixFactor_[i] != 0.0f && !coefficients_[i].bypassed) {
                stage[n++] = {&coefficients_[i], &memory_[i].seriesState};
            } else {
                for (int c = 0; c < channels; ++c) {
                    memory_[i].seriesState[c] = {};
                }
            }
        }
        chain::RunSeriesStage(stage, n, t, units, channels);
    };
    float* w = mixInput_.data();
    group(0);
    if (sw.absoluteInput) {
        for (int i = 0; i < count; ++i) {
            t[i] = std::fabs(t[i]);
        }
    } else if (sw.squareInput) {
        for (int i = 0; i < count; ++i) {
            t[i] = t[i] * t[i] * (1.0f / 32768.0f);
        }
    }
    std::copy(t, t + count, w);
    group(3);
    if (!testFlowPanel_) {
        for (int i = 0; i < count; ++i) {
            t[i] = f_keisuu2_[0] * t[i] + w[i];
        }
    }
    std::copy(t, t + count, w);
    group(6);
    if (!testFlowPanel_) {
        for (int i = 0; i < count; ++i) {
            t[i] = f_keisuu2_[1] * t[i] + w[i];
        }
    }
    if (sw.squareRoot) {
        const float root32768 = std::sqrt(32768.0f);
        for (int i = 0; i < count; ++i) {
            float a = std::fabs(t[i]);
            t[i] = sw.squareInput ? std::sqrt(a) * root32768 : std::sqrt(a);
        }
    }
    FinishBlock<Bytes>(block, count, t, volumeFactor_, valid, clips);
}

} // namespace korvel
