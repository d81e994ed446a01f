#include "LogFormat.h"

#include <cstdio>

namespace korvel {

std::string FormatReal(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string ChunkIdText(const char id[4]) {
    std::string text(id, 4);
    for (char& c : text) {
        if (c < 0x20 || c > 0x7e) {
            c = '.';
        }
    }
    return text;
}

} // namespace korvel
