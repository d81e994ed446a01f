// An MP3 file as the engine plays it: the audio range past the tags, the first-frame search and
// the fills of the play buffer from 16384-byte reads, refilling until the input ends.
#include "mp3/Id3Tags.h"
#include "mp3/Mp3Fill.h"
#include "mp3/Mp3FrameHeader.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Far more fills than an input of libFuzzer's sizes can take.
constexpr int kMaxFills = 64;
// The engine's fill.
constexpr int PLAYBACK_BUFFER_SIZE = 442368;

struct Buffers {
    std::unique_ptr<uint8_t[]> input{new uint8_t[korvel::INPUT_BUFFER_SIZE]};
    std::unique_ptr<uint8_t[]> play{new uint8_t[PLAYBACK_BUFFER_SIZE + korvel::MP3_MIN_OUTPUT]};
    std::unique_ptr<uint8_t[]> carry{new uint8_t[korvel::MP3_MIN_OUTPUT]};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvel;
    static Buffers buffers; // the engine allocates them once, too
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    const Mp3AudioRange range = FindMp3AudioRange(file);
    auto read = [&](uint8_t* buffer, int maxBytes) {
        const int64_t left = range.end - int64_t(ftello(file));
        if (left <= 0) {
            return 0;
        }
        return int(std::fread(buffer, 1, size_t(std::min<int64_t>(left, maxBytes)), file));
    };
    WaveFormatEx wfx;
    int nFrameSize = 0;
    GetWaveformat0(wfx, buffers.input.get(), read(buffers.input.get(), INPUT_BUFFER_SIZE),
                   nFrameSize);
    fseeko(file, off_t(range.begin), SEEK_SET);

    const Mp3FillBuffers fillBuffers{buffers.input.get(), buffers.play.get(), buffers.carry.get(),
                                     PLAYBACK_BUFFER_SIZE};
    Mp3Fill fill([](const std::string&) {}, {}, Mp3Diagnostics::Silent);
    int64_t position = 0;
    int64_t fileLen = INT32_MAX;
    const Mp3Output output{int(wfx.nSamplesPerSec), wfx.nChannels};
    int n = fill.FirstFill(read, fillBuffers, Mp3FillCaller::Play, output, position, fileLen);
    for (int fills = 1; n > 0 && fills < kMaxFills; ++fills) {
        if (n > PLAYBACK_BUFFER_SIZE) {
            __builtin_trap();
        }
        position += n;
        if (position >= fileLen) {
            break;
        }
        n = fill.Refill(fillBuffers, position, fileLen);
    }
    fill.Release();
    std::fclose(file);
    return 0;
}
