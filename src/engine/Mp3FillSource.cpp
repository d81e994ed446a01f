/*
 * Connects the shared MP3 fill to a derived source's ReadInput and to the engine's buffers.
 * AdoptFirstFrame must come before the first fill, because it sets output_, the PCM format that
 * FirstFill passes on. Refill then continues with the same decoder until EndTrack or
 * ReleaseDecoder lets it go.
 */
#include "Mp3FillSource.h"

#include "mp3/Mp3FrameHeader.h"

#include <algorithm>
#include <climits>

namespace korvel {

namespace {

static_assert(PLAY_BUFFER_SLACK >= MP3_MIN_OUTPUT && CARRY_BUFFER_SIZE >= MP3_MIN_OUTPUT,
              "the play buffer's slack and the carry buffer hold a decoded frame");

Mp3FillBuffers Mp3Buffers(const FillContext& fill) {
    return {fill.pInputBuffer, fill.pPlayBuffer, fill.pCarryBuffer, PLAYBACK_BUFFER_SIZE};
}

} // namespace

Mp3FillSource::Mp3FillSource(LogSink log, LogSink warn)
    : log_(std::move(log)), mp3Fill_(log_, {}, Mp3Diagnostics::StandardError, std::move(warn)) {}

void Mp3FillSource::AdoptFirstFrame(SourceFormatSink& format, const uint8_t* bytes, int count,
                                    double audioBytes) {
    WaveFormatEx& wfx = format.FormatRecord();
    // Stays a valid divisor for the estimate below if the header search leaves it untouched, since
    // a failed search is only logged.
    int frameSize = 1;
    if (!GetWaveformat0(wfx, bytes, count, frameSize)) {
        log_("error: GetWaveformat0 ");
    }
    output_ = {int(wfx.nSamplesPerSec), wfx.nChannels};
    format.AdoptSampleRate(int(wfx.nSamplesPerSec));
    format.AdoptFormat(wfx.nChannels, int(wfx.nAvgBytesPerSec), wfx.nBlockAlign);
    const double estimate = audioBytes * 1152.0 / double(frameSize);
    // The cap keeps the conversion to int64_t in range however large audioBytes is; a double
    // beyond that range would make the cast undefined.
    const auto total = int64_t(std::min(estimate, double(INT64_MAX / 2)));
    log_("GetTotalTime= " + std::to_string(total));
    format.AdoptPlaybackFileLen(total);
}

int Mp3FillSource::FirstFill(FillContext& fill, FillPurpose purpose) {
    const Mp3FillCaller caller =
        purpose == FillPurpose::Play ? Mp3FillCaller::Play : Mp3FillCaller::Conversion;
    // Only a conversion's fill ends with the two results below.
    const int n = mp3Fill_.FirstFill([this](uint8_t* b, int size) { return ReadInput(b, size); },
                                     Mp3Buffers(fill), caller, output_, fill.nPlaybackPos,
                                     *fill.nPlaybackFileLen);
    if (n == Mp3Fill::kConversionInitFailed) {
        return kConversionInitFailed;
    }
    if (n == Mp3Fill::kConversionDecodeError) {
        // The conversion ends here with an error code, so the decoder that had started is released
        // at once.
        mp3Fill_.Release();
        return kConversionDecodeError;
    }
    return n;
}

int Mp3FillSource::Refill(FillContext& fill) {
    const int n = mp3Fill_.Refill(Mp3Buffers(fill), fill.nPlaybackPos, *fill.nPlaybackFileLen);
    // Called whatever n is, so a refill that returns 0 bytes also counts as one.
    if (fill.refilled) {
        fill.refilled();
    }
    return n;
}

void Mp3FillSource::EndTrack() {
    mp3Fill_.Release();
    log_("call ExitMP3");
}

} // namespace korvel
