#pragma once
// An internet-radio stream: MP3 taken from whoever receives it, INPUT_BUFFER_SIZE bytes at a
// time. The first bytes give the format; the input never ends while the connection lasts.

#include "Mp3FillSource.h"

#include <span>

namespace korvel {

class StreamSource : public Mp3FillSource {
public:
    // firstBytes: the stream's first INPUT_BUFFER_SIZE bytes, empty while none have arrived;
    // they need to last until Open. read: the takes from the start of the stream on.
    StreamSource(std::span<const uint8_t> firstBytes, ByteSource read, LogSink log);

    SourceKind Kind() const override { return SourceStream; }
    // Fails without a word when no body data has arrived yet, and with a log line when neither
    // the first body bytes nor the first full hand-over buffer held a frame header.
    bool Open(SourceFormatSink& format) override;

private:
    int ReadInput(uint8_t* buffer, int maxBytes) override;

    std::span<const uint8_t> firstBytes_;
    ByteSource read_;
};

} // namespace korvel
