/*
 * Feeds a WAV file to the engine as 16-bit samples. Open lets the reader parse the format, tells
 * the sink what the reader will put out, then has it find the data chunk; the reader moves forward
 * through one stream, so this order is fixed. Both fills go through ReadFill and differ in the
 * mode handed to the low-pass.
 */
#include "WavSource.h"

#include "filter/LowPassFill.h"

namespace korvel {

WavSource::WavSource(std::string name, SourceServices services)
    : name_(std::move(name)), services_(std::move(services)),
      reader_(
          [this](uint8_t* buffer, int maxBytes) {
              // The handle is looked up at each read, because the reader is built before Open
              // gives file_ a file. Capturing `this` ties the reader to this object's address.
              return int(std::fread(buffer, 1, size_t(maxBytes), file_.get()));
          },
          services_.log, services_.warn) {}

bool WavSource::Open(SourceFormatSink& format) {
    if (!file_.Open(name_, services_)) {
        return false;
    }
    const WavResult r = reader_.ReadFormat(format.FormatRecord());
    // Only refusals of the format open a message box; a missing chunk or a truncated file just
    // makes Open fail.
    if (r == WavResult::FmtTooBig) {
        services_.messageBox("WaveFormAtex is bad", "ErrorMessage");
    } else if (r == WavResult::BadFormat || r == WavResult::Unsupported) {
        services_.messageBox(reader_.Message(), "ErrorMessage");
    }
    if (r != WavResult::Ok) {
        return false;
    }
    // The engine is told what the reader gives: 16-bit samples for the converted codings.
    const WaveFormatEx& output = reader_.OutputFormat();
    format.AdoptSampleRate(int(output.nSamplesPerSec));
    format.AdoptFormat(output.nChannels, int(output.nAvgBytesPerSec), output.nBlockAlign);
    WavData data;
    if (reader_.ReadDataHeader(data, file_.Size()) != WavResult::Ok) {
        return false;
    }
    // The length counts output bytes: a mono 8-bit file with 1000 data bytes announces 2000.
    format.AdoptPlaybackFileLen(reader_.OutputSize());
    return true;
}

int WavSource::FirstFill(FillContext& fill, FillPurpose) {
    // Clearing the flag here limits the low-pass warning to one per first fill, not one per
    // buffer.
    lowPassSkipLogged_ = false;
    return ReadFill(fill, -1);
}

int WavSource::Refill(FillContext& fill) {
    return ReadFill(fill, 1);
}

int WavSource::ReadFill(FillContext& fill, int mode) {
    // The reader stops at the end of the data chunk: what follows it (LIST, id3, ...) is not
    // sound.
    const int n =
        file_.get() != nullptr ? reader_.ReadSamples(fill.pPlayBuffer, PLAYBACK_BUFFER_SIZE) : 0;
    if (fill.lowPass != nullptr) {
        const WaveFormatEx& output = reader_.OutputFormat();
        const int channels = int16_t(output.nChannels);
        // Bits come from the block align: 4 / 2 channels * 8 = 16. Zero channels gives 0 instead
        // of a division by zero.
        const int bits = channels != 0 ? int16_t(output.nBlockAlign) / channels * 8 : 0;
        const LowPassFillResult r = LowPassFill(*fill.lowPass, fill.pPlayBuffer,
                                                PLAYBACK_BUFFER_SIZE, n, mode, channels, bits);
        if (r.status == LowPassFillStatus::FormatSkipped && !lowPassSkipLogged_) {
            services_.warn(
                "warning: the low-pass filter works on 16-bit mono or stereo only; not applied");
            lowPassSkipLogged_ = true;
        }
    }
    return n;
}

} // namespace korvel
