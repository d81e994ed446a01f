#include "Getbits_class.h"

namespace korvel {

bool TGETBITS_class::attach(const uint8_t* buffer, int size_bits) {
    data = buffer;
    size = size_bits;
    index = 0;
    overran = false;
    return true;
}

bool TGETBITS_class::align_to_byte() {
    if (index % 8 != 0) {
        return skip(8 - index % 8);
    }
    return true;
}

} // namespace korvel
