/*
 * Turns a band's type, Q, angular frequency, linear gain and sampling rate into one filter section
 * for a recursion that adds its feedback terms. Design picks the routine, which pre-warps the
 * frequency. The low-, high-, band- and all-pass routines then fill an s-domain prototype and map
 * it by the bilinear transform, while the shelves and peaking work straight from the angle K.
 * Those routines end in Normalise, which scales the section or marks it failed. Set xodrer before
 * the call; the prototypes are members that the calls overwrite, so two threads must not share an
 * object.
 */
#include "BandDesigner.h"

#include <cmath>
#include <utility>

namespace korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A second-order shelf's angle K, from its shifted frequency w: K reaching pi, or the shifted
// frequency at or past half the rate, where the tangent turns negative and then wraps round.
bool ShiftedOutOfRange(double K, double w, double T) {
    // K alone misses the range just past half the rate: at 48 kHz a frequency shifted to 30 kHz
    // gives w * T = 1.25 pi, whose tangent makes K about -4.8.
    return K >= kPi || w * T >= kPi;
}

} // namespace

BandDesigner::BandDesigner(EqLog log) : log_(std::move(log)) {}

void BandDesigner::Log(const std::string& line) {
    if (log_) {
        log_(line);
    }
}

// Cancels the bilinear transform's frequency squeeze, so that the analog response at the returned
// wd lands on w. It needs w * T below pi.
double BandDesigner::prewarp(double T, double w) {
    return (2.0 / T) * std::tan(w * T / 2.0);
}

// Compares exactly, so a tiny or negative Q passes. First-order prototypes are tested too,
// although Q has no part in them.
bool BandDesigner::QIsZero(double Q, const char* name) {
    if (Q == 0.0) {
        Log(std::string("\n error:input will occure zero divide , In ") + name + "\n");
        return true;
    }
    return false;
}

int BandDesigner::set_lpf_ana(double Q, double wd, double g0, Triple& u, Triple& d) {
    if (QIsZero(Q, "set_lpf_ana")) {
        return -1;
    }
    if (xodrer == 1) {
        u = {0.0, g0 * wd, 0.0};
        d = {1.0, wd, 0.0};
    } else {
        // At s = 0 this gives g0 and at s = j * wd a magnitude of g0 * Q, so a Q of 0.707 is 3 dB
        // down at the cutoff.
        u = {0.0, 0.0, g0 * wd * wd};
        d = {1.0, wd / Q, wd * wd};
    }
    return 0;
}

int BandDesigner::set_hpf_ana(double Q, double wd, double g0, Triple& u, Triple& d) {
    if (QIsZero(Q, "set_hpf_ana")) {
        return -1;
    }
    if (xodrer == 1) {
        u = {g0, 0.0, 0.0};
        d = {1.0, wd, 0.0};
    } else {
        u = {g0, 0.0, 0.0};
        d = {1.0, wd / Q, wd * wd};
    }
    return 0;
}

int BandDesigner::set_bpf_ana(double Q, double wd, double g0, Triple& u, Triple& d) {
    if (QIsZero(Q, "set_bpf_ana")) {
        return -1;
    }
    // The gain at s = j * wd is exactly g0. There is no first-order form, so xodrer is not read.
    u = {0.0, g0 * wd / Q, 0.0};
    d = {1.0, wd / Q, wd * wd};
    return 0;
}

int BandDesigner::set_apf_ana(double Q, double wd, double g0, Triple& u, Triple& d) {
    if (QIsZero(Q, "set_apf_ana")) {
        return -1;
    }
    if (xodrer == 1) {
        u = {g0, -g0 * wd, 0.0};
        d = {1.0, wd, 0.0};
    } else {
        // The numerator is the denominator with its middle sign flipped, times g0: the magnitude
        // is g0 at every frequency and only the phase turns.
        u = {g0, -g0 * wd / Q, g0 * wd * wd};
        d = {1.0, wd / Q, wd * wd};
    }
    return 0;
}

// Bilinear denominator of a second-order prototype.
static Triple SecondOrderDen(const Triple& d, double T) {
    // Puts s = (2 / T)(1 - z^-1) / (1 + z^-1) into the prototype and multiplies by (1 + z^-1)^2.
    // d[0] is taken as 1, which each second-order prototype sets; a numerator needs the same
    // factor to match.
    return {4.0 / (T * T) + 2.0 * d[1] / T + d[2], -8.0 / T / T + 2.0 * d[2],
            4.0 / (T * T) - 2.0 * d[1] / T + d[2]};
}

BandDesign BandDesigner::Normalise(const Triple& n, const Triple& d, double T, const char* name) {
    if (d[0] == 0.0) {
        Log(std::string("\nerror:0 divide will happen! In ") + name + "\n");
        return {n, d, -1.0};
    }
    // The feedback terms change sign here because the recursion adds them: d = {2, -1, 0.5}
    // becomes {1, 0.5, -0.25}.
    return {{n[0] / d[0], n[1] / d[0], n[2] / d[0]},
            {d[0] / d[0], (-1.0 * d[1]) / d[0], (-1.0 * d[2]) / d[0]},
            T};
}

BandDesign BandDesigner::set_lpf_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    set_lpf_ana(Q, wd, g0, lpfU_, lpfD_);
    const Triple& u = lpfU_;
    if (xodrer == 1) {
        return Normalise({u[1], u[1], 0.0}, {2.0 / T + wd, wd - 2.0 / T, 0.0}, T, "set_lpf_dig");
    }
    return Normalise({2.0 * u[1] / T + u[2], 2.0 * u[2], -2.0 * u[1] / T + u[2]},
                     SecondOrderDen(lpfD_, T), T, "set_lpf_dig");
}

BandDesign BandDesigner::set_hpf_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    set_hpf_ana(Q, wd, g0, hpfU_, hpfD_);
    const Triple& u = hpfU_;
    if (xodrer == 1) {
        // Both sides carry an extra factor T / 2 compared with the other first-order routines;
        // Normalise divides it out.
        return Normalise({u[0], -u[0], 0.0}, {T * wd * 0.5 + 1.0, T * wd * 0.5 - 1.0, 0.0}, T,
                         "set_hpf_dig");
    }
    return Normalise({4.0 * u[0] / (T * T), -8.0 * u[0] / (T * T), 4.0 * u[0] / (T * T)},
                     SecondOrderDen(hpfD_, T), T, "set_hpf_dig");
}

BandDesign BandDesigner::set_bpf_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    set_bpf_ana(Q, wd, g0, bpfU_, bpfD_);
    const Triple& u = bpfU_;
    return Normalise({2.0 * u[1] / T + u[2], 2.0 * u[2], -2.0 * u[1] / T + u[2]},
                     SecondOrderDen(bpfD_, T), T, "set_bpf_dig");
}

BandDesign BandDesigner::set_apf_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    set_apf_ana(Q, wd, g0, apfU_, apfD_);
    const Triple& u = apfU_;
    if (xodrer == 1) {
        return Normalise({(2.0 / T) * u[0] + u[1], -(2.0 / T) * u[0] + u[1], 0.0},
                         {2.0 / T + wd, wd - 2.0 / T, 0.0}, T, "set_apf_dig");
    }
    return Normalise({(4.0 / (T * T)) * u[0] + 2.0 * u[1] / T + u[2],
                      (-8.0 / T / T) * u[0] + 2.0 * u[2],
                      (4.0 / (T * T)) * u[0] - 2.0 * u[1] / T + u[2]},
                     SecondOrderDen(apfD_, T), T, "set_apf_dig");
}

BandDesign BandDesigner::set_inverse_dig(double Q, double w, double g0, double fs) {
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    Triple u, d;
    set_apf_ana(Q, wd, g0, u, d);
    // Negates the signal whatever the arguments. The prototype went into locals, so a zero Q is
    // only logged and apfU_ and apfD_ stay as they were.
    return {{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, T};
}

BandDesign BandDesigner::set_lowshelf_dig(double Q, double w, double g0, double fs) {
    double A;
    if (g0 > 0.0) {
        A = std::sqrt(g0);
    } else {
        Log("Error: g0 is 0 or minus.");
        // With A and g0 at 1 the numerator equals the denominator, so the band passes the signal
        // unchanged and still counts as designed.
        A = 1.0;
        g0 = 1.0;
    }
    if (xodrer == 2) {
        // Moves the corner by the fourth root of the gain, before the pre-warp so that K follows:
        // g0 = 16 doubles 1000 Hz to 2000 Hz, g0 = 1/16 halves it.
        w = w * std::sqrt(std::sqrt(g0));
    }
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    double K = wd * T;
    double sn = std::sin(K);
    double cs = std::cos(K);
    double beta = std::sqrt(std::sqrt(g0)) / Q;
    if (xodrer == 1) {
        if (g0 >= 1.0) {
            return Normalise({g0 * K + 1.0, g0 * K - 1.0, 0.0}, {K + 1.0, K - 1.0, 0.0}, T,
                             "set_lowshelf_dig");
        }
        double r = 1.0 / g0;
        // A cut is the boost by 1 / g0 turned upside down, so the two cancel exactly. With g0 =
        // 0.5, r is 2 and the gain at 0 Hz is 2K / 4K = 0.5.
        return Normalise({K + 1.0, K - 1.0, 0.0}, {r * K + 1.0, r * K - 1.0, 0.0}, T,
                         "set_lowshelf_dig");
    }
    // Since A * A = g0, the gain is g0 at 0 Hz and 1 at half the rate.
    BandDesign d = Normalise(
        {A * ((A + 1.0) - (A - 1.0) * cs + beta * sn), 2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
         A * ((A + 1.0) - (A - 1.0) * cs - beta * sn)},
        {(A + 1.0) + (A - 1.0) * cs + beta * sn, -2.0 * ((A - 1.0) + (A + 1.0) * cs),
         (A + 1.0) + (A - 1.0) * cs - beta * sn},
        T, "set_lowshelf_dig");
    d.outOfRange = ShiftedOutOfRange(K, w, T);
    return d;
}

BandDesign BandDesigner::set_highshelf_dig(double Q, double w, double g0, double fs) {
    double A;
    if (g0 > 0.0) {
        A = std::sqrt(g0);
    } else {
        Log("Error: g0 is 0 or minus.");
        A = 1.0;
        g0 = 1.0;
    }
    if (xodrer == 2) {
        // The opposite way to the low shelf: a boost lowers the corner and a cut raises it.
        w = w / std::sqrt(std::sqrt(g0));
    }
    double T = 1.0 / fs;
    double wd = prewarp(T, w);
    double K = wd * T;
    double sn = std::sin(K);
    double cs = std::cos(K);
    double beta = std::sqrt(std::sqrt(g0)) / Q;
    if (xodrer == 1) {
        if (g0 >= 1.0) {
            // Here g0 scales the constant terms instead of K, which leaves 0 Hz at 1 and gives g0
            // at half the rate.
            return Normalise({K + g0, K - g0, 0.0}, {K + 1.0, K - 1.0, 0.0}, T,
                             "set_highshelf_dig");
        }
        double r = 1.0 / g0;
        return Normalise({K + 1.0, K - 1.0, 0.0}, {K + r, K - r, 0.0}, T, "set_highshelf_dig");
    }
    BandDesign d = Normalise(
        {A * ((A + 1.0) + (A - 1.0) * cs + beta * sn), -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
         A * ((A + 1.0) + (A - 1.0) * cs - beta * sn)},
        {(A + 1.0) - (A - 1.0) * cs + beta * sn, 2.0 * ((A - 1.0) - (A + 1.0) * cs),
         (A + 1.0) - (A - 1.0) * cs - beta * sn},
        T, "set_highshelf_dig");
    d.outOfRange = ShiftedOutOfRange(K, w, T);
    return d;
}

BandDesign BandDesigner::set_peaking_dig(double Q, double w, double g0, double fs) {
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
        Log("Error: g0 is 0 or minus.");
        A = 1.0;
    }
    // The centre gain is (alpha * A) / (alpha / A) = g0. As alpha already holds sqrt(g0), alpha /
    // A is sn / (2Q): the poles do not move with the gain, so a cut does not mirror a boost.
    BandDesign d = Normalise({1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A},
                             {1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A}, T, "set_peaking_dig");
    // K reaches pi at about 0.32 of the rate, near 15.3 kHz at 48 kHz. A negative K passes this
    // test; Design's half-rate check covers it.
    d.outOfRange = K >= kPi;
    return d;
}

std::optional<BandDesign> BandDesigner::Design(int designType, double Q, double w, double g0,
                                               double fs) {
    BandDesign d;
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
    case 10:
        // Its section does not depend on the frequency.
        return set_inverse_dig(Q, w, g0, fs);
    default:
        return std::nullopt;
    }
    // Past half the rate the pre-warp's tangent turns negative and then wraps round. w is
    // f * 2 * 3.141592, so this is f >= fs / 2 exactly.
    if (w >= 3.141592 * fs) {
        // Tests the unshifted w, so it also flags a high shelf whose boost moved it back into
        // range, such as 26 kHz halved to 13 kHz at 48 kHz. The coefficients are still returned,
        // so the caller must look at the flag.
        d.outOfRange = true;
    }
    return d;
}

} // namespace korvel
