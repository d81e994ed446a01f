#pragma once
// What an MP3 file and an internet-radio stream share: the format from the first frame header,
// the MP3 fill over the input the kind reads, and the decoder's release at the end of a track.

#include "Source.h"
#include "mp3/Mp3Fill.h"

namespace korvel {

class Mp3FillSource : public Source {
public:
    ~Mp3FillSource() override { mp3Fill_.Release(); }

    int FirstFill(FillContext& fill, FillPurpose purpose) override;
    int Refill(FillContext& fill) override;
    void ReleaseDecoder() override { mp3Fill_.Release(); }
    void EndTrack() override;

protected:
    // `warn` takes the decoder's notices; without it they are logged.
    explicit Mp3FillSource(LogSink log, LogSink warn = {});

    // The next input of a fill: up to maxBytes into buffer, 0 at the end.
    virtual int ReadInput(uint8_t* buffer, int maxBytes) = 0;
    // Tells `format` the rate and format of the first frame header in bytes[0, count) and, as
    // the fills' expected length, what audioBytes of frames of its size play for. The decoder
    // produces that format whatever later frames hold.
    void AdoptFirstFrame(SourceFormatSink& format, const uint8_t* bytes, int count,
                         double audioBytes);

    // The PCM format the decoder produces.
    const Mp3Output& Output() const { return output_; }

    LogSink log_;

private:
    Mp3Fill mp3Fill_;
    Mp3Output output_;
};

} // namespace korvel
