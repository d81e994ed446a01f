#pragma once
// An internet-radio stream: MP3 taken from the connection's hand-over buffers, 16,384 bytes at a
// time. The first buffer gives the format; the input never ends while the connection lasts.

#include "Source.h"
#include "engine/mp3/Mp3Fill.h"
#include "radio/StreamReceiver.h"

namespace korvel {

class StreamSource : public Source {
public:
    // The receiver outlives the source: it belongs to the connection's owner.
    StreamSource(StreamReceiver& receiver, LogFn log);
    ~StreamSource() override { mp3Fill_.Release(); }

    SourceKind Kind() const override { return SourceStream; }
    // Fails without a word when no body data has arrived yet, and with a log line when neither
    // the first body bytes nor the first full hand-over buffer held a frame header.
    bool Open(SourceFormatSink& format) override;
    int FirstFill(FillContext& fill, FillPurpose purpose) override;
    int Refill(FillContext& fill) override;
    void ReleaseDecoder() override { mp3Fill_.Release(); }
    void EndTrack() override;

private:
    StreamReceiver& receiver_;
    LogFn log_;
    Mp3Fill mp3Fill_;
};

} // namespace korvel
