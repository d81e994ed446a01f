/*
 * Renders a chunk id for the log; bytes from 0x80 up become '.' whether char is signed or not.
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

} // namespace korvel
