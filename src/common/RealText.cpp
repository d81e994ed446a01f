#include "RealText.h"

#include <charconv>

namespace korvel {

std::string FormatReal(double value) {
    char text[32];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
    return std::string(text, end);
}

} // namespace korvel
