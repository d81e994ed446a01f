// The first-frame search, the header description and the decoder over arbitrary bytes.
#include "mp3/Id3Tags.h"
#include "mp3/Mp3Decoder.h"
#include "mp3/Mp3FrameHeader.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvel;
    if (size == 0) {
        return 0;
    }
    // The first byte picks how the input is offered to the decoder.
    const size_t readSize = size_t(data[0]) * 64 + 1;
    ++data;
    --size;

    const size_t skip = std::min(Id3v2TagSize(data, size), size);
    const uint8_t* audio = data + skip;
    const size_t audioSize = size - skip;

    WaveFormatEx wfx;
    int nFrameSize = 0;
    int offset = -1;
    if (GetWaveformat0(wfx, audio, int(std::min<size_t>(audioSize, 16384)), nFrameSize, &offset)) {
        DescribeMp3FrameHeader(DecodeMp3FrameHeader(Mp3HeaderWord(audio + offset)));
    }

    // One decoder for every input: InitMP3 resets it, and a new one per input would cost more
    // than all the rest.
    static Mp3State state(Mp3Diagnostics::Silent);
    if (!InitMP3(state, {int(wfx.nSamplesPerSec), wfx.nChannels})) {
        return 0;
    }
    std::vector<uint8_t> out(MP3_MIN_OUTPUT);
    size_t pos = 0;
    int result = MP3_NEED_MORE;
    for (size_t calls = 0; calls < 4 * audioSize + 64; ++calls) {
        int done = 0;
        if (result == MP3_NEED_MORE) {
            if (pos >= audioSize) {
                break;
            }
            const size_t n = std::min(readSize, audioSize - pos);
            result = decodeMP3(state, audio + pos, int(n), out.data(), int(out.size()), &done);
            pos += n;
        } else {
            result = decodeMP3(state, nullptr, 0, out.data(), int(out.size()), &done);
        }
        if (done < 0 || done > int(out.size())) {
            __builtin_trap();
        }
    }
    return 0;
}
