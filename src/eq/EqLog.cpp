#include "EqLog.h"

#include <cstdio>

namespace korvel {

std::string FormatReal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

} // namespace korvel
