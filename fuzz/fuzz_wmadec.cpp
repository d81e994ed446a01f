// decode_superframe over arbitrary payloads. Byte 0 picks one of a few stream set-ups (bit
// reservoir and variable blocks, noise coding with the exponent code or with LSP, version 1
// stereo); the rest is a sequence of superframes, each a 16-bit little-endian length and its
// bytes, decoded in turn by one decoder so that the reservoir and overlap carry between them.
#include "Wmadec_class.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

korvel::TASF_AUDIO_PARAMS params_for(uint8_t choice) {
    struct Setup {
        int tag;
        uint32_t rate;
        int channels;
        int bit_rate;
        int block_align;
        uint16_t flags;
    };
    static const Setup setups[] = {
        {0x161, 44100, 2, 128016, 5945, 0x000F}, // reservoir, variable blocks, 5 sizes
        {0x161, 22050, 1, 20000, 1000, 0x0001},  // noise coding, exponent code
        {0x161, 16000, 2, 16000, 800, 0x0004},   // noise coding, LSP envelope, 2 sizes
        {0x160, 44100, 2, 64000, 2000, 0x000F},  // version 1 stereo, byte realignment
        {0x160, 8000, 1, 4000, 200, 0x0000},     // version 1, LSP, noise coding
    };
    const Setup& s = setups[choice % (sizeof setups / sizeof setups[0])];
    korvel::TASF_AUDIO_PARAMS p;
    p.format_tag = static_cast<int16_t>(s.tag);
    p.sample_rate = s.rate;
    p.nb_channels = s.channels;
    p.bit_rate = s.bit_rate;
    p.block_align = s.block_align;
    p.bits_per_sample = 16;
    const int at = s.tag == 0x160 ? 2 : 4;
    p.extra_size = s.tag == 0x160 ? 4 : 10;
    p.extra_data[at] = static_cast<uint8_t>(s.flags);
    p.extra_data[at + 1] = static_cast<uint8_t>(s.flags >> 8);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    auto decoder = std::make_unique<korvel::TWMADEC_class>(params_for(data[0]));
    if (!decoder->ok) {
        return 0;
    }
    decoder->reset();
    std::vector<int16_t> out(korvel::TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    size_t pos = 1;
    while (pos + 2 <= size) {
        size_t length = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        length = std::min(length, size - pos);
        // The stated length plus the reader's 4 bytes of look-ahead, nothing more.
        std::vector<uint8_t> payload(data + pos, data + pos + length);
        payload.resize(length + 4);
        pos += length;
        int bytes = 0;
        decoder->decode_superframe(out.data(), bytes, payload.data(), static_cast<int>(length));
        if (bytes < 0 || bytes > korvel::TWMADEC_class::MAX_SUPERFRAME_BYTES) {
            __builtin_trap();
        }
    }
    return 0;
}
