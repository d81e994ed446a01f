// decode_superframe over arbitrary payloads. Byte 0 picks one of a few stream set-ups (bit
// reservoir and variable blocks, noise coding with the exponent code or with LSP, version 1
// stereo); the rest is a sequence of superframes, each a 16-bit little-endian length and its
// bytes, decoded in turn by one decoder so that the reservoir and overlap carry between them
// (the first four superframes within the input's first 16384 bytes).
// Byte 0 = 0xFF instead plays the rest as a whole ASF file through the playback feed: packets
// of several payloads, media objects split over packets, the decoder the header asks for (its
// first 512 KB of PCM, which must stay within what the header allows).
#include "wma/WmaFeed.h"
#include "wma/Wmadec_class.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSetups = 5;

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
    static_assert(sizeof setups / sizeof setups[0] == kSetups);
    const Setup& s = setups[choice % kSetups];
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

void play_file(const uint8_t* data, size_t size) {
    korvel::TASF_READ reader;
    int error = 0;
    int data_offset = 0;
    if (!reader.check_GUID_header(data, static_cast<int>(size), error, data_offset)) {
        return;
    }
    auto decoder = korvel::create_wma_decoder(reader, [](const std::string&) {});
    if (!decoder || !decoder->ok) {
        return;
    }
    std::vector<uint8_t> input(korvel::INPUT_BUFFER_SIZE);
    korvel::WmaFeed feed(input.data());
    feed.start_track();
    const korvel::ByteSource read =
        korvel::SpanSource({data + data_offset, size - static_cast<size_t>(data_offset)});
    // Small requests, so that leftovers carry between calls. The first 512 KB of PCM (64 frames
    // of 2048 stereo samples) show what the track's packets, objects and superframes do; the
    // rest of a track only repeats the frame decoder, whose paths the superframe mode covers, at
    // up to a millisecond a frame here (the grown corpus kept the same edges with this cap, and
    // needed a fifth fewer instructions).
    constexpr int kRequest = 40000;
    constexpr int64_t kOutput = 1 << 19;
    std::vector<uint8_t> dest(kRequest);
    int limit_lines = 0;
    const korvel::LogSink log = [&](const std::string& line) {
        limit_lines += line.rfind("wma: the decoded audio passes", 0) == 0 ? 1 : 0;
    };
    int64_t total = 0;
    while (total < kOutput) {
        const int n = feed.FeedWmaPackets(read, reader, *decoder, dest.data(), kRequest, log);
        if (n < 0 || n > kRequest) {
            __builtin_trap();
        }
        total += n;
        // The track never gives more than its header allows, and says so once.
        if (total > feed.nWmaOutputLimit || limit_lines > 1) {
            __builtin_trap();
        }
        if (n == 0) {
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) {
        return 0;
    }
    if (data[0] == 0xFF) {
        play_file(data + 1, size - 1);
        return 0;
    }
    // One decoder per set-up for the whole run, reset for each input as for a new stream: its
    // tables are built once.
    static std::map<int, std::unique_ptr<korvel::TWMADEC_class>> decoders;
    std::unique_ptr<korvel::TWMADEC_class>& decoder = decoders[data[0] % kSetups];
    if (!decoder) {
        decoder = std::make_unique<korvel::TWMADEC_class>(params_for(data[0]));
    }
    if (!decoder->ok) {
        return 0;
    }
    decoder->reset();
    static std::vector<int16_t> out(korvel::TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    size_t pos = 1;
    // A few superframes carry the reservoir and the overlap from one to the next; more only
    // repeat that at the cost of the rate.
    const size_t end = std::min<size_t>(size, 16384);
    for (int superframes = 0; superframes < 4 && pos + 2 <= end; ++superframes) {
        size_t length = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        length = std::min(length, end - pos);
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
