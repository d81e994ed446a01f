/*
 * Builds short texts from raw values for logs and the position display.
 */
#include "LogFormat.h"

namespace korvel {

std::string ChunkIdText(const char id[4]) {
    std::string text(id, 4);
    for (char& c : text) {
        if (c < 0x20 || c > 0x7e) {
            c = '.';
        }
    }
    return text;
}

std::string PositionText(int64_t bytes, int64_t bytesPerSecond) {
    // Whole seconds, rounded down and not padded: 11289600 bytes at 176400 a second are 64 s, "1 :
    // 4".
    const int64_t s = bytesPerSecond > 0 ? bytes / bytesPerSecond : 0;
    return std::to_string(s / 60) + " : " + std::to_string(s % 60);
}

} // namespace korvel
