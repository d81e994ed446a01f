#pragma once
// A band's section designed from its type, gain, frequency, Q and order at a rate. A design is
// a value: nothing is kept from one design to the next.

#include "EqBand.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

using Triple = std::array<double, 3>;

// Why the chain cannot run a designed section.
enum class DesignFault {
    None,
    // The frequency is at or above what the routine can design at the rate: half the rate, or,
    // for the second-order shelves and peaking, where the angle K reaches pi and sin K, cos K no
    // longer describe the band.
    OutOfRange,
    // A pole on or outside the unit circle.
    UnstablePole,
    // An output that can overflow single precision.
    Overflow,
};

struct BandDesign {
    // The section in recursion form (num = b0, b1, b2; den = 1, -a1, -a2), in double precision
    // as designed; the unnormalised triples when the leading denominator is 0.
    Triple num{0.0, 0.0, 0.0};
    Triple den{1.0, 0.0, 0.0};
    // The section in single precision, as the chain runs it; bypassed unless fault is None.
    BandCoefficients coefficients;
    DesignFault fault = DesignFault::None;
    // The problems the routine met and carried on from (a Q of 0, a gain factor not above 0, a
    // zero leading denominator), as log lines in the order they arose.
    std::vector<std::string> log;
};

// The design of type code `ftype` (its design routine: an HPF boost as an HPF, the (L+R)/2
// band-pass as a band-pass) at `rate` Hz; nothing for NON, USER and unknown codes. Order 1 gives
// the first-order form, any other order the second; band-pass, peaking and the inverter ignore
// it. A routine whose analog prototype fails (Q of 0) works on a prototype of zeros.
std::optional<BandDesign> DesignSection(int ftype, double gainDb, double frequencyHz, double q,
                                        int order, double rate);

// The pre-warped angular frequency of w rad/s for sampling period T.
double prewarp(double T, double w);

} // namespace korvel
