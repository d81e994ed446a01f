#include "EqualizerChain.h"

#include <cmath>
#include <utility>

namespace korvel {

namespace {

// The sections run side by side as lanes of 4-float vectors. Every lane does exactly the
// single-precision operations of one section in the order written for one section, so the
// results are those of running the sections one sample at a time.
using v4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));

constexpr int kMaxVectors = 5; // nine sections on two channels
constexpr int kMaxUnits = kEqualizerBlockBytes / 2;

struct Lanes {
    v4 b0[kMaxVectors], b1[kMaxVectors], b2[kMaxVectors], d1[kMaxVectors], d2[kMaxVectors];
    v4 x1[kMaxVectors], x2[kMaxVectors], y1[kMaxVectors], y2[kMaxVectors];
    int count = 0;

    Lanes() {
        for (int j = 0; j < kMaxVectors; ++j) {
            b0[j] = b1[j] = b2[j] = d1[j] = d2[j] = v4{};
            x1[j] = x2[j] = y1[j] = y2[j] = v4{};
        }
    }
    int Vectors() const { return (count + 3) / 4; }

    void Add(const EqBand& b, const BiquadState& s) {
        int j = count / 4, i = count % 4;
        b0[j][i] = b.num[0];
        b1[j][i] = b.num[1];
        b2[j][i] = b.num[2];
        d1[j][i] = b.den[1];
        d2[j][i] = b.den[2];
        x1[j][i] = s.x1;
        x2[j][i] = s.x2;
        y1[j][i] = s.y1;
        y2[j][i] = s.y2;
        ++count;
    }

    // After a step x0 equals x1 and y0 equals y1.
    void Save(int lane, BiquadState& s) const {
        int j = lane / 4, i = lane % 4;
        s.x0 = s.x1 = x1[j][i];
        s.x2 = x2[j][i];
        s.y0 = s.y1 = y1[j][i];
        s.y2 = y2[j][i];
    }

    v4 Step(int j, v4 x) {
        v4 a = b0[j] * x + b1[j] * x1[j] + b2[j] * x2[j];
        v4 y = d1[j] * y1[j] + a + d2[j] * y2[j];
        x2[j] = x1[j];
        x1[j] = x;
        y2[j] = y1[j];
        y1[j] = y;
        return y;
    }

    float Step(int lane, float x) {
        int j = lane / 4, i = lane % 4;
        float a = b0[j][i] * x + b1[j][i] * x1[j][i] + b2[j][i] * x2[j][i];
        float y = d1[j][i] * y1[j][i] + a + d2[j][i] * y2[j][i];
        x2[j][i] = x1[j][i];
        x1[j][i] = x;
        y2[j][i] = y1[j][i];
        y1[j][i] = y;
        return y;
    }
};

template <int Bytes> inline float ReadSample(const uint8_t* p) {
    if constexpr (Bytes == 3) {
        auto v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                      static_cast<uint32_t>(p[1]) << 16 |
                                      static_cast<uint32_t>(p[2]) << 24);
        return static_cast<float>(v) * (1.0f / 65536.0f);
    } else {
        return static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8));
    }
}

template <int Bytes> inline void WriteSample(uint8_t* p, float t) {
    if constexpr (Bytes == 3) {
        auto v = static_cast<uint32_t>(static_cast<int32_t>(t * 65536.0f));
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 24);
    } else {
        auto v = static_cast<uint16_t>(static_cast<int16_t>(t));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
}

template <int Bytes> void ReadBlock(const uint8_t* block, int count, float* t) {
    for (int i = 0; i < count; ++i) {
        t[i] = ReadSample<Bytes>(block + i * Bytes);
    }
}

template <int Bytes> void FinishBlock(uint8_t* block, int count, const float* t, float volume) {
    for (int i = 0; i < count; ++i) {
        float v = t[i] * volume;
        if (v > 32767.0f) {
            v = 32767.0f;
        } else if (!(v >= -32768.0f)) {
            v = -32768.0f;
        }
        WriteSample<Bytes>(block + i * Bytes, v);
    }
}

// Parallel stage: t = v + sum over the bands, in band order, of y * mixFactor.
template <int C, int Bytes>
void RunParallel(EqBands& bands, const int* order, int count, const uint8_t* block, int units,
                 float* t) {
    Lanes lanes;
    alignas(16) float mix[kMaxVectors * 4] = {};
    alignas(16) int32_t useMid[kMaxVectors * 4] = {};
    for (int p = 0; p < count; ++p) {
        const EqBand& b = bands[order[p]];
        for (int c = 0; c < C; ++c) {
            mix[lanes.count] = b.mixFactor;
            useMid[lanes.count] = b.ftype == FT_LR2MIXBPF ? -1 : 0;
            lanes.Add(b, b.parallelState[c]);
        }
    }
    const int vectors = lanes.Vectors();
    v4 m[kMaxVectors];
    i4 sel[kMaxVectors];
    for (int j = 0; j < vectors; ++j) {
        for (int i = 0; i < 4; ++i) {
            m[j][i] = mix[4 * j + i];
            sel[j][i] = useMid[4 * j + i];
        }
    }

    for (int n = 0; n < units; ++n) {
        const uint8_t* frame = block + n * C * Bytes;
        if constexpr (C == 2) {
            float l = ReadSample<Bytes>(frame);
            float r = ReadSample<Bytes>(frame + Bytes);
            float mid = (l + r) * 0.5f;
            v4 in{l, r, l, r};
            i4 midBits = reinterpret_cast<i4>(v4{mid, mid, mid, mid});
            v4 acc{0.0f, 0.0f, 0.0f, 0.0f};
            for (int j = 0; j < vectors; ++j) {
                v4 x =
                    reinterpret_cast<v4>((midBits & sel[j]) | (reinterpret_cast<i4>(in) & ~sel[j]));
                v4 y = lanes.Step(j, x) * m[j];
                acc = y + acc;
                if (4 * j + 2 < lanes.count) {
                    acc = __builtin_shufflevector(y, y, 2, 3, 2, 3) + acc;
                }
            }
            t[2 * n] = acc[0] + l;
            t[2 * n + 1] = acc[1] + r;
        } else {
            float v = ReadSample<Bytes>(frame);
            v4 in{v, v, v, v};
            float acc = 0.0f;
            for (int j = 0; j < vectors; ++j) {
                v4 y = lanes.Step(j, in) * m[j];
                int valid = lanes.count - 4 * j < 4 ? lanes.count - 4 * j : 4;
                for (int i = 0; i < valid; ++i) {
                    acc = y[i] + acc;
                }
            }
            t[n] = acc + v;
        }
    }

    for (int p = 0; p < count; ++p) {
        for (int c = 0; c < C; ++c) {
            lanes.Save(p * C + c, bands[order[p]].parallelState[c]);
        }
    }
}

// The given bands one after another on every unit of t, in place. Sections run as a wavefront:
// at step s section k takes unit s - k, so all sections of one step are independent.
template <int C> void RunSeries(EqBands& bands, const int* order, int count, float* t, int units) {
    if (count == 0) {
        return;
    }
    Lanes lanes;
    for (int k = 0; k < count; ++k) {
        for (int c = 0; c < C; ++c) {
            lanes.Add(bands[order[k]], bands[order[k]].seriesState[c]);
        }
    }
    const int vectors = lanes.Vectors();
    const int last = count - 1;
    v4 prev[kMaxVectors] = {};

    // Ramp-up: units 0..last-1 through the sections they reach before the wavefront is full.
    for (int c = 0; c < C; ++c) {
        for (int n = 0; n < last; ++n) {
            float x = t[n * C + c];
            int k = 0;
            for (; k < last - n; ++k) {
                x = lanes.Step(k * C + c, x);
            }
            int lane = (k - 1) * C + c;
            prev[lane / 4][lane % 4] = x;
        }
    }

    for (int s = last; s < units; ++s) {
        v4 head;
        if constexpr (C == 2) {
            head = v4{0.0f, 0.0f, t[2 * s], t[2 * s + 1]};
        } else {
            head = v4{0.0f, 0.0f, 0.0f, t[s]};
        }
        for (int j = vectors - 1; j >= 0; --j) {
            v4 lo = j > 0 ? prev[j - 1] : head;
            v4 in;
            if constexpr (C == 2) {
                in = __builtin_shufflevector(lo, prev[j], 2, 3, 4, 5);
            } else {
                in = __builtin_shufflevector(lo, prev[j], 3, 4, 5, 6);
            }
            prev[j] = lanes.Step(j, in);
        }
        for (int c = 0; c < C; ++c) {
            int lane = last * C + c;
            t[(s - last) * C + c] = prev[lane / 4][lane % 4];
        }
    }

    // Ramp-down: the last units through the sections they have not reached yet.
    for (int c = 0; c < C; ++c) {
        for (int n = units - last; n < units; ++n) {
            int k = units - n;
            int lane = (k - 1) * C + c;
            float x = prev[lane / 4][lane % 4];
            for (; k <= last; ++k) {
                x = lanes.Step(k * C + c, x);
            }
            t[n * C + c] = x;
        }
    }

    for (int k = 0; k < count; ++k) {
        for (int c = 0; c < C; ++c) {
            lanes.Save(k * C + c, bands[order[k]].seriesState[c]);
        }
    }
}

} // namespace

EqualizerChain::EqualizerChain(EqLog log)
    : work_(kMaxUnits), mixInput_(kMaxUnits), log_(std::move(log)) {}

void EqualizerChain::SetVolume(int gainAdj) {
    gain_adj = gainAdj;
    volumeFactor = static_cast<float>(std::pow(10.0, 0.05 * gain_adj));
}

void EqualizerChain::SetLevel(int band, int level) {
    bands[band].level = level;
    bands[band].mixFactor = MixFactorFromLevel(level);
}

void EqualizerChain::ResetEqualizerStates() {
    for (EqBand& b : bands) {
        b.parallelState = {};
        b.seriesState = {};
    }
}

void EqualizerChain::EqualizeBlock(uint8_t* block, int nBlockAlign, int nChannels,
                                   const TestFlowSwitches& switches) {
    // A header with no channels gives width 0 (processed as 16 bits) rather than a division by 0.
    int bits = nChannels != 0 ? nBlockAlign / nChannels * 8 : 0;
    if (widthLogArmed_) {
        widthLogArmed_ = false;
        if (log_) {
            log_("   wbit= " + std::to_string(bits));
        }
    }
    bool stereo = nChannels == 2;
    if (bits == 24) {
        stereo ? Run<2, 3>(block, switches) : Run<1, 3>(block, switches);
    } else {
        stereo ? Run<2, 2>(block, switches) : Run<1, 2>(block, switches);
    }
}

template <int C, int Bytes> void EqualizerChain::Run(uint8_t* block, const TestFlowSwitches& sw) {
    constexpr int units = kEqualizerBlockBytes / (C * Bytes);
    constexpr int count = units * C;
    float* t = work_.data();
    int order[kBandCount];
    int n = 0;
    if (!sw.testFlow) {
        // The chain keeps the memories of sections it does not run at zero.
        for (EqBand& b : bands) {
            for (int c = 0; c < C; ++c) {
                if (IsSeriesType(b.ftype)) {
                    b.parallelState[c] = {};
                }
                if (!IsSeriesType(b.ftype) || b.mixFactor == 0.0f) {
                    b.seriesState[c] = {};
                }
            }
        }
        for (int i = 0; i < kBandCount; ++i) {
            if (!IsSeriesType(bands[i].ftype)) {
                order[n++] = i;
            }
        }
        RunParallel<C, Bytes>(bands, order, n, block, units, t);
        n = 0;
        for (int i = 0; i < kBandCount; ++i) {
            if (IsSeriesType(bands[i].ftype) && bands[i].mixFactor != 0.0f) {
                order[n++] = i;
            }
        }
        RunSeries<C>(bands, order, n, t, units);
        FinishBlock<Bytes>(block, count, t, volumeFactor);
        return;
    }

    auto group = [&](int first) {
        int m = 0;
        for (int i = first; i < first + 3; ++i) {
            if (bands[i].mixFactor != 0.0f) {
                order[m++] = i;
            } else {
                for (int c = 0; c < C; ++c) {
                    bands[i].seriesState[c] = {};
                }
            }
        }
        RunSeries<C>(bands, order, m, t, units);
    };
    float* w = mixInput_.data();
    ReadBlock<Bytes>(block, count, t);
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
    if (!testFlowPanel) {
        for (int i = 0; i < count; ++i) {
            t[i] = f_keisuu2[0] * t[i] + w[i];
        }
    }
    std::copy(t, t + count, w);
    group(6);
    if (!testFlowPanel) {
        for (int i = 0; i < count; ++i) {
            t[i] = f_keisuu2[1] * t[i] + w[i];
        }
    }
    if (sw.squareRoot) {
        const float root32768 = std::sqrt(32768.0f);
        for (int i = 0; i < count; ++i) {
            float a = std::fabs(t[i]);
            t[i] = sw.squareInput ? std::sqrt(a) * root32768 : std::sqrt(a);
        }
    }
    FinishBlock<Bytes>(block, count, t, volumeFactor);
}

} // namespace korvel
