/*
 * Turns a byte span into a pull-style source whose lambda carries its own read offset.
 */
#include "ByteSource.h"

#include <algorithm>
#include <cstring>

namespace korvel {

ByteSource SpanSource(std::span<const uint8_t> bytes) {
    return [bytes, offset = size_t(0)](uint8_t* buffer, int maxBytes) mutable {
        // A negative maxBytes counts as 0; cast directly it would become a huge size.
        const size_t n = std::min(bytes.size() - offset, size_t(std::max(maxBytes, 0)));
        if (n > 0) {
            std::memcpy(buffer, bytes.data() + offset, n);
        }
        offset += n;
        return int(n);
    };
}

} // namespace korvel
