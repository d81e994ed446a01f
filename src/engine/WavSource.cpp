#include "WavSource.h"

#include "WavReader.h"
#include "filter/LowPassFill.h"

namespace korvel {

WavSource::WavSource(std::string name, SourceServices services)
    : name_(std::move(name)), services_(std::move(services)) {}

bool WavSource::Open(SourceFormatSink& format) {
    if (!file_.Open(name_, services_)) {
        return false;
    }
    std::FILE* file = file_.get();
    WavReader reader(
        [file](uint8_t* buffer, int maxBytes) {
            return int(std::fread(buffer, 1, size_t(maxBytes), file));
        },
        services_.log);
    const WavResult r = reader.ReadFormat(wfx_);
    if (r == WavResult::FmtTooBig) {
        services_.messageBox("WaveFormAtex is bad", "ErrorMessage");
    }
    if (r != WavResult::Ok) {
        return false;
    }
    format.AdoptSampleRate(int(wfx_.nSamplesPerSec));
    format.AdoptFormat(wfx_.nChannels, int(wfx_.nAvgBytesPerSec), wfx_.nBlockAlign);
    WavData data;
    if (reader.ReadDataHeader(data) != WavResult::Ok) {
        return false;
    }
    dataEnd_ = data.start + data.size;
    format.AdoptPlaybackFileLen(int32_t(data.size));
    return true;
}

int WavSource::FirstFill(FillContext& fill, FillPurpose) {
    lowPassSkipLogged_ = false;
    return ReadFill(fill, -1);
}

int WavSource::Refill(FillContext& fill) {
    return ReadFill(fill, 1);
}

int WavSource::ReadFill(FillContext& fill, int mode) {
    // What follows the data chunk (LIST, id3, ...) is not sound.
    const int n = file_.ReadUntil(fill.pPlayBuffer, PLAYBACK_BUFFER_SIZE, dataEnd_);
    if (fill.lowPass != nullptr) {
        const int channels = int16_t(wfx_.nChannels);
        const int bits = channels != 0 ? int16_t(wfx_.nBlockAlign) / channels * 8 : 0;
        const LowPassFillResult r = LowPassFill(*fill.lowPass, fill.pPlayBuffer,
                                                PLAYBACK_BUFFER_SIZE, n, mode, channels, bits);
        if (r.status == LowPassFillStatus::FormatSkipped && !lowPassSkipLogged_) {
            services_.log(
                "warning: the low-pass filter works on 16-bit mono or stereo only; not applied");
            lowPassSkipLogged_ = true;
        }
    }
    return n;
}

} // namespace korvel
