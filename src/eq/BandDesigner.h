#pragma once

#include "EqLog.h"

#include <array>
#include <optional>

namespace korvel {

using Triple = std::array<double, 3>;

// One section in recursion form (num = b0, b1, b2; den = 1, -a1, -a2), as designed.
struct BandDesign {
    Triple num{0.0, 0.0, 0.0};
    Triple den{1.0, 0.0, 0.0};
    // The sampling period 1/fs, or -1 when the design failed; the triples are then the
    // unnormalised ones.
    double T = -1.0;
    // The frequency is at or above what the routine can design at fs: half the rate, or, for
    // the second-order shelves and peaking, where the angle K reaches pi and sin K, cos K no
    // longer describe the band.
    bool outOfRange = false;
};

// The design routines of the bands. Every routine returns its section and reads the order from
// xodrer. Problems are logged and the routine carries on.
class BandDesigner {
public:
    explicit BandDesigner(EqLog log = {});

    // Order used by every routine: 1 gives first order, anything else second order.
    int xodrer = 2;

    // Digital routines: (Q, w in rad/s, linear gain g0, fs in Hz).
    BandDesign set_lpf_dig(double Q, double w, double g0, double fs);
    BandDesign set_hpf_dig(double Q, double w, double g0, double fs);
    BandDesign set_bpf_dig(double Q, double w, double g0, double fs);
    BandDesign set_apf_dig(double Q, double w, double g0, double fs);
    BandDesign set_inverse_dig(double Q, double w, double g0, double fs);
    BandDesign set_lowshelf_dig(double Q, double w, double g0, double fs);
    BandDesign set_peaking_dig(double Q, double w, double g0, double fs);
    BandDesign set_highshelf_dig(double Q, double w, double g0, double fs);
    // The routine of design type 1, 2, 3, 4, 5, 6, 9 or 10; nothing for any other type. Every
    // type but the inverter is out of range at or above half the rate.
    std::optional<BandDesign> Design(int designType, double Q, double w, double g0, double fs);

    // Analog prototypes H(s) = (u0 s^2 + u1 s + u2) / (d0 s^2 + d1 s + d2), first order as
    // (u0 s + u1) / (d0 s + d1). Return 0, or -1 without writing when Q is 0.
    int set_lpf_ana(double Q, double wd, double g0, Triple& u, Triple& d);
    int set_hpf_ana(double Q, double wd, double g0, Triple& u, Triple& d);
    int set_bpf_ana(double Q, double wd, double g0, Triple& u, Triple& d);
    int set_apf_ana(double Q, double wd, double g0, Triple& u, Triple& d);

    static double prewarp(double T, double w);

private:
    bool QIsZero(double Q, const char* name);
    BandDesign Normalise(const Triple& n, const Triple& d, double T, const char* name);
    void Log(const std::string& line);

    EqLog log_;
    // Each routine keeps its own prototype; a failed prototype leaves the previous one in use.
    Triple lpfU_{}, lpfD_{}, hpfU_{}, hpfD_{}, bpfU_{}, bpfD_{}, apfU_{}, apfD_{};
};

} // namespace korvel
