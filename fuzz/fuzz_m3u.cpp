// M3U parsing over arbitrary bytes.
#include "playlist/M3u.h"

#include <string>

// Pointer and length build the text, so zero bytes survive; the check is that the list stays
// within its maximum.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const korvel::M3uEntries read = korvel::ReadM3u(text, "/lists/a.m3u");
    if (read.items.size() > size_t(korvel::PLAYLIST_MAX_ENTRIES)) {
        __builtin_trap();
    }
    return 0;
}
