#include "EqLog.h"

#include <charconv>

namespace korvel {

// Independent of the process locale, which the window's toolkit may set.
std::string FormatReal(double value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
    return std::string(text, end);
}

} // namespace korvel
