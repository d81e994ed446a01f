#pragma once
// The chain's stages and the block's sample conversions over vectors of W floats, one lane per
// (section, channel) pair. Every lane does exactly the single-precision operations of one
// section in the order written for one section, so the results are those of running the
// sections one sample at a time, whatever W.
//
// Each instruction set's translation unit includes this and is built for that set alone.
// Everything here has internal linkage and calls no inline function of another header that
// computes, so that no copy built for one set can be linked in place of another's.
#include "ChainKernels.h"
#include "ClipCount.h"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>
#include <utility>

namespace korvel::chain {
namespace {

// Vectors of W floats, of W int32 and of W / 2 float pairs (a vector size that depends on a
// template parameter is not taken by every compiler).
template <int W> struct VectorsOf;
template <> struct VectorsOf<4> {
    typedef float f __attribute__((vector_size(16)));
    typedef int32_t i __attribute__((vector_size(16)));
    typedef double pairs __attribute__((vector_size(16)));
    typedef int16_t samples __attribute__((vector_size(16)));
};
template <> struct VectorsOf<8> {
    typedef float f __attribute__((vector_size(32)));
    typedef int32_t i __attribute__((vector_size(32)));
    typedef double pairs __attribute__((vector_size(32)));
    typedef int16_t samples __attribute__((vector_size(32)));
};

// W lanes per vector; SeriesSections sections per wavefront of the series stage and Group
// vectors per pass of the parallel stage, as many as stay in the set's registers; with Sweeps,
// both stages in one sweep over the block where the registers hold the lanes of both.
template <int W, int SeriesSections, int Group, bool Sweeps> struct WideKernels {
    using vf = typename VectorsOf<W>::f;
    using vi = typename VectorsOf<W>::i;
    // The same bits as W / 2 stereo pairs, moved as one element each.
    using vp = typename VectorsOf<W>::pairs;
    // Nine sections on two channels; also when the mid-fed bands start a vector of their own.
    static constexpr int kMaxVectors = (2 * kBandCount + W - 1) / W;
    static_assert(SeriesSections <= kBandCount);

    template <size_t... I> static vf SplatOf(vf v, std::index_sequence<I...>) {
        return __builtin_shufflevector(v, v, (I * 0)...);
    }
    static vf Splat(float v) { return SplatOf(vf{v}, std::make_index_sequence<W>{}); }

    template <size_t... I> static vp PairsOf(vp lr, std::index_sequence<I...>) {
        return __builtin_shufflevector(lr, lr, (I * 0)...);
    }
    // The unit's samples in every lane (mono), or l, r, l, r, ... (stereo): one broadcast load.
    template <int C> static vf UnitInAllLanes(const float* unit) {
        if constexpr (C == 1) {
            return Splat(unit[0]);
        } else {
            double lr;
            __builtin_memcpy(&lr, unit, sizeof lr);
            return (vf)PairsOf(vp{lr}, std::make_index_sequence<W / 2>{});
        }
    }

    template <int C, size_t... I> static vf ShiftInOf(vf lo, vf hi, std::index_sequence<I...>) {
        return __builtin_shufflevector(lo, hi, (W - C + I)...);
    }
    // The top C lanes of lo, then hi moved up by C lanes.
    template <int C> static vf ShiftIn(vf lo, vf hi) {
        return ShiftInOf<C>(lo, hi, std::make_index_sequence<W>{});
    }

    struct Lanes {
        vf b0[kMaxVectors], b1[kMaxVectors], b2[kMaxVectors], d1[kMaxVectors], d2[kMaxVectors];
        vf x1[kMaxVectors], x2[kMaxVectors], y1[kMaxVectors], y2[kMaxVectors];
        int count = 0;

        Lanes() {
            for (int j = 0; j < kMaxVectors; ++j) {
                b0[j] = b1[j] = b2[j] = d1[j] = d2[j] = vf{};
                x1[j] = x2[j] = y1[j] = y2[j] = vf{};
            }
        }
        int Vectors() const { return (count + W - 1) / W; }

        void Add(const BandCoefficients& b, const BiquadState& s) { Put(count++, b, s); }
        void Put(int lane, const BandCoefficients& b, const BiquadState& s) {
            int j = lane / W, i = lane % W;
            const float* num = b.num.data();
            const float* den = b.den.data();
            b0[j][i] = num[0];
            b1[j][i] = num[1];
            b2[j][i] = num[2];
            d1[j][i] = den[1];
            d2[j][i] = den[2];
            x1[j][i] = s.x1;
            x2[j][i] = s.x2;
            y1[j][i] = s.y1;
            y2[j][i] = s.y2;
        }

        // After a step x0 equals x1 and y0 equals y1.
        void Save(int lane, BiquadState& s) const {
            int j = lane / W, i = lane % W;
            s.x0 = s.x1 = x1[j][i];
            s.x2 = x2[j][i];
            s.y0 = s.y1 = y1[j][i];
            s.y2 = y2[j][i];
        }

        // A step of vector j's lanes on the inputs x.
        vf StepVector(int j, vf x) {
            const vf a = b0[j] * x + b1[j] * x1[j] + b2[j] * x2[j];
            const vf y = d1[j] * y1[j] + a + d2[j] * y2[j];
            x2[j] = x1[j];
            x1[j] = x;
            y2[j] = y1[j];
            y1[j] = y;
            return y;
        }
    };

    // With the two-operand SSE forms a product with a coefficient held in a register takes a
    // copy of it, and coefficients held in registers push the memories out to the stack (a load
    // and a store per step each); so there the coefficients are read from memory at every step,
    // one load per product. The three-operand AVX forms need no copies.
    static constexpr bool kCoefficientsFromMemory = W == 4;

    // V vectors of lanes whose memories are held in locals, so that the compiler keeps them in
    // registers. The steps of the loops are always inlined: a call would take the memories out
    // of the registers.
    template <int V> struct Bank {
        const Lanes* lanes;
        int first;
        vf b0[V], b1[V], b2[V], d1[V], d2[V], x1[V], x2[V], y1[V], y2[V];

        // Vectors first .. first + V - 1 of the lanes.
        [[gnu::always_inline]] explicit Bank(const Lanes& l, int from = 0)
            : lanes(&l), first(from) {
            for (int j = 0; j < V; ++j) {
                int k = first + j;
                b0[j] = l.b0[k], b1[j] = l.b1[k], b2[j] = l.b2[k], d1[j] = l.d1[k];
                d2[j] = l.d2[k], x1[j] = l.x1[k], x2[j] = l.x2[k], y1[j] = l.y1[k];
                y2[j] = l.y2[k];
            }
        }
        [[gnu::always_inline]] void SaveTo(Lanes& l, int from = 0) const {
            for (int j = 0; j < V; ++j) {
                int k = from + j;
                l.x1[k] = x1[j], l.x2[k] = x2[j], l.y1[k] = y1[j], l.y2[k] = y2[j];
            }
        }
        // A step of vector j on input x whose last two inputs are in1 and in2; the outputs move
        // on.
        [[gnu::always_inline]] vf Output(int j, vf x, vf in1, vf in2) {
            vf a, y;
            if constexpr (kCoefficientsFromMemory) {
                const Lanes* l = lanes;
                // Hides that the coefficients do not change: they are not held in registers.
                asm("" : "+r"(l));
                const int k = first + j;
                a = l->b0[k] * x + l->b1[k] * in1 + l->b2[k] * in2;
                y = l->d1[k] * y1[j] + a + l->d2[k] * y2[j];
            } else {
                a = b0[j] * x + b1[j] * in1 + b2[j] * in2;
                y = d1[j] * y1[j] + a + d2[j] * y2[j];
            }
            y2[j] = y1[j];
            y1[j] = y;
            return y;
        }
        [[gnu::always_inline]] vf Step(int j, vf x) {
            const vf y = Output(j, x, x1[j], x2[j]);
            x2[j] = x1[j];
            x1[j] = x;
            return y;
        }
    };

    // Units per chunk of the parallel stage. The products of a chunk are summed afterwards, W
    // samples at a time, so that the long in-order sum of every unit runs across units in
    // vectors. As measured: 8 lanes gain from the shorter stretch between sums, 4 lanes lose.
    static constexpr int kChunk = W == 8 ? 64 : 128;
    using Products = vf[kChunk][kMaxVectors];

    // G vectors of the parallel stage's lanes from vector `first`, a unit per step. The first
    // Own filter the unit's own channels, the others its (L+R)/2 mid. Once the lanes are primed
    // (ParallelLanes::Prime) all lanes fed alike hold the same last two inputs, kept once here.
    template <int C, int G, int Own> struct ProductWave {
        Bank<G> bank; // its input memories are not used
        vf m[G];
        int first;
        vf own1{}, own2{}, mid1{}, mid2{};

        [[gnu::always_inline]] ProductWave(const Lanes& lanes, const vf* weights, int from)
            : bank(lanes, from), first(from) {
            for (int j = 0; j < G; ++j) {
                m[j] = weights[first + j];
            }
            if constexpr (Own > 0) {
                own1 = lanes.x1[first];
                own2 = lanes.x2[first];
            }
            if constexpr (Own < G) {
                mid1 = lanes.x1[first + Own];
                mid2 = lanes.x2[first + Own];
            }
        }
        [[gnu::always_inline]] void Step(const float* unit, vf* products) {
            vf own{}, mid{};
            if constexpr (C == 1) {
                own = Splat(unit[0]);
            } else {
                if constexpr (Own > 0) {
                    own = UnitInAllLanes<C>(unit);
                }
                if constexpr (Own < G) {
                    mid = Splat((unit[0] + unit[1]) * 0.5f);
                }
            }
#pragma GCC unroll 8
            for (int j = 0; j < G; ++j) {
                const vf y =
                    j < Own ? bank.Output(j, own, own1, own2) : bank.Output(j, mid, mid1, mid2);
                products[first + j] = y * m[j];
            }
            own2 = own1;
            own1 = own;
            mid2 = mid1;
            mid1 = mid;
        }
        [[gnu::always_inline]] void SaveTo(Lanes& lanes) const {
            for (int j = 0; j < G; ++j) {
                lanes.y1[first + j] = bank.y1[j];
                lanes.y2[first + j] = bank.y2[j];
                lanes.x1[first + j] = j < Own ? own1 : mid1;
                lanes.x2[first + j] = j < Own ? own2 : mid2;
            }
        }
    };

    // The parallel stage's bands as lanes: t = v + sum over the bands, in band order, of
    // y * mixFactor. Bands fed with the mid signal get vectors of their own, after the others.
    // A band of weight 0 adds ±0 to a sum that is never -0 (it starts at +0), so it runs for
    // its memory only.
    template <int C> struct ParallelLanes {
        Lanes lanes;
        vf m[kMaxVectors] = {};
        int laneOf[kBandCount][C]; // where band p's channel c lies
        int summed[kBandCount];    // the bands of non-zero weight, in order
        int summedCount = 0;
        int ownVectors = 0;
        int vectors = 0;

        ParallelLanes(const StageBand* bands, int count) {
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
            vectors = lanes.Vectors();
            for (int p = 0; p < count; ++p) {
                if (bands[p].mixFactor != 0.0f) {
                    summed[summedCount++] = p;
                }
            }
        }

        // A chunk's in-order sums, W samples at a time: a band's products of W / C units read
        // from its lanes (a stereo band's pair as one element) are the samples as they lie in the
        // block. Summed in one pass of fixed length.
        void Sum(const Products& products, float* chunk) const {
            Sized<0, kBandCount>(summedCount, [&]<int Q>() { SumOf<Q>(products, chunk); });
        }
        template <int Q> void SumOf(const Products& products, float* chunk) const {
            if constexpr (Q > 0) { // else v + (+0) is v
                constexpr int kUnits = C == 2 ? W / 2 : W;
                using Slot = std::conditional_t<C == 2, double, float>;
                using Row = std::conditional_t<C == 2, vp, vf>;
                // Where each summed band's lanes of the chunk's first unit lie.
                const char* lanesOf[Q];
                for (int q = 0; q < Q; ++q) {
                    const int lane = laneOf[summed[q]][0];
                    lanesOf[q] = reinterpret_cast<const char*>(&products[0][lane / W]) +
                                 lane % W * sizeof(float);
                }
                for (int n = 0; n < kChunk; n += kUnits) {
                    vf acc{};
#pragma GCC unroll 9
                    for (int q = 0; q < Q; ++q) {
                        Row row;
#pragma GCC unroll 8
                        for (int k = 0; k < kUnits; ++k) {
                            Slot slot;
                            __builtin_memcpy(&slot, lanesOf[q] + (n + k) * sizeof products[0],
                                             sizeof slot);
                            row[k] = slot;
                        }
                        acc = (vf)row + acc;
                    }
                    vf v;
                    __builtin_memcpy(&v, chunk + C * n, sizeof v);
                    v = acc + v;
                    __builtin_memcpy(chunk + C * n, &v, sizeof v);
                }
            }
        }

        // The block's first two units, each lane with its own last inputs: after them all lanes
        // fed alike (padding lanes too) hold the same ones.
        void Prime(const float* t, Products& products) {
            for (int n = 0; n < 2; ++n) {
                const float* unit = t + n * C;
                const vf own = UnitInAllLanes<C>(unit);
                vf mid = own;
                if constexpr (C == 2) {
                    mid = Splat((unit[0] + unit[1]) * 0.5f);
                }
                for (int j = 0; j < vectors; ++j) {
                    products[n][j] = lanes.StepVector(j, j < ownVectors ? own : mid) * m[j];
                }
            }
        }

        void Save(const StageBand* bands, int count) const {
            for (int p = 0; p < count; ++p) {
                for (int c = 0; c < C; ++c) {
                    lanes.Save(laneOf[p][c], (*bands[p].state)[c]);
                }
            }
        }
    };

    // Calls f.template operator()<N>() for the N in Min..Max that equals n.
    template <int Min, int Max, int N = Min, typename F> static void Sized(int n, F&& f) {
        if constexpr (N < Max) {
            if (n > N) {
                Sized<Min, Max, N + 1>(n, f);
                return;
            }
        }
        f.template operator()<N>();
    }

    // Calls f.template operator()<Own>() with the number of the G vectors from `first` that
    // filter the own channels.
    template <int C, int G, typename F>
    static void WithOwnVectors(const ParallelLanes<C>& p, int first, F&& f) {
        if constexpr (C == 1) {
            f.template operator()<G>();
        } else {
            int own = p.ownVectors - first;
            Sized<0, G>(own < 0 ? 0 : own > G ? G : own, f);
        }
    }

    template <int C>
    static void RunParallel(const StageBand* bands, int count, float* t, int units) {
        ParallelLanes<C> p(bands, count);
        Products products;
        for (int first = 0; first < units; first += kChunk) {
            float* chunk = t + first * C;
            if (first == 0) {
                p.Prime(t, products);
            }
            for (int v = 0; v < p.vectors; v += Group) {
                Sized<1, Group>(p.vectors - v < Group ? p.vectors - v : Group, [&]<int G>() {
                    WithOwnVectors<C, G>(p, v, [&]<int Own>() {
                        ProductWave<C, G, Own> wave(p.lanes, p.m, v);
#pragma GCC unroll 2
                        for (int n = first == 0 ? 2 : 0; n < kChunk; ++n) {
                            wave.Step(chunk + n * C, products[n]);
                        }
                        wave.SaveTo(p.lanes);
                    });
                });
            }
            p.Sum(products, chunk);
        }
        p.Save(bands, count);
    }

    // Series stage as a wavefront: at step s, section k works on unit s - kSkew * k, so all
    // sections of one step are independent and run as lanes. With a skew of 2 a section's input
    // was produced two steps earlier, which keeps the step-to-step dependency short.
    static constexpr int kSkew = 2;

    // Section k of a wavefront over V vectors lies in vector k % V, at lanes k / V * C on, so
    // that a section's input lies in the previous vector at the same lanes.
    template <int C> static int SectionLane(int k, int c, int vectors) {
        return k % vectors * W + k / vectors * C + c;
    }

    // The wavefront of S sections, a step at a time. A section's outputs of the last two steps
    // are its y1 and y2, so the previous vector's y2 is the next input of every section but
    // those in vector 0, which take the last vector's shifted up by a section.
    template <int C, int S> struct SeriesWave {
        static constexpr int V = (S * C + W - 1) / W;
        static constexpr int kLast = S - 1;
        static constexpr int kOutVector = kLast % V;
        static constexpr int kOutLane = kLast / V * C;
        Bank<V> bank;

        [[gnu::always_inline]] explicit SeriesWave(const Lanes& lanes) : bank(lanes) {}
        // The inputs of a step whose unit for section 0 is in head's top C lanes.
        [[gnu::always_inline]] void Inputs(vf head, vf* x) const {
            x[0] = ShiftIn<C>(head, bank.y2[V - 1]);
#pragma GCC unroll 8
            for (int j = 1; j < V; ++j) {
                x[j] = bank.y2[j - 1];
            }
        }
        // The last section's output of step s into its unit.
        [[gnu::always_inline]] void Emit(float* t, int s) const {
            int n = s - kSkew * kLast;
            for (int c = 0; c < C; ++c) {
                t[n * C + c] = bank.y1[kOutVector][kOutLane + c];
            }
        }
        [[gnu::always_inline]] void Step(float* t, int s) {
            vf x[V];
            Inputs(UnitInAllLanes<C>(t + s * C), x);
            // In any order, as the inputs are taken; the last vector first measured faster.
#pragma GCC unroll 8
            for (int j = V - 1; j >= 0; --j) {
                bank.Step(j, x[j]);
            }
            Emit(t, s);
        }
        // The sections of vector j's lanes; S for padding.
        [[gnu::always_inline]] static vi SectionsOf(int j) {
            vi section;
            for (int i = 0; i < W; ++i) {
                const int k = i / C * V + j; // as SectionLane lays them out
                section[i] = k < S ? k : S;
            }
            return section;
        }
        // The steps before every section is at work: section k starts at step kSkew * k, its
        // lanes keeping their memories until then. They leave every section but the last with
        // its outputs of steps start - 2 and start - 1.
        void RampUp(const float* t) {
            for (int s = 0; s < kSkew * kLast; ++s) {
                vf x[V];
                Inputs(UnitInAllLanes<C>(t + s * C), x);
                for (int j = V - 1; j >= 0; --j) {
                    const vi on = SectionsOf(j) <= s / kSkew;
                    const vf x1 = bank.x1[j], x2 = bank.x2[j], y1 = bank.y1[j], y2 = bank.y2[j];
                    bank.Step(j, x[j]);
                    bank.x1[j] = on ? bank.x1[j] : x1;
                    bank.x2[j] = on ? bank.x2[j] : x2;
                    bank.y1[j] = on ? bank.y1[j] : y1;
                    bank.y2[j] = on ? bank.y2[j] : y2;
                }
            }
        }
        // The steps after the last unit, until the last section has its own. Every section
        // steps on, so that each one's input stays its predecessor's output of two steps
        // before; a section's memories are kept from the step of its last unit.
        void RampDown(float* t, int units) {
            Bank<V> done = bank; // section 0's last unit was the last step's
            for (int s = units; s < units + kSkew * kLast; ++s) {
                vf x[V];
                Inputs(vf{}, x);
#pragma GCC unroll 8
                for (int j = V - 1; j >= 0; --j) {
                    bank.Step(j, x[j]);
                }
                Emit(t, s);
                if ((s - units + 1) % kSkew == 0) {
                    const int finished = (s - units + 1) / kSkew;
                    for (int j = 0; j < V; ++j) {
                        const vi on = SectionsOf(j) == finished;
                        done.x1[j] = on ? bank.x1[j] : done.x1[j];
                        done.x2[j] = on ? bank.x2[j] : done.x2[j];
                        done.y1[j] = on ? bank.y1[j] : done.y1[j];
                        done.y2[j] = on ? bank.y2[j] : done.y2[j];
                    }
                }
            }
            bank = done;
        }
        [[gnu::always_inline]] void SaveTo(Lanes& lanes) const {
            bank.SaveTo(lanes);
        }
    };

    // The wavefront's ramps, each on a wave of its own from the lanes' memories: in the steps'
    // function they would take registers from the steps.
    template <int C, int S> [[gnu::noinline]] static void RampUp(Lanes& lanes, const float* t) {
        SeriesWave<C, S> wave(lanes);
        wave.RampUp(t);
        wave.SaveTo(lanes);
    }
    template <int C, int S>
    [[gnu::noinline]] static void RampDown(Lanes& lanes, float* t, int units) {
        SeriesWave<C, S> wave(lanes);
        wave.RampDown(t, units);
        wave.SaveTo(lanes);
    }

    // The series stage's sections as lanes.
    template <int C> struct SeriesLanes {
        Lanes lanes;
        int last;
        int start; // first step with every section at work
        int vectors;

        SeriesLanes(const StageBand* bands, int count)
            : last(count - 1), start(kSkew * last), vectors((count * C + W - 1) / W) {
            for (int k = 0; k < count; ++k) {
                for (int c = 0; c < C; ++c) {
                    lanes.Put(Lane(k, c), *bands[k].coefficients, (*bands[k].state)[c]);
                }
            }
        }
        int Lane(int k, int c) const { return SectionLane<C>(k, c, vectors); }

        void Save(const StageBand* bands) const {
            for (int k = 0; k <= last; ++k) {
                for (int c = 0; c < C; ++c) {
                    lanes.Save(Lane(k, c), (*bands[k].state)[c]);
                }
            }
        }
    };

    template <int C>
    static void RunSeriesGroup(const StageBand* bands, int count, float* t, int units) {
        SeriesLanes<C> series(bands, count);
        Sized<1, SeriesSections>(count, [&]<int S>() {
            RampUp<C, S>(series.lanes, t);
            SeriesWave<C, S> wave(series.lanes);
            for (int s = series.start; s < units; ++s) {
                wave.Step(t, s);
            }
            wave.SaveTo(series.lanes);
            RampDown<C, S>(series.lanes, t, units);
        });
        series.Save(bands);
    }

    // SeriesSections per wavefront; longer runs go through the block in turns.
    template <int C> static void RunSeries(const StageBand* bands, int count, float* t, int units) {
        for (int first = 0; first < count; first += SeriesSections) {
            RunSeriesGroup<C>(bands + first,
                              count - first < SeriesSections ? count - first : SeriesSections, t,
                              units);
        }
    }

    // Both stages in one sweep, each recursion's latency hidden behind the other's: the
    // parallel lanes of chunk k step beside the wavefront's steps over chunk k - 1, which were
    // summed after the previous chunk.
    template <int C, int S, int G, int Own>
    static void Sweep(ParallelLanes<C>& p, SeriesLanes<C>& series, float* t, int units) {
        Products products;
        p.Prime(t, products);
        {
            ProductWave<C, G, Own> alone(p.lanes, p.m, 0);
            for (int n = 2; n < kChunk; ++n) {
                alone.Step(t + n * C, products[n]);
            }
            alone.SaveTo(p.lanes);
        }
        p.Sum(products, t);
        RampUp<C, S>(series.lanes, t);
        // Not held across the ramp-up's call, where the registers would be lost.
        ProductWave<C, G, Own> parallel(p.lanes, p.m, 0);
        SeriesWave<C, S> wave(series.lanes);
        int s = series.start;
        for (int first = kChunk; first < units; first += kChunk) {
            float* chunk = t + first * C;
            // Steps that the wavefront has not taken in the previous chunk (the ramp-up did).
            int n = 0;
            for (; n < s - (first - kChunk); ++n) {
                parallel.Step(chunk + n * C, products[n]);
            }
#pragma GCC unroll 2
            for (; n < kChunk; ++n, ++s) {
                parallel.Step(chunk + n * C, products[n]);
                wave.Step(t, s);
            }
            p.Sum(products, chunk);
        }
        for (; s < units; ++s) {
            wave.Step(t, s);
        }
        parallel.SaveTo(p.lanes);
        wave.SaveTo(series.lanes);
        RampDown<C, S>(series.lanes, t, units);
    }

    template <int C>
    static void RunStages(const StageBand* parallel, int parallelCount, const StageBand* series,
                          int seriesCount, float* t, int units) {
        if (Sweeps && parallelCount > 0 && seriesCount > 0 && seriesCount <= SeriesSections) {
            ParallelLanes<C> p(parallel, parallelCount);
            if (p.vectors <= Group) {
                SeriesLanes<C> s(series, seriesCount);
                Sized<1, SeriesSections>(seriesCount, [&]<int S>() {
                    Sized<1, Group>(p.vectors, [&]<int G>() {
                        WithOwnVectors<C, G>(
                            p, 0, [&]<int Own>() { Sweep<C, S, G, Own>(p, s, t, units); });
                    });
                });
                p.Save(parallel, parallelCount);
                s.Save(series);
                return;
            }
        }
        // With no band the sum is +0, and v + 0 is v.
        if (parallelCount > 0) {
            RunParallel<C>(parallel, parallelCount, t, units);
        }
        RunSeries<C>(series, seriesCount, t, units);
    }

    static void Stages(const StageBand* parallel, int parallelCount, const StageBand* series,
                       int seriesCount, float* t, int units, int channels) {
        channels == 2 ? RunStages<2>(parallel, parallelCount, series, seriesCount, t, units)
                      : RunStages<1>(parallel, parallelCount, series, seriesCount, t, units);
    }

    static void SeriesStage(const StageBand* bands, int count, float* t, int units, int channels) {
        channels == 2 ? RunSeries<2>(bands, count, t, units) : RunSeries<1>(bands, count, t, units);
    }

    // a > b ? a : b and a < b ? a : b lane by lane, as the instructions give them: b where a is
    // not a number. So Max(v, -32768) takes a value that is not a number to -32768.
    static vf Max(vf a, vf b) {
        if constexpr (W == 4) {
            return (vf)_mm_max_ps((__m128)a, (__m128)b);
        } else {
            return (vf)_mm256_max_ps((__m256)a, (__m256)b);
        }
    }
    static vf Min(vf a, vf b) {
        if constexpr (W == 4) {
            return (vf)_mm_min_ps((__m128)a, (__m128)b);
        } else {
            return (vf)_mm256_min_ps((__m256)a, (__m256)b);
        }
    }

    // W 16-bit samples as int32.
    static vi Widened(const uint8_t* p) {
        if constexpr (W == 4) {
            const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            return (vi)_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
        } else {
            return (vi)_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        }
    }

    // W int32 within the 16-bit range stored as 16-bit samples.
    static void Narrowed(vi s, uint8_t* p) {
        if constexpr (W == 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                             _mm_packs_epi32((__m128i)s, (__m128i)s));
        } else {
            // The pack works within 128-bit halves: its quarters 0 and 2 hold the samples.
            const __m256i packed = _mm256_packs_epi32((__m256i)s, (__m256i)s);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
        }
    }

    // 16-bit samples as they are; 24-bit as the upper bytes of an int32, on the 16-bit scale.
    static void ReadSamples(const uint8_t* block, int bytes, int count, float* t) {
        if (bytes == 3) {
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = block + i * 3;
                auto v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                              static_cast<uint32_t>(p[1]) << 16 |
                                              static_cast<uint32_t>(p[2]) << 24);
                t[i] = static_cast<float>(v) * (1.0f / 65536.0f);
            }
            return;
        }
        for (int i = 0; i < count; i += W) {
            const vf f = __builtin_convertvector(Widened(block + 2 * i), vf);
            __builtin_memcpy(t + i, &f, sizeof f);
        }
    }

    // Truncation back to the block's format of the samples [from, to), multiples of W. With
    // Counted, the samples the clip changes are added to `clipped` lane by lane and the largest
    // magnitude before the clip to `peak`.
    template <int Bytes, bool Counted>
    static void FinishRange(uint8_t* block, int from, int to, const float* t, float volume,
                            vi& clipped, vf& peak) {
        for (int i = from; i < to; i += W) {
            vf v;
            __builtin_memcpy(&v, t + i, sizeof v);
            const vf unclipped = v * volume;
            v = Min(Max(unclipped, vf{} - 32768.0f), vf{} + 32767.0f);
            if constexpr (Counted) {
                // A value that is not a number differs from its clip too.
                clipped -= v != unclipped;
                const vf magnitude = (vf)((vi)unclipped & 0x7fffffff);
                peak = magnitude > peak ? magnitude : peak;
            }
            if constexpr (Bytes == 3) {
                vi s = __builtin_convertvector(v * 65536.0f, vi);
                for (int k = 0; k < W; ++k) {
                    uint8_t* p = block + (i + k) * 3;
                    auto u = static_cast<uint32_t>(s[k]);
                    p[0] = static_cast<uint8_t>(u >> 8);
                    p[1] = static_cast<uint8_t>(u >> 16);
                    p[2] = static_cast<uint8_t>(u >> 24);
                }
            } else {
                // Clipped already, so the saturating pack only narrows.
                Narrowed(__builtin_convertvector(v, vi), block + 2 * i);
            }
        }
    }

    template <int Bytes>
    static void Finish(uint8_t* block, int count, const float* t, float volume, int valid,
                       ClipCount* clips) {
        vi clipped{};
        vf peak{};
        if (!clips) {
            FinishRange<Bytes, false>(block, 0, count, t, volume, clipped, peak);
            return;
        }
        valid = valid < 0 ? 0 : valid > count ? count : valid;
        const int whole = valid / W * W;
        FinishRange<Bytes, true>(block, 0, whole, t, volume, clipped, peak);
        FinishRange<Bytes, false>(block, whole, count, t, volume, clipped, peak);
        for (int k = 0; k < W; ++k) {
            clips->clipped += clipped[k];
            clips->peak = peak[k] > clips->peak ? peak[k] : clips->peak;
        }
        // The valid samples of the last group of W, as the vector loop computes them.
        for (int i = whole; i < valid; ++i) {
            const float v = t[i] * volume;
            const float magnitude = __builtin_fabsf(v);
            clips->clipped += (v > 32767.0f || !(v >= -32768.0f)) ? 1 : 0;
            clips->peak = magnitude > clips->peak ? magnitude : clips->peak;
        }
    }

    static void FinishSamples(uint8_t* block, int bytes, int count, const float* t, float volume,
                              int valid, ClipCount* clips) {
        bytes == 3 ? Finish<3>(block, count, t, volume, valid, clips)
                   : Finish<2>(block, count, t, volume, valid, clips);
    }

    static void AddPeak16(const uint8_t* block, int count, ClipCount* clips) {
        using vs = typename VectorsOf<W>::samples;
        constexpr int kLanes = sizeof(vs) / 2;
        vs top{}, bottom{};
        int i = 0;
        for (; i + kLanes <= count; i += kLanes) {
            vs s;
            __builtin_memcpy(&s, block + 2 * i, sizeof s);
            top = s > top ? s : top;
            bottom = s < bottom ? s : bottom;
        }
        int most = 0, least = 0;
        for (int k = 0; k < kLanes; ++k) {
            most = top[k] > most ? top[k] : most;
            least = bottom[k] < least ? bottom[k] : least;
        }
        for (; i < count; ++i) {
            const int s = static_cast<int16_t>(block[2 * i] | block[2 * i + 1] << 8);
            most = s > most ? s : most;
            least = s < least ? s : least;
        }
        const auto peak = static_cast<float>(most > -least ? most : -least);
        clips->peak = peak > clips->peak ? peak : clips->peak;
    }

    static constexpr Kernels kTable{Stages, SeriesStage, ReadSamples, FinishSamples, AddPeak16};
};

} // namespace
} // namespace korvel::chain
