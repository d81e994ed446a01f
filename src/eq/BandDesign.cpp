/*
 * Turns a band's type code, decibel gain, frequency, Q and order into one second-order section for
 * the chain. DesignSection converts the units and has a short-lived Routines object run the
 * routine of the type. The pass filters and the all-pass take a pre-warped analog prototype
 * through the bilinear transform, while the shelves and peaking compute their coefficients
 * straight from an angle K. Apart from the inverter's fixed section, the results go through
 * Normalise, which puts them in recursion form. The section is then rounded to single precision,
 * and tests on range, poles and overflow decide whether it is bypassed.
 */
#include "BandDesign.h"

#include <cmath>
#include <utility>

namespace korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A second-order shelf's angle K, from its shifted frequency w: K reaching pi, or the shifted
// frequency at or past half the rate, where the tangent turns negative and then wraps round.
bool ShiftedOutOfRange(double K, double w, double T) {
    // K alone is not enough: with w * T = 3.5, K is 2 tan(1.75), about -11, and passes the first
    // test.
    return K >= kPi || w * T >= kPi;
}

// A routine's section in recursion form; outOfRange as BandDesign's fault.
struct Designed {
    Triple num{0.0, 0.0, 0.0};
    // The feedback factors carry the sign with which they are added: y = b0 x + b1 x1 + b2 x2 +
    // den[1] y1 + den[2] y2.
    Triple den{1.0, 0.0, 0.0};
    bool outOfRange = false;
};

// The routines of one design, in the order it is made in; the problems they meet are logged
// into `log` and they carry on.
class Routines {
public:
    explicit Routines(int order) : order_(order) {}

    // Digital routines: (Q, w in rad/s, linear gain g0, fs in Hz).
    Designed set_lpf_dig(double Q, double w, double g0, double fs);
    Designed set_hpf_dig(double Q, double w, double g0, double fs);
    Designed set_bpf_dig(double Q, double w, double g0, double fs);
    Designed set_apf_dig(double Q, double w, double g0, double fs);
    Designed set_inverse_dig(double Q, double w, double g0, double fs);
    Designed set_lowshelf_dig(double Q, double w, double g0, double fs);
    Designed set_peaking_dig(double Q, double w, double g0, double fs);
    Designed set_highshelf_dig(double Q, double w, double g0, double fs);
    // The routine of design type 1, 2, 3, 4, 5, 6, 9 or 10 (the inverter). Every type but the
    // inverter is out of range at or above half the rate.
    Designed Design(int designType, double Q, double w, double g0, double fs);

    std::vector<std::string> log;

private:
    // Analog prototypes H(s) = (u0 s^2 + u1 s + u2) / (d0 s^2 + d1 s + d2), first order as
    // (u0 s + u1) / (d0 s + d1). Nothing is written when Q is 0.
    void set_lpf_ana(double Q, double wd, double g0, Triple& u, Triple& d);
    void set_hpf_ana(double Q, double wd, double g0, Triple& u, Triple& d);
    void set_bpf_ana(double Q, double wd, double g0, Triple& u, Triple& d);
    void set_apf_ana(double Q, double wd, double g0, Triple& u, Triple& d);

    bool QIsZero(double Q, const char* name);
    Designed Normalise(const Triple& n, const Triple& d, const char* name);

    // 1 gives first order, anything else second order.
    int order_;
};

bool Routines::QIsZero(double Q, const char* name) {
    if (Q == 0.0) {
        log.push_back(std::string("\n error:input will occure zero divide , In ") + name + "\n");
        return true;
    }
    return false;
}

// The gain is g0 at zero frequency and, in second order, g0 * Q at wd. The first-order form does
// not use Q, yet a Q of 0 still leaves u at zeros, and the numerator with it.
void Routines::set_lpf_ana(double Q, double wd, double g0, Triple& u, Triple& d) {
    if (QIsZero(Q, "set_lpf_ana")) {
        return;
    }
    if (order_ == 1) {
        u = {0.0, g0 * wd, 0.0};
        d = {1.0, wd, 0.0};
    } else {
        u = {0.0, 0.0, g0 * wd * wd};
        d = {1.0, wd / Q, wd * wd};
    }
}

void Routines::set_hpf_ana(double Q, double wd, double g0, Triple& u, Triple& d) {
    if (QIsZero(Q, "set_hpf_ana")) {
        return;
    }
    if (order_ == 1) {
        u = {g0, 0.0, 0.0};
        d = {1.0, wd, 0.0};
    } else {
        u = {g0, 0.0, 0.0};
        d = {1.0, wd / Q, wd * wd};
    }
}

// The gain peaks at g0 at wd whatever Q is, because Q scales the numerator and the damping term
// alike.
void Routines::set_bpf_ana(double Q, double wd, double g0, Triple& u, Triple& d) {
    if (QIsZero(Q, "set_bpf_ana")) {
        return;
    }
    u = {0.0, g0 * wd / Q, 0.0};
    d = {1.0, wd / Q, wd * wd};
}

// The zeros mirror the poles, so the gain is g0 at every frequency and only the phase turns. In
// first order the low end comes out inverted (-g0 at zero frequency); in second order both ends
// keep their sign and wd is inverted.
void Routines::set_apf_ana(double Q, double wd, double g0, Triple& u, Triple& d) {
    if (QIsZero(Q, "set_apf_ana")) {
        return;
    }
    if (order_ == 1) {
        u = {g0, -g0 * wd, 0.0};
        d = {1.0, wd, 0.0};
    } else {
        u = {g0, -g0 * wd / Q, g0 * wd * wd};
        d = {1.0, wd / Q, wd * wd};
    }
}

// Bilinear denominator of a second-order prototype.
Triple SecondOrderDen(const Triple& d, double T) {
    // Puts s = (2 / T)(1 - z^-1) / (1 + z^-1) into s^2 + d1 s + d2 and multiplies by (1 + z^-1)^2;
    // numerators must be scaled alike. The factor of s^2 is taken as 1 and d[0] is not read, so a
    // prototype of zeros gives 4/T^2, -8/T^2, 4/T^2: a double pole at z = 1, on the unit circle.
    return {4.0 / (T * T) + 2.0 * d[1] / T + d[2], -8.0 / T / T + 2.0 * d[2],
            4.0 / (T * T) - 2.0 * d[1] / T + d[2]};
}

// Divides by the leading denominator and flips the sign of the other two, as the recursion adds
// them: {2, -1, 0.5} becomes {1, 0.5, -0.25}. With a leading 0 the triples go back undivided and
// with their signs unflipped.
Designed Routines::Normalise(const Triple& n, const Triple& d, const char* name) {
    if (d[0] == 0.0) {
        log.push_back(std::string("\nerror:0 divide will happen! In ") + name + "\n");
        return {n, d};
    }
    return {{n[0] / d[0], n[1] / d[0], n[2] / d[0]},
            {d[0] / d[0], (-1.0 * d[1]) / d[0], (-1.0 * d[2]) / d[0]}};
}

Designed Routines::set_lpf_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    Triple u{}, d{};
    set_lpf_ana(Q, wd, g0, u, d);
    if (order_ == 1) {
        // The denominator is built from wd, not from d, so the pole stays where it belongs even
        // when the prototype failed.
        return Normalise({u[1], u[1], 0.0}, {2.0 / T + wd, wd - 2.0 / T, 0.0}, "set_lpf_dig");
    }
    return Normalise({2.0 * u[1] / T + u[2], 2.0 * u[2], -2.0 * u[1] / T + u[2]},
                     SecondOrderDen(d, T), "set_lpf_dig");
}

Designed Routines::set_hpf_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    Triple u{}, d{};
    set_hpf_ana(Q, wd, g0, u, d);
    if (order_ == 1) {
        // Numerator and denominator are both multiplied by T / 2 compared with the low-pass form;
        // Normalise cancels any such common factor.
        return Normalise({u[0], -u[0], 0.0}, {T * wd * 0.5 + 1.0, T * wd * 0.5 - 1.0, 0.0},
                         "set_hpf_dig");
    }
    return Normalise({4.0 * u[0] / (T * T), -8.0 * u[0] / (T * T), 4.0 * u[0] / (T * T)},
                     SecondOrderDen(d, T), "set_hpf_dig");
}

Designed Routines::set_bpf_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    Triple u{}, d{};
    set_bpf_ana(Q, wd, g0, u, d);
    return Normalise({2.0 * u[1] / T + u[2], 2.0 * u[2], -2.0 * u[1] / T + u[2]},
                     SecondOrderDen(d, T), "set_bpf_dig");
}

Designed Routines::set_apf_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    Triple u{}, d{};
    set_apf_ana(Q, wd, g0, u, d);
    if (order_ == 1) {
        return Normalise({(2.0 / T) * u[0] + u[1], -(2.0 / T) * u[0] + u[1], 0.0},
                         {2.0 / T + wd, wd - 2.0 / T, 0.0}, "set_apf_dig");
    }
    return Normalise({(4.0 / (T * T)) * u[0] + 2.0 * u[1] / T + u[2],
                      (-8.0 / T / T) * u[0] + 2.0 * u[2],
                      (4.0 / (T * T)) * u[0] - 2.0 * u[1] / T + u[2]},
                     SecondOrderDen(d, T), "set_apf_dig");
}

Designed Routines::set_inverse_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    Triple u{}, d{};
    // The section is fixed, so the one effect of this call is the log line for a Q of 0.
    set_apf_ana(Q, wd, g0, u, d);
    return {{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
}

Designed Routines::set_lowshelf_dig(double Q, double w, double g0, double fs) {
    double A;
    if (g0 > 0.0) {
        A = std::sqrt(g0);
    } else {
        log.push_back("Error: g0 is 0 or minus.");
        // With a factor of 1 the numerator and denominator come out equal, so the band passes its
        // input unchanged.
        A = 1.0;
        g0 = 1.0;
    }
    if (order_ == 2) {
        // Moves the frequency by the fourth root of the gain factor: at +12 dB, g0 is about 3.98
        // and 1000 Hz becomes about 1413 Hz. The range test below must therefore use this shifted
        // w.
        w = w * std::sqrt(std::sqrt(g0));
    }
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    double K = wd * T;
    double sn = std::sin(K);
    double cs = std::cos(K);
    double beta = std::sqrt(std::sqrt(g0)) / Q;
    if (order_ == 1) {
        if (g0 >= 1.0) {
            return Normalise({g0 * K + 1.0, g0 * K - 1.0, 0.0}, {K + 1.0, K - 1.0, 0.0},
                             "set_lowshelf_dig");
        }
        // A cut is the exact inverse of the boost by 1 / g0, so -6 dB undoes +6 dB at the same
        // frequency. K is a plain number in the first-order forms, not an angle, so they return
        // without the test against pi.
        double r = 1.0 / g0;
        return Normalise({K + 1.0, K - 1.0, 0.0}, {r * K + 1.0, r * K - 1.0, 0.0},
                         "set_lowshelf_dig");
    }
    Designed d = Normalise(
        {A * ((A + 1.0) - (A - 1.0) * cs + beta * sn), 2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
         A * ((A + 1.0) - (A - 1.0) * cs - beta * sn)},
        {(A + 1.0) + (A - 1.0) * cs + beta * sn, -2.0 * ((A - 1.0) + (A + 1.0) * cs),
         (A + 1.0) + (A - 1.0) * cs - beta * sn},
        "set_lowshelf_dig");
    d.outOfRange = ShiftedOutOfRange(K, w, T);
    return d;
}

Designed Routines::set_highshelf_dig(double Q, double w, double g0, double fs) {
    double A;
    if (g0 > 0.0) {
        A = std::sqrt(g0);
    } else {
        log.push_back("Error: g0 is 0 or minus.");
        A = 1.0;
        g0 = 1.0;
    }
    if (order_ == 2) {
        // The shift runs opposite to the low shelf's: a boost lowers the frequency, +12 dB taking
        // 1000 Hz to about 708 Hz, and a cut raises it.
        w = w / std::sqrt(std::sqrt(g0));
    }
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    double K = wd * T;
    double sn = std::sin(K);
    double cs = std::cos(K);
    double beta = std::sqrt(std::sqrt(g0)) / Q;
    if (order_ == 1) {
        if (g0 >= 1.0) {
            return Normalise({K + g0, K - g0, 0.0}, {K + 1.0, K - 1.0, 0.0}, "set_highshelf_dig");
        }
        double r = 1.0 / g0;
        return Normalise({K + 1.0, K - 1.0, 0.0}, {K + r, K - r, 0.0}, "set_highshelf_dig");
    }
    Designed d = Normalise(
        {A * ((A + 1.0) + (A - 1.0) * cs + beta * sn), -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
         A * ((A + 1.0) + (A - 1.0) * cs - beta * sn)},
        {(A + 1.0) - (A - 1.0) * cs + beta * sn, 2.0 * ((A - 1.0) - (A + 1.0) * cs),
         (A + 1.0) - (A - 1.0) * cs - beta * sn},
        "set_highshelf_dig");
    d.outOfRange = ShiftedOutOfRange(K, w, T);
    return d;
}

Designed Routines::set_peaking_dig(double Q, double w, double g0, double fs) {
    // With this qp, alpha / A is sn / (2 Q): the poles do not depend on the gain, and the
    // numerator alone carries it. At the angle K the section's gain is A * A, which is g0.
    double qp = Q / std::sqrt(g0);
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    double K = wd * T;
    double sn = std::sin(K);
    double cs = std::cos(K);
    double alpha = sn / (2.0 * qp);
    double A;
    if (g0 > 0.0) {
        A = std::sqrt(g0);
    } else {
        log.push_back("Error: g0 is 0 or minus.");
        A = 1.0;
    }
    Designed d = Normalise({1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A},
                           {1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A}, "set_peaking_dig");
    // K reaches pi at about 0.32 of the rate, 15.3 kHz at 48 kHz. The pole test cannot stand in
    // for this one: at 20 kHz K is about 7.46, with the sine and cosine of 1.18, which describes a
    // stable band near 9 kHz.
    d.outOfRange = K >= kPi;
    return d;
}

// Any type not listed falls to the inverter, so the caller must have sorted out types without a
// design.
Designed Routines::Design(int designType, double Q, double w, double g0, double fs) {
    Designed d;
    switch (designType) {
    case 1:
        d = set_lpf_dig(Q, w, g0, fs);
        break;
    case 2:
        d = set_hpf_dig(Q, w, g0, fs);
        break;
    case 3:
        d = set_bpf_dig(Q, w, g0, fs);
        break;
    case 4:
        d = set_lowshelf_dig(Q, w, g0, fs);
        break;
    case 5:
        d = set_peaking_dig(Q, w, g0, fs);
        break;
    case 6:
        d = set_highshelf_dig(Q, w, g0, fs);
        break;
    case 9:
        d = set_apf_dig(Q, w, g0, fs);
        break;
    default:
        // The inverter: its section does not depend on the frequency.
        return set_inverse_dig(Q, w, g0, fs);
    }
    // Past half the rate the pre-warp's tangent turns negative and then wraps round. w is
    // f * 2 * 3.141592, so this is f >= fs / 2 exactly.
    if (w >= 3.141592 * fs) {
        // This tests the unshifted frequency and only ever raises the flag. A +24 dB high shelf at
        // 24 kHz and a rate of 48 kHz is shifted down to about 12 kHz, passes its routine's own
        // test and is caught here.
        d.outOfRange = true;
    }
    return d;
}

} // namespace

double prewarp(double T, double w) {
    // The bilinear transform squeezes the whole analog axis below half the rate; this cancels that
    // at w. At 12 kHz and a rate of 48 kHz, w * T / 2 is pi / 4 and the result is 96000 rad/s
    // instead of about 75398.
    return (2.0 / T) * std::tan(w * T / 2.0);
}

std::optional<BandDesign> DesignSection(int ftype, double gainDb, double frequencyHz, double q,
                                        int order, double rate) {
    // Type 0 is the one case without a result; a faulty design is still returned, with its
    // coefficients and log.
    const int designType = DesignTypeOf(ftype);
    if (designType == 0) {
        return std::nullopt;
    }
    Routines routines(order);
    // The constant must stay the same as in Design's range test: with the full pi there, a
    // frequency of exactly half the rate would no longer count as out of range.
    const Designed d = routines.Design(designType, q, frequencyHz * 2 * 3.141592,
                                       std::pow(10.0, 0.05 * gainDb), rate);
    BandDesign out;
    out.num = d.num;
    out.den = d.den;
    out.log = std::move(routines.log);
    BandCoefficients& c = out.coefficients;
    // Rounding comes before the tests below, which look at the single-precision values the chain
    // runs; rounding can move a pole that lies close to the unit circle.
    for (int i = 0; i < 3; ++i) {
        c.den[i] = static_cast<float>(d.den[i]);
        c.num[i] = static_cast<float>(d.num[i]);
    }
    // The first fault that applies is reported. Range comes first because an out-of-range section
    // may pass the other tests while describing a different band.
    out.fault = d.outOfRange                       ? DesignFault::OutOfRange
                : !PolesInsideUnitCircle(c.den)    ? DesignFault::UnstablePole
                : !OutputStaysFinite(c.den, c.num) ? DesignFault::Overflow
                                                   : DesignFault::None;
    c.bypassed = out.fault != DesignFault::None;
    return out;
}

} // namespace korvel
