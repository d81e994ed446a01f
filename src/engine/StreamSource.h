#pragma once
// An internet-radio stream: MP3 taken from the connection's hand-over buffers, 16,384 bytes at a
// time. The first buffer gives the format; the input never ends while the connection lasts.

#include "Mp3FillSource.h"
#include "radio/StreamReceiver.h"

namespace korvel {

class StreamSource : public Mp3FillSource {
public:
    // The receiver outlives the source: it belongs to the connection's owner.
    StreamSource(StreamReceiver& receiver, LogFn log);

    SourceKind Kind() const override { return SourceStream; }
    // Fails without a word when no body data has arrived yet, and with a log line when neither
    // the first body bytes nor the first full hand-over buffer held a frame header.
    bool Open(SourceFormatSink& format) override;

private:
    int ReadInput(uint8_t* buffer, int maxBytes) override;

    StreamReceiver& receiver_;
};

} // namespace korvel
