#include "StreamSource.h"

#include "Mp3Source.h"
#include "engine/mp3/Mp3FrameHeader.h"

namespace korvel {

static_assert(STREAM_INPUT_SIZE == INPUT_BUFFER_SIZE, "a stream take fills the input buffer");

// What a stream is assumed to hold at opening, before the first full fill corrects it.
constexpr double kStreamEstimateBytes = 786432.0;

StreamSource::StreamSource(StreamReceiver& receiver, LogFn log)
    : receiver_(receiver), log_(std::move(log)), mp3Fill_(log_) {}

bool StreamSource::Open(SourceFormatSink& format) {
    if (!receiver_.HasStreamData()) {
        return false;
    }
    // Without a frame header the decoder would search ever more queued bytes in every fill, and
    // a stream never ends: the window would freeze for good.
    if (receiver_.WhereFrameHeader() < 0) {
        log_("error: the stream holds no MP3 frame header; it is not played");
        return false;
    }
    WaveFormatEx wfx;
    int frameSize = 1;
    if (!GetWaveformat0(wfx, receiver_.FirstStreamBytes(), STREAM_INPUT_SIZE, frameSize)) {
        log_("error: GetWaveformat0 ");
    }
    format.AdoptSampleRate(int(wfx.nSamplesPerSec));
    format.AdoptFormat(wfx.nChannels, int(wfx.nAvgBytesPerSec), wfx.nBlockAlign);
    receiver_.ResetStreamReader();
    const int32_t estimate = int32_t(kStreamEstimateBytes * 1152.0 / double(frameSize));
    log_("GetTotalTime= " + std::to_string(estimate));
    format.AdoptPlaybackFileLen(estimate);
    return true;
}

int StreamSource::FirstFill(FillContext& fill, FillPurpose purpose) {
    const Mp3FillCaller caller =
        purpose == FillPurpose::Play ? Mp3FillCaller::Play : Mp3FillCaller::Conversion;
    const int n =
        mp3Fill_.FirstFill([this](uint8_t* b, int) { return receiver_.ReadStreamInput(b); },
                           Mp3Buffers(fill), caller, fill.nPlaybackPos, *fill.nPlaybackFileLen);
    if (n == Mp3Fill::kConversionInitFailed) {
        return kConversionInitFailed;
    }
    if (n == Mp3Fill::kConversionDecodeError) {
        mp3Fill_.Release();
        return kConversionDecodeError;
    }
    return n;
}

int StreamSource::Refill(FillContext& fill) {
    const int n = mp3Fill_.Refill(Mp3Buffers(fill), fill.nPlaybackPos, *fill.nPlaybackFileLen);
    ++*fill.nRefillCount;
    return n;
}

void StreamSource::EndTrack() {
    mp3Fill_.Release();
    log_("call ExitMP3");
}

} // namespace korvel
