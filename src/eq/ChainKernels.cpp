// The sections run side by side as lanes of 4-float vectors. Every lane does exactly the
// single-precision operations of one section in the order written for one section, so the
// results are those of running the sections one sample at a time.
#include "ChainKernels.h"

#include <cstdint>

namespace korvel::chain {
namespace {

constexpr int W = 4;
using vf = float __attribute__((vector_size(4 * W)));
// Nine sections on two channels; also when the mid-fed bands start a vector of their own.
constexpr int kMaxVectors = (2 * kBandCount + W - 1) / W;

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

    void Add(const BandCoefficients& b, const BiquadState& s) {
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

// Units per pass of the parallel stage. The products of a pass are summed afterwards, four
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

// products[n][first + j] = y * mixFactor for G vectors of lanes over the chunk's units. The
// first Own vectors filter the unit's own channels, the others the (L+R)/2 mid of the unit.
template <int C, int G, int Own>
void ProductPass(Lanes& lanes, int first, const vf* m, const float* chunk,
                 vf (*products)[kMaxVectors]) {
    Bank<G> bank(lanes, first);
    for (int n = 0; n < kChunk; ++n) {
        vf own{}, mid{};
        if constexpr (C == 1) {
            own = Splat(chunk[n]);
        } else {
            if constexpr (Own > 0) {
                own = Pairs(chunk[2 * n], chunk[2 * n + 1]);
            }
            if constexpr (Own < G) {
                mid = Splat((chunk[2 * n] + chunk[2 * n + 1]) * 0.5f);
            }
        }
#pragma GCC unroll 8
        for (int j = 0; j < G; ++j) {
            products[n][first + j] = bank.Step(j, j < Own ? own : mid) * m[first + j];
        }
    }
    bank.SaveTo(lanes, first);
}

// All vectors, kGroup at a time.
template <int C>
void ProductPasses(Lanes& lanes, int ownVectors, int vectors, const vf* m, const float* chunk,
                   vf (*products)[kMaxVectors]) {
    for (int first = 0; first < vectors; first += kGroup) {
        int g = vectors - first < kGroup ? vectors - first : kGroup;
        int own = ownVectors - first;
        own = own < 0 ? 0 : own > g ? g : own;
        switch (g * 4 + own) {
        case 1 * 4 + 0:
            ProductPass<C, 1, 0>(lanes, first, m, chunk, products);
            break;
        case 1 * 4 + 1:
            ProductPass<C, 1, 1>(lanes, first, m, chunk, products);
            break;
        case 2 * 4 + 0:
            ProductPass<C, 2, 0>(lanes, first, m, chunk, products);
            break;
        case 2 * 4 + 1:
            ProductPass<C, 2, 1>(lanes, first, m, chunk, products);
            break;
        case 2 * 4 + 2:
            ProductPass<C, 2, 2>(lanes, first, m, chunk, products);
            break;
        case 3 * 4 + 0:
            ProductPass<C, 3, 0>(lanes, first, m, chunk, products);
            break;
        case 3 * 4 + 1:
            ProductPass<C, 3, 1>(lanes, first, m, chunk, products);
            break;
        case 3 * 4 + 2:
            ProductPass<C, 3, 2>(lanes, first, m, chunk, products);
            break;
        default:
            ProductPass<C, 3, 3>(lanes, first, m, chunk, products);
            break;
        }
    }
}

// Parallel stage: t = v + sum over the bands, in band order, of y * mixFactor. Bands fed with
// the mid signal get vectors of their own, after the others.
template <int C> void RunParallel(const StageBand* bands, int count, float* t, int units) {
    // With no band the sum is +0, and v + 0 is v.
    if (count == 0) {
        return;
    }
    Lanes lanes;
    vf m[kMaxVectors] = {};
    int laneOf[kBandCount][C]; // where band p's channel c lies
    int ownVectors = 0;
    for (bool midFed : {false, true}) {
        for (int p = 0; p < count; ++p) {
            const StageBand& b = bands[p];
            if ((C == 2 && b.midFed) != midFed) {
                continue;
            }
            for (int c = 0; c < C; ++c) {
                laneOf[p][c] = lanes.count;
                m[lanes.count / W][lanes.count % W] = b.mixFactor;
                lanes.Add(*b.coefficients, (*b.state)[c]);
            }
        }
        if (!midFed) {
            ownVectors = lanes.Vectors();
            lanes.count = ownVectors * W;
        }
    }
    const int vectors = lanes.Vectors();

    vf products[kChunk][kMaxVectors];
    for (int first = 0; first < units; first += kChunk) {
        float* chunk = t + first * C;
        ProductPasses<C>(lanes, ownVectors, vectors, m, chunk, products);
        // The in-order sums, four units at a time.
        for (int n = 0; n < kChunk; n += 4) {
            vf lane[kMaxVectors * W];
            for (int j = 0; j < vectors; ++j) {
                vf rows[4] = {products[n][j], products[n + 1][j], products[n + 2][j],
                              products[n + 3][j]};
                Transpose(rows, lane + j * W);
            }
            vf v[C];
            if constexpr (C == 2) {
                vf a, b;
                __builtin_memcpy(&a, chunk + 2 * n, sizeof a);
                __builtin_memcpy(&b, chunk + 2 * n + 4, sizeof b);
                v[0] = __builtin_shufflevector(a, b, 0, 2, 4, 6);
                v[1] = __builtin_shufflevector(a, b, 1, 3, 5, 7);
            } else {
                __builtin_memcpy(&v[0], chunk + n, sizeof v[0]);
            }
            vf acc[C] = {};
            for (int p = 0; p < count; ++p) {
                for (int c = 0; c < C; ++c) {
                    acc[c] = lane[laneOf[p][c]] + acc[c];
                }
            }
            for (int c = 0; c < C; ++c) {
                v[c] = acc[c] + v[c];
            }
            if constexpr (C == 2) {
                vf a = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
                vf b = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
                __builtin_memcpy(chunk + 2 * n, &a, sizeof a);
                __builtin_memcpy(chunk + 2 * n + 4, &b, sizeof b);
            } else {
                __builtin_memcpy(chunk + n, &v[0], sizeof v[0]);
            }
        }
    }

    for (int p = 0; p < count; ++p) {
        for (int c = 0; c < C; ++c) {
            lanes.Save(laneOf[p][c], (*bands[p].state)[c]);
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

template <int C> void RunSeriesGroup(const StageBand* bands, int count, float* t, int units) {
    Lanes lanes;
    for (int k = 0; k < count; ++k) {
        for (int c = 0; c < C; ++c) {
            lanes.Add(*bands[k].coefficients, (*bands[k].state)[c]);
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
            lanes.Save(k * C + c, (*bands[k].state)[c]);
        }
    }
}

// Sections per wavefront: two vectors of lanes. Longer runs go through the block in turns.
template <int C> void RunSeries(const StageBand* bands, int count, float* t, int units) {
    constexpr int group = 2 * W / C;
    for (int first = 0; first < count; first += group) {
        RunSeriesGroup<C>(bands + first, count - first < group ? count - first : group, t, units);
    }
}

} // namespace

void RunParallelStage(const StageBand* bands, int count, float* t, int units, int channels) {
    channels == 2 ? RunParallel<2>(bands, count, t, units) : RunParallel<1>(bands, count, t, units);
}

void RunSeriesStage(const StageBand* bands, int count, float* t, int units, int channels) {
    channels == 2 ? RunSeries<2>(bands, count, t, units) : RunSeries<1>(bands, count, t, units);
}

} // namespace korvel::chain
