#include "Mp3Source.h"

#include "engine/mp3/Id3Tags.h"
#include "engine/mp3/Mp3FrameHeader.h"

#include <algorithm>
#include <climits>

namespace korvel {

Mp3FillBuffers Mp3Buffers(const FillContext& fill) {
    return {fill.pInputBuffer, fill.pPlayBuffer, fill.pCarryBuffer};
}

Mp3Source::Mp3Source(std::string name, SourceServices services)
    : name_(std::move(name)), services_(std::move(services)), mp3Fill_(services_.log) {}

int Mp3Source::ReadInput(uint8_t* buffer, int maxBytes) {
    // A trailing ID3v1 tag is not audio.
    return file_.ReadUntil(buffer, maxBytes, audioEnd_);
}

bool Mp3Source::Open(SourceFormatSink& format) {
    if (!file_.Open(name_, services_)) {
        return false;
    }
    services_.log("file ext is mp3");
    // The search and the decoder start after any leading ID3v2 tags.
    const Mp3AudioRange range = FindMp3AudioRange(file_.get());
    audioEnd_ = range.end;
    const int got = ReadInput(services_.pInputBuffer, INPUT_BUFFER_SIZE);
    WaveFormatEx wfx;
    int frameSize = 1;
    if (!GetWaveformat0(wfx, services_.pInputBuffer, got, frameSize)) {
        services_.log("error: GetWaveformat0 ");
    }
    std::fseek(file_.get(), long(range.begin), SEEK_SET);
    format.AdoptSampleRate(int(wfx.nSamplesPerSec));
    format.AdoptFormat(wfx.nChannels, int(wfx.nAvgBytesPerSec), wfx.nBlockAlign);
    const double estimate = double(range.Length()) * 1152.0 / double(frameSize);
    const int32_t total = int32_t(std::min(estimate, double(INT32_MAX)));
    services_.log("GetTotalTime= " + std::to_string(total));
    format.AdoptPlaybackFileLen(total);
    return true;
}

int Mp3Source::FirstFill(FillContext& fill, FillPurpose purpose) {
    const Mp3FillCaller caller =
        purpose == FillPurpose::Play ? Mp3FillCaller::Play : Mp3FillCaller::Conversion;
    // Only a conversion's fill ends with the two results below.
    const int n =
        mp3Fill_.FirstFill([this](uint8_t* b, int size) { return ReadInput(b, size); },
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

int Mp3Source::Refill(FillContext& fill) {
    const int n = mp3Fill_.Refill(Mp3Buffers(fill), fill.nPlaybackPos, *fill.nPlaybackFileLen);
    ++*fill.nRefillCount;
    return n;
}

void Mp3Source::EndTrack() {
    mp3Fill_.Release();
    services_.log("call ExitMP3");
}

} // namespace korvel
