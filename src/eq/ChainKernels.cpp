// The sections run side by side as lanes of 4-float vectors. Every lane does exactly the
// single-precision operations of one section in the order written for one section, so the
// results are those of running the sections one sample at a time.
#include "ChainKernels.h"

#include <cstdint>

namespace korvel::chain {
namespace {

constexpr int W = 4;
using vf = float __attribute__((vector_size(4 * W)));
using vi = int32_t __attribute__((vector_size(4 * W)));
constexpr int kMaxVectors = (2 * kBandCount + W - 1) / W; // nine sections on two channels

vf Splat(float v) {
    vf one{v};
    return __builtin_shufflevector(one, one, 0, 0, 0, 0);
}

// l, r, l, r
vf Pairs(float l, float r) {
    vf lr{l, r};
    return __builtin_shufflevector(lr, lr, 0, 1, 0, 1);
}

// The top C lanes of lo, then hi moved up by C lanes.
template <int C> vf ShiftIn(vf lo, vf hi) {
    if constexpr (C == 2) {
        return __builtin_shufflevector(lo, hi, 2, 3, 4, 5);
    } else {
        return __builtin_shufflevector(lo, hi, 3, 4, 5, 6);
    }
}

struct Lanes {
    vf b0[kMaxVectors], b1[kMaxVectors], b2[kMaxVectors], d1[kMaxVectors], d2[kMaxVectors];
    vf x1[kMaxVectors], x2[kMaxVectors], y1[kMaxVectors], y2[kMaxVectors];
    // Wavefront outputs of the two most recent steps (series stage).
    vf older[kMaxVectors], newer[kMaxVectors];
    int count = 0;

    Lanes() {
        for (int j = 0; j < kMaxVectors; ++j) {
            b0[j] = b1[j] = b2[j] = d1[j] = d2[j] = vf{};
            x1[j] = x2[j] = y1[j] = y2[j] = vf{};
            older[j] = newer[j] = vf{};
        }
    }
    int Vectors() const { return (count + W - 1) / W; }

    void Add(const EqBand& b, const BiquadState& s) {
        int j = count / W, i = count % W;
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
        int j = lane / W, i = lane % W;
        s.x0 = s.x1 = x1[j][i];
        s.x2 = x2[j][i];
        s.y0 = s.y1 = y1[j][i];
        s.y2 = y2[j][i];
    }

    float Step(int lane, float x) {
        int j = lane / W, i = lane % W;
        float a = b0[j][i] * x + b1[j][i] * x1[j][i] + b2[j][i] * x2[j][i];
        float y = d1[j][i] * y1[j][i] + a + d2[j][i] * y2[j][i];
        x2[j][i] = x1[j][i];
        x1[j][i] = x;
        y2[j][i] = y1[j][i];
        y1[j][i] = y;
        return y;
    }
};

// V vectors of lanes held in locals so that the compiler keeps them in registers.
template <int V> struct Bank {
    vf b0[V], b1[V], b2[V], d1[V], d2[V], x1[V], x2[V], y1[V], y2[V];

    // Vectors first .. first + V - 1 of the lanes.
    explicit Bank(const Lanes& l, int first = 0) {
        for (int j = 0; j < V; ++j) {
            int k = first + j;
            b0[j] = l.b0[k], b1[j] = l.b1[k], b2[j] = l.b2[k], d1[j] = l.d1[k], d2[j] = l.d2[k];
            x1[j] = l.x1[k], x2[j] = l.x2[k], y1[j] = l.y1[k], y2[j] = l.y2[k];
        }
    }
    void SaveTo(Lanes& l, int first = 0) const {
        for (int j = 0; j < V; ++j) {
            int k = first + j;
            l.x1[k] = x1[j], l.x2[k] = x2[j], l.y1[k] = y1[j], l.y2[k] = y2[j];
        }
    }
    vf Step(int j, vf x) {
        vf a = b0[j] * x + b1[j] * x1[j] + b2[j] * x2[j];
        vf y = d1[j] * y1[j] + a + d2[j] * y2[j];
        x2[j] = x1[j];
        x1[j] = x;
        y2[j] = y1[j];
        y1[j] = y;
        return y;
    }
};

// Units per pass of the parallel stage; the products of a pass are summed afterwards, four
// units at a time, so that the long in-order sum of every unit runs across units in vectors.
constexpr int kChunk = 128;

// r[i] lane k becomes result[k] lane i.
void Transpose(const vf* r, vf* c) {
    vf t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    vf t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    vf t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    vf t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    c[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    c[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    c[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Vectors run together in one pass over a chunk: enough independent recursions to keep the
// processor busy, few enough to stay in registers.
constexpr int kGroup = 3;

// products[n][j] = y * mixFactor for vectors J0 .. V - 1 of the chunk's units.
template <int C, int V, int J0 = 0>
void ProductPasses(Lanes& lanes, const vf* m, const vi* sel, const float* chunk,
                   vf (*products)[V]) {
    constexpr int G = V - J0 < kGroup ? V - J0 : kGroup;
    Bank<G> bank(lanes, J0);
    for (int n = 0; n < kChunk; ++n) {
        if constexpr (C == 2) {
            float l = chunk[2 * n];
            float r = chunk[2 * n + 1];
            vi in = reinterpret_cast<vi>(Pairs(l, r));
            vi mid = reinterpret_cast<vi>(Splat((l + r) * 0.5f));
#pragma GCC unroll 8
            for (int j = 0; j < G; ++j) {
                vf x = reinterpret_cast<vf>((mid & sel[J0 + j]) | (in & ~sel[J0 + j]));
                products[n][J0 + j] = bank.Step(j, x) * m[J0 + j];
            }
        } else {
            vf in = Splat(chunk[n]);
#pragma GCC unroll 8
            for (int j = 0; j < G; ++j) {
                products[n][J0 + j] = bank.Step(j, in) * m[J0 + j];
            }
        }
    }
    bank.SaveTo(lanes, J0);
    if constexpr (J0 + G < V) {
        ProductPasses<C, V, J0 + G>(lanes, m, sel, chunk, products);
    }
}

// Lanes beyond the bands have zero coefficients and mix values, so they add exactly +0, which
// leaves a sum unchanged (it starts at +0 and so can never be -0).
template <int C, int V>
void ParallelLoop(Lanes& lanes, const vf* m, const vi* sel, float* t, int units) {
    vf products[kChunk][V];
    for (int first = 0; first < units; first += kChunk) {
        float* chunk = t + first * C;
        ProductPasses<C, V>(lanes, m, sel, chunk, products);
        for (int n = 0; n < kChunk; n += 4) {
            vf lane[V][4];
            for (int j = 0; j < V; ++j) {
                vf rows[4] = {products[n][j], products[n + 1][j], products[n + 2][j],
                              products[n + 3][j]};
                Transpose(rows, lane[j]);
            }
            if constexpr (C == 2) {
                vf a, b;
                __builtin_memcpy(&a, chunk + 2 * n, sizeof a);
                __builtin_memcpy(&b, chunk + 2 * n + 4, sizeof b);
                vf l = __builtin_shufflevector(a, b, 0, 2, 4, 6);
                vf r = __builtin_shufflevector(a, b, 1, 3, 5, 7);
                vf accL{}, accR{};
                for (int j = 0; j < V; ++j) {
                    accL = lane[j][0] + accL;
                    accR = lane[j][1] + accR;
                    accL = lane[j][2] + accL;
                    accR = lane[j][3] + accR;
                }
                l = accL + l;
                r = accR + r;
                a = __builtin_shufflevector(l, r, 0, 4, 1, 5);
                b = __builtin_shufflevector(l, r, 2, 6, 3, 7);
                __builtin_memcpy(chunk + 2 * n, &a, sizeof a);
                __builtin_memcpy(chunk + 2 * n + 4, &b, sizeof b);
            } else {
                vf v;
                __builtin_memcpy(&v, chunk + n, sizeof v);
                vf acc{};
                for (int j = 0; j < V; ++j) {
                    for (int i = 0; i < 4; ++i) {
                        acc = lane[j][i] + acc;
                    }
                }
                v = acc + v;
                __builtin_memcpy(chunk + n, &v, sizeof v);
            }
        }
    }
}

template <int C, int V = 1>
void ParallelDispatch(Lanes& lanes, const vf* m, const vi* sel, float* t, int units) {
    if constexpr (V < kMaxVectors) {
        if (lanes.Vectors() > V) {
            ParallelDispatch<C, V + 1>(lanes, m, sel, t, units);
            return;
        }
    }
    ParallelLoop<C, V>(lanes, m, sel, t, units);
}

template <int C>
void RunParallel(EqBands& bands, const int* order, int count, float* t, int units) {
    // With no band the sum is +0, and v + 0 is v.
    if (count == 0) {
        return;
    }
    Lanes lanes;
    vf m[kMaxVectors] = {};
    vi sel[kMaxVectors] = {};
    for (int p = 0; p < count; ++p) {
        const EqBand& b = bands[order[p]];
        for (int c = 0; c < C; ++c) {
            int j = lanes.count / W, i = lanes.count % W;
            m[j][i] = b.mixFactor;
            sel[j][i] = b.ftype == FT_LR2MIXBPF ? -1 : 0;
            lanes.Add(b, b.parallelState[c]);
        }
    }
    ParallelDispatch<C>(lanes, m, sel, t, units);
    for (int p = 0; p < count; ++p) {
        for (int c = 0; c < C; ++c) {
            lanes.Save(p * C + c, bands[order[p]].parallelState[c]);
        }
    }
}

// Series stage as a wavefront: at step s, section k works on unit s - kSkew * k, so all
// sections of one step are independent and run as lanes. With a skew of 2 a section's input
// was produced two steps earlier, which keeps the step-to-step dependency short.
constexpr int kSkew = 2;

template <int C, int S> void SeriesLoop(Lanes& lanes, float* t, int units) {
    constexpr int V = (S * C + W - 1) / W;
    constexpr int last = S - 1;
    constexpr int outLane = last * C;
    Bank<V> bank(lanes);
    vf older[V], newer[V];
    for (int j = 0; j < V; ++j) {
        older[j] = lanes.older[j];
        newer[j] = lanes.newer[j];
    }
    for (int s = kSkew * last; s < units; ++s) {
        vf head{};
        for (int c = 0; c < C; ++c) {
            head[W - C + c] = t[s * C + c];
        }
        vf y[V];
#pragma GCC unroll 8
        for (int j = 0; j < V; ++j) {
            y[j] = bank.Step(j, ShiftIn<C>(j > 0 ? older[j - 1] : head, older[j]));
        }
        int n = s - kSkew * last;
        for (int c = 0; c < C; ++c) {
            t[n * C + c] = y[(outLane + c) / W][(outLane + c) % W];
        }
        for (int j = 0; j < V; ++j) {
            older[j] = newer[j];
            newer[j] = y[j];
        }
    }
    bank.SaveTo(lanes);
    for (int j = 0; j < V; ++j) {
        lanes.older[j] = older[j];
        lanes.newer[j] = newer[j];
    }
}

template <int C, int S = 1> void SeriesDispatch(Lanes& lanes, int count, float* t, int units) {
    if constexpr (S < 2 * W / C) {
        if (count > S) {
            SeriesDispatch<C, S + 1>(lanes, count, t, units);
            return;
        }
    }
    SeriesLoop<C, S>(lanes, t, units);
}

template <int C>
void RunSeriesGroup(EqBands& bands, const int* order, int count, float* t, int units) {
    Lanes lanes;
    for (int k = 0; k < count; ++k) {
        for (int c = 0; c < C; ++c) {
            lanes.Add(bands[order[k]], bands[order[k]].seriesState[c]);
        }
    }
    const int last = count - 1;
    const int start = kSkew * last; // first step with every section at work

    // Ramp-up: the cells of the steps before start, unit by unit; the last two steps' outputs
    // seed the wavefront.
    for (int c = 0; c < C; ++c) {
        for (int n = 0; n < start; ++n) {
            float x = t[n * C + c];
            for (int k = 0; k <= last && n + kSkew * k < start; ++k) {
                int lane = k * C + c;
                x = lanes.Step(lane, x);
                int step = n + kSkew * k;
                if (step == start - 2) {
                    lanes.older[lane / W][lane % W] = x;
                } else if (step == start - 1) {
                    lanes.newer[lane / W][lane % W] = x;
                }
            }
        }
    }

    SeriesDispatch<C>(lanes, count, t, units);

    // Ramp-down: the cells of the steps after the last unit, unit by unit.
    for (int c = 0; c < C; ++c) {
        for (int n = units - start; n < units; ++n) {
            int k = (units - n + kSkew - 1) / kSkew;
            int lane = (k - 1) * C + c;
            bool fromLastStep = n + kSkew * (k - 1) == units - 1;
            float x = (fromLastStep ? lanes.newer : lanes.older)[lane / W][lane % W];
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

// Sections per wavefront: two vectors of lanes. Longer runs go through the block in turns.
template <int C> void RunSeries(EqBands& bands, const int* order, int count, float* t, int units) {
    constexpr int group = 2 * W / C;
    for (int first = 0; first < count; first += group) {
        RunSeriesGroup<C>(bands, order + first, count - first < group ? count - first : group, t,
                          units);
    }
}

} // namespace

void RunParallelStage(EqBands& bands, const int* order, int count, float* t, int units,
                      int channels) {
    channels == 2 ? RunParallel<2>(bands, order, count, t, units)
                  : RunParallel<1>(bands, order, count, t, units);
}

void RunSeriesStage(EqBands& bands, const int* order, int count, float* t, int units,
                    int channels) {
    channels == 2 ? RunSeries<2>(bands, order, count, t, units)
                  : RunSeries<1>(bands, order, count, t, units);
}

} // namespace korvel::chain
