// The stream-title de-interleaver over arbitrary bytes and chunkings: byte 0..1 pick the
// interval, byte 2 the seed of the read sizes, the rest is the wire. The audio must be the wire
// without its blocks, the same in any chunking, and every title one line of valid UTF-8.
#include "radio/IcyMetadata.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The wire walked in one piece: what a reader must keep.
std::vector<uint8_t> AudioOf(const uint8_t* wire, size_t size, int metaint) {
    std::vector<uint8_t> audio;
    size_t at = 0;
    while (at < size) {
        const size_t take = std::min(size - at, size_t(metaint));
        audio.insert(audio.end(), wire + at, wire + at + take);
        at += take;
        if (at < size) {
            at += 1 + 16 * size_t(wire[at]);
        }
    }
    return audio;
}

bool IsOneLineOfUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const int metaint = 1 + ((data[0] << 8 | data[1]) % 2048);
    uint32_t seed = data[2];
    const uint8_t* wire = data + 3;
    const size_t n = size - 3;

    std::vector<uint8_t> whole(wire, wire + n);
    korvel::IcyDeinterleaver once(metaint);
    whole.resize(size_t(once.Strip(whole.data(), int(whole.size()))));
    const std::vector<std::string> titles = once.TakeTitles();

    std::vector<uint8_t> pieces(wire, wire + n);
    std::vector<uint8_t> chunked;
    korvel::IcyDeinterleaver reader(metaint);
    std::vector<std::string> chunkedTitles;
    for (size_t at = 0; at < n;) {
        seed = seed * 1103515245u + 12345u;
        const size_t read = std::min(n - at, size_t(1 + (seed >> 16) % 300));
        const int kept = reader.Strip(pieces.data() + at, int(read));
        if (kept < 0 || size_t(kept) > read) {
            __builtin_trap();
        }
        chunked.insert(chunked.end(), pieces.data() + at, pieces.data() + at + kept);
        for (std::string& t : reader.TakeTitles()) {
            chunkedTitles.push_back(std::move(t));
        }
        at += read;
    }
    if (whole != AudioOf(wire, n, metaint) || chunked != whole || chunkedTitles != titles) {
        __builtin_trap();
    }
    for (const std::string& t : titles) {
        if (!IsOneLineOfUtf8(t)) {
            __builtin_trap();
        }
    }
    return 0;
}
